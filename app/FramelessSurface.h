#pragma once

class QPainterPath;
class QWidget;

/// What the popover panel and the standalone window share: frameless, translucent top-level
/// windows whose visible part is a rounded card.
namespace FramelessSurface {

/// Frameless and translucent; call before the window is first shown.
void setUp(QWidget *window);
/// Keeps a shown window out of taskbars and pagers; call after every show (window managers
/// drop the state when a window is hidden).
void skipTaskbar(QWidget *window);
/// Whether a compositing manager draws translucent windows (always so off X11).
bool compositing();
/// Without a compositor transparent pixels turn black: clip the window to shape then, so the
/// card's corners stay clean. With one, no mask, so the corners stay anti-aliased.
void updateMask(QWidget *window, const QPainterPath &shape);

} // namespace FramelessSurface
