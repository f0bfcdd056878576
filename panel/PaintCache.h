// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QRectF>

#include <functional>

class QPainter;

/// Antialiased curves in translucent colours are slow to rasterise (about 0.1 ms for one key
/// background), and the panel draws the same few shapes over and over. This keeps the drawn
/// shapes as images, keyed by what they look like and by their sub-pixel position, and blits
/// them. Painters that rotate, shear or fade draw directly.
namespace PaintCache {

/// Draws rect's content with draw (in the painter's coordinates) through the cache under key.
/// key must stand for everything draw depends on except the rectangle's position and size.
void draw(QPainter &painter, const QRectF &rect, size_t key,
    const std::function<void(QPainter &, const QRectF &)> &draw);

} // namespace PaintCache
