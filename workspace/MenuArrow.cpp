// SPDX-License-Identifier: GPL-3.0-or-later
#include "MenuArrow.h"

#include <algorithm>

// Works out the outline of the popover's arrow and how it fits the card's edge, without any state.
QPainterPath MenuArrow::path(const QRectF &r)
{
    const double midX = r.center().x();
    QPainterPath path;
    path.moveTo(r.left(), r.bottom());
    path.lineTo(midX - 2, r.top() + 1);
    // The curve peaks halfway to its control point, at r.top() exactly.
    path.quadTo(QPointF(midX, r.top() - 1), QPointF(midX + 2, r.top() + 1));
    path.lineTo(r.right(), r.bottom());
    path.closeSubpath();
    return path;
}

double MenuArrow::tipX(double wantedX, double left, double right)
{
    const double lowest = left + width / 2;
    const double highest = right - width / 2;
    // A card narrower than the arrow: the middle.
    if (lowest > highest)
        return (left + right) / 2;
    // On a card from 0 to 190, a wanted 300 gives 180.
    return std::clamp(wantedX, lowest, highest);
}

double MenuArrow::cornerRadius(double distance, double radius)
{
    // With a radius of 20, a distance of 15 gives 5.
    return std::clamp(distance - width / 2, 0.0, radius);
}
