// SPDX-License-Identifier: GPL-3.0-or-later
#include "Perspective.h"

#include <QtMath>

#include <algorithm>

QTransform perspectiveRotationY(
    double degrees, const QPointF &anchor, const QSizeF &size, double perspective)
{
    const double radians = degrees * 0.017453292519943295;
    const double c = std::cos(radians);
    const double s = std::sin(radians);
    const double extent = std::max(size.width(), size.height());
    if (extent <= 0 || perspective <= 0)
        return QTransform::fromTranslate(-anchor.x(), -anchor.y()) * QTransform(c, 0, 0, 1, 0, 0)
            * QTransform::fromTranslate(anchor.x(), anchor.y());
    const double distance = extent / perspective;
    // A point X right of the anchor moves X·sin away from the viewer: it is drawn at X·cos,
    // and everything at that depth is scaled by d / (d + X·sin).
    const QTransform turn(c, 0, s / distance, 0, 1, 0, 0, 0, 1);
    return QTransform::fromTranslate(-anchor.x(), -anchor.y()) * turn
        * QTransform::fromTranslate(anchor.x(), anchor.y());
}
