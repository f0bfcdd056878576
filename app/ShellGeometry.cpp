#include "ShellGeometry.h"

#include "WorkspaceModel.h"

#include <algorithm>
#include <cmath>

namespace shell {

namespace {
constexpr double historyOpenWidth = WorkspaceModel::historyOpenWidth;
constexpr double railOpenWidth = WorkspaceModel::railOpenWidth;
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
    const double left = anchor.centerX - calculatorWidth / 2.0;
    PopoverPlacement placement;
    placement.menuArrowX = anchor.anchorX - roundPoints(left - historyWidth);
    const double history = reservedWidth(historyWidth, historyOpenWidth, historyRoomKept);
    placement.frame = QRect(roundPoints(left - history), roundPoints(anchor.topY),
        roundPoints(calculatorWidth + history + reservedWidth(railWidth, railOpenWidth)),
        contentSize.height());
    placement.content = contentRect(historyWidth, railWidth, contentSize.height(), historyRoomKept);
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
        if (screens.at(i).contains(point))
            return i;
    }
    return -1;
}

bool inDockZone(const QRect &frame, const QRect &available)
{
    return frame.top() <= available.top() + dockZone;
}

} // namespace shell
