// SPDX-License-Identifier: GPL-3.0-or-later
#include "MenuBarIcon.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

// Tray panels come light and dark, and XEmbed cannot say which: a light body with a thin
// dark rim reads on both.
const QColor bodyColor(0xf4, 0xf4, 0xf4);
const QColor rimColor(0, 0, 0, 150);
const QColor highlightBodyColor(0xff, 0x9f, 0x0a);

// Rectangles of the 18 × 18 design with y growing downwards (the design's origin is its
// bottom left, so y here is 18 − y − height).
QRectF designRect(double x, double yUp, double width, double height)
{
    return QRectF(x, MenuBarIcon::designSize - yUp - height, width, height);
}

class MenuBarIconEngine final : public QIconEngine
{
public:
    explicit MenuBarIconEngine(bool highlighted)
        : m_highlighted(highlighted)
    { }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode, QIcon::State) override
    {
        MenuBarIcon::paint(*painter, rect, m_highlighted);
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(
        const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        QPixmap pixmap(size * scale);
        pixmap.setDevicePixelRatio(scale);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(), size), mode, state);
        return pixmap;
    }

    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        const int side = qMin(size.width(), size.height());
        return QSize(side, side);
    }

    QIconEngine *clone() const override { return new MenuBarIconEngine(m_highlighted); }
    QString key() const override { return QStringLiteral("MenuBarIconEngine"); }

private:
    bool m_highlighted;
};

} // namespace

namespace MenuBarIcon {

void paint(QPainter &painter, const QRectF &target, bool highlighted)
{
    const double side = qMin(target.width(), target.height());
    // A layer of its own, so the holes punch through the body only, never through what the
    // caller painted before.
    QImage layer(QSize(qCeil(side * painter.device()->devicePixelRatioF()),
                     qCeil(side * painter.device()->devicePixelRatioF())),
        QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(painter.device()->devicePixelRatioF());
    layer.fill(Qt::transparent);
    {
        QPainter p(&layer);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(side / designSize, side / designSize);

        QPainterPath body;
        body.addRoundedRect(designRect(2, 0, 14, 18), 2.6, 2.6);
        p.fillPath(body, highlighted ? highlightBodyColor : bodyColor);
        p.setPen(QPen(rimColor, 0.8));
        p.drawPath(body);

        p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        QPainterPath holes;
        holes.addRoundedRect(designRect(4.5, 12, 9, 3), 0.6, 0.6);
        for (const QPointF &key :
            { QPointF(4.5, 3), QPointF(4.5, 7.5), QPointF(9.5, 3), QPointF(9.5, 7.5) })
            holes.addRoundedRect(designRect(key.x(), key.y(), 3.5, 3), 0.5, 0.5);
        p.fillPath(holes, Qt::black);
        // Rims around the holes too, or they vanish on a light panel.
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.setPen(QPen(rimColor, 0.6));
        p.setBrush(Qt::NoBrush);
        p.drawPath(holes);
    }
    const QPointF origin(
        target.x() + (target.width() - side) / 2, target.y() + (target.height() - side) / 2);
    painter.drawImage(QRectF(origin, QSizeF(side, side)), layer);
}

QIcon icon(bool highlighted)
{
    return QIcon(new MenuBarIconEngine(highlighted));
}

} // namespace MenuBarIcon
