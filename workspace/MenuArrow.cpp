/*
 * Builds the popover arrow's outline and finds where along the card's top edge its tip may stand.
 */
#include "MenuArrow.h"

#include <algorithm>

QPainterPath MenuArrow::path(const QRectF &r)
{
    const double midX = r.center().x();
    QPainterPath path;
    path.moveTo(r.left(), r.bottom());
    path.lineTo(midX - 2, r.top() + 1);
    // Halfway along, the curve is at r.top() exactly.
    path.quadTo(QPointF(midX, r.top() - 1), QPointF(midX + 2, r.top() + 1));
    path.lineTo(r.right(), r.bottom());
    path.closeSubpath();
    return path;
}

double MenuArrow::tipX(double wantedX, double left, double right, double radius)
{
    const double lowest = left + radius + width / 2;
    const double highest = right - radius - width / 2;
    // A card too narrow for both limits: the middle.
    if (lowest > highest)
        return (left + right) / 2;
    // With radius 20 on a card from 0 to 190 the limits are 30 and 160.
    return std::clamp(wantedX, lowest, highest);
}
