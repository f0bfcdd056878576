// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

/// The drawn icon of the "翻转" key: a card outline split by a spine, its left half tinted.
struct CardFlipIcon
{
    static constexpr double width = 15;
    static constexpr double height = 13;

    /// Paints the icon into a 15 × 13 frame whose top-left corner is origin.
    static void paint(QPainter &painter, const QPointF &origin, const QColor &foreground);
};
