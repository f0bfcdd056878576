// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "WorkspaceModel.h"

#include <QList>
#include <QPoint>
#include <QRect>
#include <QRectF>
#include <QSize>

#include <optional>

/// Where the popover and the standalone window go. Everything is in Qt's screen coordinates
/// (device-independent pixels, y growing downwards), so "top" here is the edge next to a top
/// panel. Pure functions: no window, screen or clock is touched.
namespace shell {

inline constexpr int calculatorWidth = int(WorkspaceModel::panelColumnWidth);
inline constexpr int popoverHeight = 408;
inline constexpr int windowHeight = 418;
/// Lowest centre of the calculator, from the available area's left edge, so that the fully
/// opened history stays 8 points inside (398).
inline constexpr double popoverLeftReach
    = WorkspaceModel::panelColumnWidth / 2 + WorkspaceModel::historyOpenWidth + 8;
/// Highest centre, from the right edge, for the open settings rail (212).
inline constexpr double popoverRightReach
    = WorkspaceModel::panelColumnWidth / 2 + WorkspaceModel::railOpenWidth + 8;
/// A window whose top edge ends this close to the available area's top (or above it) docks.
inline constexpr int dockZone = 10;
inline constexpr int settleDelayMs = 120;
inline constexpr int recheckDelayMs = 100;
inline constexpr int dockHighlightMs = 180;

/// Whole points, halves away from zero.
int roundPoints(double value);

/// The room a surface keeps for a sidebar or rail width: all of the open width as soon as any
/// of it shows, or while kept. An animation then resizes the window when it starts and when it
/// ends, and draws the frames between inside it: on X11 a resize reaches the screen at another
/// moment than the content drawn for it, and the keypad would shake. A surface that keeps the
/// room of a closed sidebar while it is shown does not resize at the end of a fold either.
double reservedWidth(double width, double openWidth, bool kept = false);

/// Where the view goes inside its surface (popover panel or window) for the current widths:
/// as wide as the widths, moved right by the room not yet used by the sidebar.
QRect contentRect(double historyWidth, double railWidth, int height, bool historyRoomKept = false);

/// What show() remembers of the tray icon.
struct PopoverAnchor
{
    /// Screen x of the icon's centre.
    double anchorX = 0;
    /// x on which the calculator column is centred: anchorX pulled inside the limits.
    double centerX = 0;
    /// y of the popover's top edge: the icon's bottom edge.
    double topY = 0;
    /// The available area of the icon's screen, when it is on one.
    std::optional<QRect> area;
};

/// The anchor for an icon rectangle. With an available area, centerX is clamped to its limits
/// (the left limit wins on a screen too narrow for both) and topY is kept so that a popover of
/// the given height stays on screen, as it must under a tray at the bottom of the screen.
PopoverAnchor anchorPopover(
    const QRectF &icon, const std::optional<QRect> &available, int height = popoverHeight);

struct PopoverPlacement
{
    QRect frame;
    /// The view inside the frame (see contentRect()).
    QRect content;
    /// Where the arrow's tip goes, measured from the frame's left edge; not limited to the
    /// frame's width.
    double menuArrowX = 0;
};

/// The popover's frame for a content size (the view's: 320 + history + rail widths): the
/// calculator centred on centerX, the room for the history sidebar to its left, the top edge at
/// topY. Where the arrow's tip would leave the straight part of the card's top edge (an icon
/// near an end of the screen), the card moves towards the icon instead, as far as it stays in
/// the available area; the frame, with the room it keeps, stays in the area too.
PopoverPlacement placePopover(const PopoverAnchor &anchor, double historyWidth, QSize contentSize,
    bool historyRoomKept = false);

/// The standalone window's frame after a width change: the calculator column stays at
/// calculatorOriginX while the room for the sidebar opens to its left and that for the rail to
/// its right; top edge and height are kept.
QRect resizedWindowFrame(const QRect &frame, double calculatorOriginX, double historyWidth,
    double railWidth, bool historyRoomKept = false);

/// Top-left corner that centres a window of size on the available area.
QPoint centredOrigin(const QRect &available, QSize size);

/// The index of the first screen whose geometry holds point, or -1. A point on a screen's left
/// or top edge is inside it, one just past its right or bottom edge belongs to the next screen.
qsizetype screenIndexAt(const QList<QRect> &screens, QPoint point);

/// Whether a window dropped at frame docks into the tray.
bool inDockZone(const QRect &frame, const QRect &available);

} // namespace shell
