#include "HistoryUnfold.h"

#include "Palette.h"
#include "Perspective.h"

#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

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

std::vector<float> gaussianKernel(double sigma)
{
    const int reach = std::max(1, int(std::ceil(sigma * 3)));
    std::vector<float> kernel(2 * reach + 1);
    double sum = 0;
    for (int i = -reach; i <= reach; ++i) {
        const double v = std::exp(-(i * i) / (2 * sigma * sigma));
        kernel[i + reach] = float(v);
        sum += v;
    }
    for (float &v : kernel)
        v = float(v / sum);
    return kernel;
}

// One pass along rows (horizontal) or columns; pixels outside count as transparent.
QImage blurPass(const QImage &source, const std::vector<float> &kernel, bool horizontal)
{
    const int reach = int(kernel.size() / 2);
    const int w = source.width();
    const int h = source.height();
    QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y) {
        QRgb *dst = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < w; ++x) {
            float a = 0, r = 0, g = 0, b = 0;
            for (int k = -reach; k <= reach; ++k) {
                const int sx = horizontal ? x + k : x;
                const int sy = horizontal ? y : y + k;
                if (sx < 0 || sy < 0 || sx >= w || sy >= h)
                    continue;
                const QRgb p = reinterpret_cast<const QRgb *>(source.constScanLine(sy))[sx];
                const float f = kernel[k + reach];
                a += f * qAlpha(p);
                r += f * qRed(p);
                g += f * qGreen(p);
                b += f * qBlue(p);
            }
            dst[x] = qRgba(int(r + 0.5f), int(g + 0.5f), int(b + 0.5f), int(a + 0.5f));
        }
    }
    return out;
}

} // namespace

QImage blurred(const QImage &image, double radius)
{
    if (radius <= 0.05 || image.isNull())
        return image;
    const double dpr = image.devicePixelRatio();
    const auto kernel = gaussianKernel(radius * dpr);
    QImage source = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage result = blurPass(blurPass(source, kernel, true), kernel, false);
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
    m_unfold = unfold;
    updateBoundingRect();
    update();
}

QRectF HistoryUnfoldEffect::boundingRectFor(const QRectF &rect) const
{
    const double margin = std::ceil(m_unfold.blurRadius() * 3);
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
    const QRectF frame = sourceBoundingRect(Qt::LogicalCoordinates);
    QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    {
        QPainter shade(&image);
        shade.translate(-offset);
        m_unfold.paintShading(shade, frame);
    }
    image = blurred(image, m_unfold.blurRadius());
    QTransform turn = m_unfold.transform(frame.size());
    turn = QTransform::fromTranslate(-frame.x(), -frame.y()) * turn
        * QTransform::fromTranslate(frame.x(), frame.y());
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setTransform(turn, true);
    painter->setOpacity(painter->opacity() * opacity);
    painter->drawImage(offset, image);
    painter->restore();
}
