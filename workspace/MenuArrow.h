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
};
