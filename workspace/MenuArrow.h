// SPDX-License-Identifier: GPL-3.0-or-later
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
    /// Where the tip goes over a card spanning left to right: at wantedX, as far as the arrow's
    /// base stays on the card (an icon beyond the card's end still gets the arrow nearest it).
    static double tipX(double wantedX, double left, double right);
    /// The radius of the card's top corner at one end for a tip distance from that end: the
    /// card's radius where the arrow stands on the straight part of the edge, smaller where its
    /// base would reach into the corner, so that it still stands on a straight edge.
    static double cornerRadius(double distance, double radius);
};
