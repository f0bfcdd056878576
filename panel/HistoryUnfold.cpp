// SPDX-License-Identifier: GPL-3.0-or-later
#include "HistoryUnfold.h"

#include "Palette.h"
#include "Perspective.h"

#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

// Computes the look of a folding block from its progress and paints it through a graphics effect.
// setUnfold stores the fold and asks for a repaint; draw then takes the source picture, has
// updateFolded prepare its flat and fully folded images, has mixed blend them by strength, and
// paints the blend through the perspective turn. updateFolded has to run before mixed, since it
// creates the images mixed reads. They stay cached for as long as the source's pixels stay the
// same.
double HistoryUnfold::opacity() const
{
    return reduceMotion ? 1.0 : std::clamp(4 * progress, 0.0, 1.0);
}

QTransform HistoryUnfold::transform(const QSizeF &size) const
{
    return perspectiveRotationY(
        angle(), QPointF(size.width(), size.height() / 2), size, perspective);
}

QRectF HistoryUnfold::cardRect(const QRectF &frame)
{
    return frame.adjusted(7, 7, -3, -7);
}

void HistoryUnfold::paintCard(QPainter &painter, const QRectF &frame, const Palette &palette)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette.primary(cardOpacity));
    painter.drawRoundedRect(cardRect(frame), cardRadius, cardRadius);
    painter.restore();
}

void HistoryUnfold::paintShading(QPainter &painter, const QRectF &frame) const
{
    if (strength() <= 0)
        return;
    const QRectF card = cardRect(frame);
    // The dark end is the free left edge; the light peaks halfway and fades to nothing at the
    // right edge, about which the block turns. At progress 0.5 the alphas are 0.08 and 0.05.
    QLinearGradient gradient(card.topLeft(), card.topRight());
    gradient.setColorAt(0, QColor::fromRgbF(0, 0, 0, float(shadingBlack())));
    gradient.setColorAt(0.5, QColor::fromRgbF(1, 1, 1, float(shadingWhite())));
    gradient.setColorAt(1, QColor::fromRgbF(1, 1, 1, 0));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawRoundedRect(card, cardRadius, cardRadius);
    painter.restore();
}

namespace {

// Weights in 16-bit fixed point that sum to exactly 1 << 16.
std::vector<quint32> gaussianKernel(double sigma)
{
    // Three standard deviations hold nearly all of the curve: sigma 1.4 gives a reach of 5 and 11
    // weights.
    const int reach = std::max(1, int(std::ceil(sigma * 3)));
    std::vector<double> weights(2 * reach + 1);
    double sum = 0;
    for (int i = -reach; i <= reach; ++i) {
        weights[i + reach] = std::exp(-(i * i) / (2 * sigma * sigma));
        sum += weights[i + reach];
    }
    std::vector<quint32> kernel(weights.size());
    quint32 total = 0;
    for (size_t i = 0; i < weights.size(); ++i) {
        kernel[i] = quint32(std::lround(weights[i] / sum * 65536));
        total += kernel[i];
    }
    // Rounding can leave the total a little above or below 65536. The centre weight takes up the
    // difference, and unsigned wraparound makes this work for a negative one too.
    kernel[reach] += 65536 - total;
    return kernel;
}

// Colours must be premultiplied, or transparent pixels would tint the blur. With weights summing
// to 65536 a channel reaches at most 255 * 65536, which fits 32 bits.
inline void accumulate(quint32 *sum, QRgb pixel, quint32 weight)
{
    sum[0] += weight * qAlpha(pixel);
    sum[1] += weight * qRed(pixel);
    sum[2] += weight * qGreen(pixel);
    sum[3] += weight * qBlue(pixel);
}

inline QRgb rounded(const quint32 *sum)
{
    constexpr quint32 half = 1 << 15;
    return qRgba(int((sum[1] + half) >> 16), int((sum[2] + half) >> 16), int((sum[3] + half) >> 16),
        int((sum[0] + half) >> 16));
}

// Along rows; pixels outside count as transparent.
QImage blurRows(const QImage &source, const std::vector<quint32> &kernel)
{
    const int reach = int(kernel.size() / 2);
    const int w = source.width();
    QImage out(source.size(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < source.height(); ++y) {
        const QRgb *src = reinterpret_cast<const QRgb *>(source.constScanLine(y));
        QRgb *dst = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < w; ++x) {
            quint32 sum[4] = {};
            // The window is cut at the row's ends and the lost weight is not shared out: at x = 0
            // only offsets from 0 up count, so the edge fades.
            const int from = std::max(-reach, -x);
            const int to = std::min(reach, w - 1 - x);
            for (int k = from; k <= to; ++k)
                accumulate(sum, src[x + k], kernel[k + reach]);
            dst[x] = rounded(sum);
        }
    }
    return out;
}

// Along columns, a row at a time so that memory is read in order.
QImage blurColumns(const QImage &source, const std::vector<quint32> &kernel)
{
    const int reach = int(kernel.size() / 2);
    const int w = source.width();
    const int h = source.height();
    QImage out(source.size(), QImage::Format_ARGB32_Premultiplied);
    std::vector<quint32> sums(size_t(w) * 4);
    for (int y = 0; y < h; ++y) {
        std::fill(sums.begin(), sums.end(), 0);
        for (int k = std::max(-reach, -y); k <= std::min(reach, h - 1 - y); ++k) {
            const QRgb *src = reinterpret_cast<const QRgb *>(source.constScanLine(y + k));
            const quint32 weight = kernel[k + reach];
            for (int x = 0; x < w; ++x)
                accumulate(&sums[size_t(x) * 4], src[x], weight);
        }
        QRgb *dst = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < w; ++x)
            dst[x] = rounded(&sums[size_t(x) * 4]);
    }
    return out;
}

} // namespace

QImage blurred(const QImage &image, double radius)
{
    if (radius <= 0.05 || image.isNull())
        return image;
    const double dpr = image.devicePixelRatio();
    // The radius is in logical points, the kernel in device pixels: 1.4 at ratio 2 is a sigma of
    // 2.8.
    const auto kernel = gaussianKernel(radius * dpr);
    const QImage source = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // A Gaussian splits into a row pass and a column pass: with 11 weights that is 22 products per
    // pixel and channel instead of 121.
    QImage result = blurColumns(blurRows(source, kernel), kernel);
    result.setDevicePixelRatio(dpr);
    return result;
}

HistoryUnfoldEffect::HistoryUnfoldEffect(QObject *parent)
    : QGraphicsEffect(parent)
{ }

void HistoryUnfoldEffect::setUnfold(const HistoryUnfold &unfold)
{
    if (unfold.progress == m_unfold.progress && unfold.reduceMotion == m_unfold.reduceMotion)
        return;
    const bool marginChanges = (unfold.strength() > 0) != (m_unfold.strength() > 0);
    // Stored before updateBoundingRect, because boundingRectFor reads the margin from it.
    m_unfold = unfold;
    // A changing margin would have the source drawn again for every frame.
    if (marginChanges)
        updateBoundingRect();
    update();
}

QRectF HistoryUnfoldEffect::boundingRectFor(const QRectF &rect) const
{
    // The room is for the full blur at any strength above 0: ceil(4.2) = 5 points on each side.
    const double margin = m_unfold.strength() > 0 ? std::ceil(HistoryUnfold::foldBlur * 3) : 0;
    return rect.adjusted(-margin, -margin, margin, margin);
}

void HistoryUnfoldEffect::draw(QPainter *painter)
{
    const double opacity = m_unfold.opacity();
    if (opacity <= 0)
        return;
    if (m_unfold.isIdentity()) {
        drawSource(painter);
        return;
    }
    QPoint offset;
    const QPixmap pixmap = sourcePixmap(
        Qt::LogicalCoordinates, &offset, QGraphicsEffect::PadToEffectiveBoundingRect);
    // This rectangle is without the blur margin. With a frame at (0, 0) and a margin of 5 the
    // offset is (-5, -5), so inside the pixmap the frame starts at (5, 5).
    const QRectF frame = sourceBoundingRect(Qt::LogicalCoordinates);
    updateFolded(pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
        frame.translated(-offset));
    QTransform turn = m_unfold.transform(frame.size());
    // Qt applies the left factor first: the frame's corner moves to the origin, the turn happens
    // there, and the corner moves back.
    turn = QTransform::fromTranslate(-frame.x(), -frame.y()) * turn
        * QTransform::fromTranslate(frame.x(), frame.y());
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setTransform(turn, true);
    painter->setOpacity(painter->opacity() * opacity);
    painter->drawImage(offset, mixed(m_unfold.strength()));
    painter->restore();
}

void HistoryUnfoldEffect::updateFolded(const QImage &flat, const QRectF &frame)
{
    // The block keeps still while it folds: it is shaded and blurred once, not every frame.
    if (flat.size() == m_flat.size() && flat.devicePixelRatio() == m_flat.devicePixelRatio()
        && std::memcmp(flat.constBits(), m_flat.constBits(), size_t(flat.sizeInBytes())) == 0)
        return;
    m_flat = flat;
    // Painting on this copy detaches it, so m_flat keeps the sharp pixels.
    QImage shaded = flat;
    {
        QPainter shade(&shaded);
        // Progress 0 gives the full shading whatever the current fold is, so the cached picture
        // serves later frames too.
        HistoryUnfold { 0, false }.paintShading(shade, frame);
    }
    const double dpr = flat.devicePixelRatio();
    if (dpr > 1) {
        // A blur of 1.4 points leaves nothing finer than a point to see: blurred at one pixel
        // per point, the picture is the same, and at 2x the first folded frame is no longer
        // late by the blur of four times the pixels.
        const QSize points = (QSizeF(shaded.size()) / dpr).toSize();
        QImage coarse = shaded.scaled(points, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // At ratio 1 blurred takes foldBlur as coarse pixels; a ratio of 2 would double the sigma.
        coarse.setDevicePixelRatio(1);
        m_folded = blurred(coarse, HistoryUnfold::foldBlur)
                       .scaled(shaded.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        m_folded.setDevicePixelRatio(dpr);
    } else {
        m_folded = blurred(shaded, HistoryUnfold::foldBlur);
    }
    m_mixed = QImage(flat.size(), QImage::Format_ARGB32_Premultiplied);
    m_mixed.setDevicePixelRatio(flat.devicePixelRatio());
}

const QImage &HistoryUnfoldEffect::mixed(double strength)
{
    // Shading and blur both grow with the fold: between flat and fully folded, the block is
    // the blend of the two by the fold's strength.
    m_mixed.fill(Qt::transparent);
    QPainter mix(&m_mixed);
    // Plus adds the weighted pixels, so the weights 1 - strength and strength keep an opaque area
    // opaque. Drawing one over the other at strength 0.5 would leave alpha 0.75.
    mix.setCompositionMode(QPainter::CompositionMode_Plus);
    mix.setOpacity(1 - strength);
    mix.drawImage(QPointF(0, 0), m_flat);
    mix.setOpacity(strength);
    mix.drawImage(QPointF(0, 0), m_folded);
    return m_mixed;
}
