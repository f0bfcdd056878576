// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

class QPainterPath;
class QRect;
class QWidget;

namespace platform {

/// What the app's popover and window and the widget host's windows share: frameless,
/// translucent top-level windows whose visible part is a rounded card.
namespace FramelessSurface {

/// Frameless and translucent; call before the window is first shown.
void setUp(QWidget *window);
/// Keeps a shown window out of taskbars and pagers; call after every show (window managers
/// drop the state when a window is hidden).
void skipTaskbar(QWidget *window);
/// Moves and resizes a shown window so that what is on screen stays still: until the window
/// is drawn again the X server keeps the old content at the edge that stays in place, the
/// right one when only the left edge moves (a sidebar opening to the left), else the left one.
/// applied runs once the window manager has put the new geometry in place (or gave up).
void setGeometry(QWidget *window, const QRect &frame, const std::function<void()> &applied);
/// Hands a drag of window's background, whose button went down just now, to the compositor
/// where a program cannot move its own windows: on Wayland. False elsewhere, where the window
/// moves itself and so knows the button is held for as long as the drag lasts.
bool startSystemMove(QWidget *window);
/// Whether the window system tells a program that its window was minimised and lets it bring
/// the window back: X11. Wayland's xdg-shell only takes the request, which a compositor may
/// ignore (sway does), and reports no such state (Qt 6.4 drops it at once).
bool tellsMinimised();
/// When keepPlace() puts a window back.
enum class Settle { Now, AfterEvents };
/// Call from a frameless window's showEvent(): frameless windows can report or take another
/// place right after showing ((0, 0) on some window managers), so the window is put back on
/// frame, the place the program keeps for it. Now sets the whole geometry at once, for a window
/// that tracks its own geometry requests; AfterEvents moves it once the events of the show
/// have been handled, for a window of a fixed size that only moves.
void keepPlace(QWidget *window, const QRect &frame, Settle when);
/// Whether a shown window keeps the room of the sidebar, open or not, from its show until it is
/// hidden, rather than make it by moving its left edge when the sidebar starts to open and give
/// it back when it has closed: on X11. There the window manager moves its frame and the window
/// inside it in separate steps, so no frame-perfect move of the left edge exists: the server
/// drops the window's pixels past the frame's new edge on the way in, and on the way out shows
/// a stale copy of the card in the strip that the frame has just taken.
bool keepsRoom();
/// Whether a compositing manager draws translucent windows: on X11 the owner of the
/// compositing selection, off X11 always (Wayland composites by design) but for the offscreen
/// platform, which draws no translucency.
bool compositing();
/// Without a compositor transparent pixels turn black: clip the window to shape then, so the
/// card's corners stay clean. With one, the corners stay anti-aliased: only room that shape
/// leaves unused is clipped away, by its bounding rectangle, so that it takes no clicks.
void updateMask(QWidget *window, const QPainterPath &shape);
/// Whether a window that is about to be mapped says it is opaque right after its first frame
/// (see shapeForMap()): only under the compositor and on the Qt that this was checked against,
/// xcompmgr on Qt 6.4, where tst_trayapp reads the corners of a fresh window. Elsewhere it
/// says nothing, and that suite says whether the corners stay clean without it.
bool saysOpaqueAfterMap();
/// Clips a window that is about to be mapped to shape, compositor or not: the window manager's
/// frame would otherwise show its own background through the transparent corners until the
/// first resize. The next updateMask() under a compositor lifts it again. Right after its
/// first frame the window also says it is opaque as a whole, so that xcompmgr drops a
/// shadow it made for the frame as for an opaque window. Until that frame, the window's
/// background is its own picture, painted now, so that nothing else shows before it.
void shapeForMap(QWidget *window, const QPainterPath &shape);

} // namespace FramelessSurface

} // namespace platform
