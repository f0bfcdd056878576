#pragma once

#include <QPainterPath>
#include <QRectF>

/// The popover's small arrow: a triangle standing on its base with a rounded tip at the
/// top centre (y grows downwards), the tip's control point 1 above the frame.
struct MenuArrow
{
    static constexpr double width = 20;
    static constexpr double height = 10;

    static QPainterPath path(const QRectF &rect);
    /// Where the tip goes over a card spanning left to right with corners of radius: at
    /// wantedX, kept to the straight part of the card's top edge so that the arrow always
    /// stands on it (an icon beyond the card's end still gets the arrow nearest to it).
    static double tipX(double wantedX, double left, double right, double radius);
};
