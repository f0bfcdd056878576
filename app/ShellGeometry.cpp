// SPDX-License-Identifier: GPL-3.0-or-later
#include "ShellGeometry.h"

#include "MenuArrow.h"
#include "NativeCard.h"
#include "WorkspaceModel.h"

#include <algorithm>
#include <cmath>

namespace shell {

namespace {
constexpr double historyOpenWidth = WorkspaceModel::historyOpenWidth;
constexpr double railOpenWidth = WorkspaceModel::railOpenWidth;

// How far the card spanning cardLeft to cardRight moves so that the arrow's tip, at the icon,
// stands on the straight part of its top edge; no further than the available area allows. To the
// left it moves no further than the open sidebar still fits (calculatorLeft being the calculator
// column's left edge): an unfold that pushed the keypad 230 points back would be worse than an
// arrow beside the icon. The rail, 44 points, pushes it back as it opens at the right end.
double arrowShift(
    const PopoverAnchor &anchor, double calculatorLeft, double cardLeft, double cardRight)
{
    constexpr double reach = NativeCard::cornerRadius + MenuArrow::width / 2;
    double shift = 0;
    if (anchor.anchorX > cardRight - reach)
        shift = anchor.anchorX - (cardRight - reach);
    else if (anchor.anchorX < cardLeft + reach)
        shift = anchor.anchorX - (cardLeft + reach);
    if (!anchor.area)
        return shift;
    const double areaLeft = anchor.area->x();
    const double areaRight = anchor.area->x() + anchor.area->width();
    if (shift > 0)
        return std::max(0.0, std::min(shift, areaRight - cardRight));
    if (shift < 0) {
        const double roomLeft = std::min(cardLeft, calculatorLeft - historyOpenWidth);
        return std::min(0.0, std::max(shift, areaLeft - roomLeft));
    }
    return 0;
}

} // namespace

int roundPoints(double value)
{
    return static_cast<int>(std::round(value));
}

double reservedWidth(double width, double openWidth, bool kept)
{
    return width > 0 || kept ? std::max(width, openWidth) : 0;
}

QRect contentRect(double historyWidth, double railWidth, int height, bool historyRoomKept)
{
    const int left = roundPoints(
        reservedWidth(historyWidth, historyOpenWidth, historyRoomKept) - historyWidth);
    return QRect(left, 0, roundPoints(calculatorWidth + historyWidth + railWidth), height);
}

PopoverAnchor anchorPopover(const QRectF &icon, const std::optional<QRect> &available, int height)
{
    PopoverAnchor anchor;
    anchor.anchorX = icon.center().x();
    anchor.centerX = anchor.anchorX;
    anchor.topY = icon.bottom();
    anchor.area = available;
    if (available) {
        const QRectF area(*available);
        // std::clamp would be undefined when the limits cross; the left limit wins then.
        anchor.centerX = std::max(area.left() + popoverLeftReach,
            std::min(area.right() - popoverRightReach, anchor.centerX));
        anchor.topY = std::max(area.top(), std::min(area.bottom() - height, anchor.topY));
    }
    return anchor;
}

PopoverPlacement placePopover(
    const PopoverAnchor &anchor, double historyWidth, QSize contentSize, bool historyRoomKept)
{
    const double railWidth = contentSize.width() - calculatorWidth - historyWidth;
    double left = anchor.centerX - calculatorWidth / 2.0;
    left += arrowShift(anchor, left, left - historyWidth, left + calculatorWidth + railWidth);
    const int viewLeft = roundPoints(left - historyWidth);
    PopoverPlacement placement;
    placement.menuArrowX = anchor.anchorX - viewLeft;
    const double history = reservedWidth(historyWidth, historyOpenWidth, historyRoomKept);
    const int width
        = roundPoints(calculatorWidth + history + reservedWidth(railWidth, railOpenWidth));
    const int contentWidth = roundPoints(calculatorWidth + historyWidth + railWidth);
    int x = roundPoints(left - history);
    if (anchor.area) {
        // The room kept beside a card moved to the area's edge goes to the frame's other side,
        // as long as the frame still holds the card; the left edge wins on a narrow area.
        x = std::max(
            anchor.area->x(), std::min(anchor.area->x() + anchor.area->width() - width, x));
        x = std::clamp(x, std::min(viewLeft, viewLeft + contentWidth - width), viewLeft);
    }
    placement.frame = QRect(x, roundPoints(anchor.topY), width, contentSize.height());
    placement.content = QRect(viewLeft - x, 0, contentWidth, contentSize.height());
    return placement;
}

QRect resizedWindowFrame(const QRect &frame, double calculatorOriginX, double historyWidth,
    double railWidth, bool historyRoomKept)
{
    const double history = reservedWidth(historyWidth, historyOpenWidth, historyRoomKept);
    const int width
        = roundPoints(calculatorWidth + history + reservedWidth(railWidth, railOpenWidth));
    return QRect(roundPoints(calculatorOriginX - history), frame.y(), width, frame.height());
}

QPoint centredOrigin(const QRect &available, QSize size)
{
    // QRect::center() rounds down on even sizes; work from the exact middle instead.
    const double midX = available.x() + available.width() / 2.0;
    const double midY = available.y() + available.height() / 2.0;
    return QPoint(roundPoints(midX - size.width() * 0.5), roundPoints(midY - size.height() * 0.5));
}

qsizetype screenIndexAt(const QList<QRect> &screens, QPoint point)
{
    for (qsizetype i = 0; i < screens.size(); ++i) {
        // Where screens overlap, the first in the list wins.
        if (screens.at(i).contains(point))
            return i;
    }
    return -1;
}

bool inDockZone(const QRect &frame, const QRect &available)
{
    // Only the top edges count: for an area starting at 30, a frame at 40 docks and one at 41 does
    // not.
    return frame.top() <= available.top() + dockZone;
}

} // namespace shell
