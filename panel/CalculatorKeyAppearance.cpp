// SPDX-License-Identifier: GPL-3.0-or-later
#include "CalculatorKeyAppearance.h"

#include "PaintCache.h"
#include "Palette.h"

#include <QPainter>

// Picks a key's colours from its text and state and paints its background and hover border. fill()
// and foreground() test in order of precedence, pressed before the kind of key, and have to agree
// so that the label stays readable on its fill. Both shapes are drawn through PaintCache, under a
// hash of the values that decide how they look.
bool CalculatorKeyAppearance::isOperatorKey(const QString &key)
{
    static const QStringList operators = { QStringLiteral("÷"), QStringLiteral("×"),
        QStringLiteral("−"), QStringLiteral("+"), QStringLiteral("=") };
    return operators.contains(key);
}

QColor CalculatorKeyAppearance::fill(const Palette &palette) const
{
    const bool equals = key == QLatin1String("=");
    if (active)
        return equals ? Palette::srgb(0.16, 0.16, 0.17) : palette.orange;
    // These two have no fill at rest: opacity 0 makes paintBackground() return without drawing.
    if (key == QStringLiteral("清空记录") || key == QStringLiteral("撤销清空"))
        return palette.primary(hovered ? 0.08 : 0);
    // Tested before isOperatorKey(), which also accepts "=" and would give it the pale fill.
    if (equals)
        return hovered ? Palette::srgb(0.94, 0.47, 0.04) : palette.orange;
    if (isOperatorKey(key))
        return palette.orangeAt(hovered ? 0.30 : 0.18);
    return palette.primary(hovered ? 0.13 : 0.07);
}

QColor CalculatorKeyAppearance::foreground(const Palette &palette) const
{
    if (active || key == QLatin1String("="))
        return palette.white;
    if (isOperatorKey(key))
        return palette.orange;
    return palette.labelPrimary;
}

void CalculatorKeyAppearance::paintBackground(
    QPainter &painter, const QRectF &rect, const Palette &palette) const
{
    const QColor colour = fill(palette);
    if (colour.alpha() == 0)
        return;
    const double radius = cornerRadius();
    // Whatever the lambda draws with must also be in the hash, or a changed colour or radius could
    // bring back an old picture.
    PaintCache::draw(painter, rect, qHashMulti(0, 1, colour.rgba(), radius),
        [colour, radius](QPainter &p, const QRectF &r) {
            p.save();
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(colour);
            p.drawRoundedRect(r, radius, radius);
            p.restore();
        });
}

void CalculatorKeyAppearance::paintHoverBorder(
    QPainter &painter, const QRectF &rect, double radius, const Palette &palette)
{
    // Stroking the rounded outline was a tenth of a hovered key's paint; it is kept as a picture.
    const QColor colour = palette.primary(hoverBorderOpacity);
    PaintCache::draw(painter, rect, qHashMulti(0, 3, colour.rgba(), radius, hoverBorderWidth),
        [colour, radius](QPainter &p, const QRectF &r) {
            p.save();
            p.setRenderHint(QPainter::Antialiasing);
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(colour, hoverBorderWidth));
            // A border drawn inside the shape: its centre line runs half the width in.
            const double inset = hoverBorderWidth / 2;
            // With a width of 0.7 the inset is 0.35, so a radius of 12 becomes 11.65 and the outer
            // edge of the stroke follows the fill's.
            p.drawRoundedRect(
                r.adjusted(inset, inset, -inset, -inset), radius - inset, radius - inset);
            p.restore();
        });
}
