// SPDX-License-Identifier: GPL-3.0-or-later
#include "CardFlipIcon.h"

#include "Palette.h"

#include <QPainter>

// Draws the tint first, then the outline and spine over it, inside save and restore so that the
// caller's painter state survives.
void CardFlipIcon::paint(QPainter &painter, const QPointF &origin, const QColor &foreground)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(origin);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Palette::withOpacity(foreground, 0.12));
    painter.drawRoundedRect(QRectF(0, 1, 7.5, 11), 2, 2);

    QPen outline(foreground, 1.1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    outline.setMiterLimit(10);
    painter.setPen(outline);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(0, 1, 15, 11), 2, 2);

    painter.setPen(QPen(foreground, 1, Qt::SolidLine, Qt::RoundCap));
    // 7.5 is half the outline's width and the tint's right edge, so these values must change
    // together.
    painter.drawLine(QPointF(7.5, 1), QPointF(7.5, 12));
    painter.restore();
}
