// SPDX-License-Identifier: GPL-3.0-or-later
#include "CardTurn.h"

#include "Perspective.h"

#include <QPainter>

// Turns a face about its vertical centre axis in perspective and paints a widget through that
// turn, faded. setState stores angle and opacity and asks for a repaint; draw then maps the source
// pixmap through the transform built for its bounds.
QTransform CardTurn::transform(const QSizeF &size) const
{
    return perspectiveRotationY(
        angle, QPointF(size.width() / 2, size.height() / 2), size, perspective);
}

CardTurnEffect::CardTurnEffect(QObject *parent)
    : QGraphicsEffect(parent)
{ }

void CardTurnEffect::setState(double angle, double opacity)
{
    if (angle == m_angle && opacity == m_opacity)
        return;
    m_angle = angle;
    m_opacity = opacity;
    update();
}

void CardTurnEffect::draw(QPainter *painter)
{
    if (m_opacity <= 0)
        return;
    if (m_angle == 0 && m_opacity >= 1) {
        drawSource(painter);
        return;
    }
    QPoint offset;
    const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset);
    const QRectF bounds = sourceBoundingRect(Qt::LogicalCoordinates);
    QTransform turn = CardTurn { m_angle }.transform(bounds.size());
    // The turn is built for a rectangle starting at (0, 0), so the bounds' corner is moved there
    // first and back afterwards.
    turn = QTransform::fromTranslate(-bounds.x(), -bounds.y()) * turn
        * QTransform::fromTranslate(bounds.x(), bounds.y());
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setTransform(turn, true);
    painter->setOpacity(painter->opacity() * m_opacity);
    painter->drawPixmap(offset, pixmap);
    painter->restore();
}
