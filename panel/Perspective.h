// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPointF>
#include <QSizeF>
#include <QTransform>

/// A turn about the vertical axis seen in perspective, as a 2-D projective transform.
///
/// The viewer stands max(width, height) / perspective in front of the plane, so a larger
/// perspective value looks deeper. Positive angles turn the right-hand side away from the
/// viewer; both card turns of the panel use this one convention. (Qt 6.4's QTransform has no
/// rotate with a distance to the plane.)
QTransform perspectiveRotationY(
    double degrees, const QPointF &anchor, const QSizeF &size, double perspective = 0.35);
