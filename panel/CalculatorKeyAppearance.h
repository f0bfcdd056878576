// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QRectF>
#include <QString>

class QPainter;
struct Palette;

/// The look of a key in each state: its fill and its foreground, on a rounded rectangle of
/// radius 12 (large keys) or 7 (small keys).
struct CalculatorKeyAppearance
{
    static constexpr double largeRadius = 12;
    static constexpr double smallRadius = 7;
    static constexpr double hoverBorderWidth = 0.7;
    static constexpr double hoverBorderOpacity = 0.07;

    QString key;
    bool small = false;
    /// The pressed look.
    bool active = false;
    bool hovered = false;

    static bool isOperatorKey(const QString &key);
    double cornerRadius() const { return small ? smallRadius : largeRadius; }
    QColor fill(const Palette &palette) const;
    QColor foreground(const Palette &palette) const;

    /// The background of the key in rect.
    void paintBackground(QPainter &painter, const QRectF &rect, const Palette &palette) const;
    /// The hover border of an app key, drawn inside rect.
    static void paintHoverBorder(
        QPainter &painter, const QRectF &rect, double radius, const Palette &palette);
};
