// SPDX-License-Identifier: GPL-3.0-or-later
#include "WidgetRenderer.h"

#include "WidgetCalculatorView.h"
#include "WidgetFamily.h"

#include <QPainter>

namespace WidgetRenderer {

QImage render(
    const Entry &entry, std::optional<platform::ColorScheme> environment, qreal devicePixelRatio)
{
    WidgetCalculatorView view(entry);
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.setEnvironmentScheme(environment);
    const QSize size = WidgetFamilies::size(WidgetFamily::SystemLarge);
    view.resize(size);
    // Shown (but never on a screen) so that every part is laid out and visible as in a window.
    view.show();
    QImage image(size * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    view.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    painter.end();
    return image;
}

} // namespace WidgetRenderer
