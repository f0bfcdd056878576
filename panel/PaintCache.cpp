// SPDX-License-Identifier: GPL-3.0-or-later
#include "PaintCache.h"

#include <QHash>
#include <QPaintDevice>
#include <QPainter>
#include <QtMath>

namespace PaintCache {

namespace {

constexpr int maxEntries = 256;
// Images of a whole card come in a new size for every frame of a resize animation, each of a
// megabyte or so; only the latest few are kept, so that an animation leaves no trail of them.
constexpr qsizetype largeImageBytes = 256 * 1024;
constexpr int maxLargeEntries = 4;

struct Entry
{
    size_t key;
    qint64 width, height, fractionX, fractionY, scale;

    friend bool operator==(const Entry &, const Entry &) = default;
};

size_t qHash(const Entry &e, size_t seed = 0)
{
    return qHashMulti(seed, e.key, e.width, e.height, e.fractionX, e.fractionY, e.scale);
}

// Positions and sizes to a thousandth of a device pixel.
qint64 milli(qreal value)
{
    return qRound64(value * 1000);
}

QHash<Entry, QImage> &entries()
{
    static QHash<Entry, QImage> cache;
    return cache;
}

/// The cached large images, oldest first.
QList<Entry> &largeEntries()
{
    static QList<Entry> large;
    return large;
}

bool opaque(const QImage &image)
{
    // The sizes are read once: the loop runs over every pixel of a whole card.
    const int width = image.width();
    const int height = image.height();
    for (int y = 0; y < height; ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            if (qAlpha(line[x]) != 255)
                return false;
        }
    }
    return true;
}

} // namespace

void draw(QPainter &painter, const QRectF &rect, size_t key,
    const std::function<void(QPainter &, const QRectF &)> &drawShape)
{
    const QTransform device = painter.deviceTransform();
    const bool uniform = device.type() <= QTransform::TxTranslate
        || (device.type() == QTransform::TxScale && device.m11() == device.m22()
            && device.m11() > 0);
    if (!uniform || painter.opacity() < 1.0 || rect.isEmpty()) {
        drawShape(painter, rect);
        return;
    }
    const qreal dpr = device.m11();
    // In device pixels: where the shape starts inside its first pixel matters to the edges.
    const QRectF target = device.mapRect(rect);
    const QPoint origin(qFloor(target.left()), qFloor(target.top()));
    const QPointF fraction = target.topLeft() - QPointF(origin);
    const QSize pixels(qCeil(fraction.x() + target.width()), qCeil(fraction.y() + target.height()));
    const Entry fullKey { key, milli(target.width()), milli(target.height()), milli(fraction.x()),
        milli(fraction.y()), milli(dpr) };
    auto &cache = entries();
    auto it = cache.find(fullKey);
    if (it == cache.end()) {
        QList<Entry> &large = largeEntries();
        if (cache.size() >= maxEntries) {
            cache.clear();
            large.clear();
        }
        QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter p(&image);
            p.setRenderHints(painter.renderHints());
            p.translate(fraction);
            p.scale(target.width() / rect.width(), target.height() / rect.height());
            drawShape(p, QRectF(QPointF(0, 0), rect.size()));
        }
        // An opaque image (a whole background) blits as a plain copy.
        if (opaque(image))
            image = image.convertToFormat(QImage::Format_RGB32);
        image.setDevicePixelRatio(dpr);
        if (image.sizeInBytes() >= largeImageBytes) {
            if (large.size() >= maxLargeEntries)
                cache.remove(large.takeFirst());
            large.append(fullKey);
        }
        it = cache.insert(fullKey, image);
    }
    // Drawn at the logical point that lands on the whole device pixel origin.
    painter.drawImage(device.inverted().map(QPointF(origin)), *it);
}

} // namespace PaintCache
