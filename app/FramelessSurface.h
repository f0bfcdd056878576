#pragma once

#include <functional>

class QPainterPath;
class QRect;
class QWidget;

/// What the popover panel and the standalone window share: frameless, translucent top-level
/// windows whose visible part is a rounded card.
namespace FramelessSurface {

/// Frameless and translucent; call before the window is first shown.
void setUp(QWidget *window);
/// Keeps a shown window out of taskbars and pagers; call after every show (window managers
/// drop the state when a window is hidden).
void skipTaskbar(QWidget *window);
/// Moves and resizes a shown window so that what is on screen stays still: until the window
/// manager has applied the new geometry the window draws nothing (a frame drawn for the new
/// geometry would land in the old one), and meanwhile the X server keeps the old content at
/// the edge that stays in place, the right one when only the left edge moves (a sidebar
/// opening to the left), else the left one. applied runs once the geometry is in place.
void setGeometry(QWidget *window, const QRect &frame, const std::function<void()> &applied);
/// Whether a compositing manager draws translucent windows (always so off X11).
bool compositing();
/// Without a compositor transparent pixels turn black: clip the window to shape then, so the
/// card's corners stay clean. With one, no mask, so the corners stay anti-aliased.
void updateMask(QWidget *window, const QPainterPath &shape);

} // namespace FramelessSurface
