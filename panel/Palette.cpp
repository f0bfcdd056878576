#include "Palette.h"

#include <QVariant>
#include <QWidget>

namespace {
const char schemeProperty[] = "beadgridColorScheme";
}

QColor Palette::withOpacity(QColor color, qreal opacity)
{
    color.setAlphaF(float(qBound(0.0, color.alphaF() * opacity, 1.0)));
    return color;
}

QColor Palette::srgb(qreal red, qreal green, qreal blue, qreal opacity)
{
    return QColor::fromRgbF(float(red), float(green), float(blue), float(opacity));
}

// The values of the desktop colours the views are specified in: window background,
// label colours at their usual alphas, and the standard orange of each scheme.
const Palette &Palette::light()
{
    static const Palette palette = [] {
        Palette p;
        p.scheme = platform::ColorScheme::Light;
        p.windowBackground = QColor(236, 236, 236);
        p.ink = QColor(0, 0, 0);
        p.labelPrimary = QColor(0, 0, 0, 217);
        p.labelSecondary = QColor(0, 0, 0, 128);
        p.labelTertiary = QColor(0, 0, 0, 66);
        p.separator = QColor(0, 0, 0, 26);
        p.orange = QColor(255, 149, 0);
        return p;
    }();
    return palette;
}

const Palette &Palette::dark()
{
    static const Palette palette = [] {
        Palette p;
        p.scheme = platform::ColorScheme::Dark;
        p.windowBackground = QColor(50, 50, 50);
        p.ink = QColor(255, 255, 255);
        p.labelPrimary = QColor(255, 255, 255, 217);
        p.labelSecondary = QColor(255, 255, 255, 140);
        p.labelTertiary = QColor(255, 255, 255, 63);
        p.separator = QColor(255, 255, 255, 26);
        p.orange = QColor(255, 159, 10);
        return p;
    }();
    return palette;
}

const Palette &Palette::forScheme(platform::ColorScheme scheme)
{
    return scheme == platform::ColorScheme::Dark ? dark() : light();
}

platform::ColorScheme Palette::schemeOf(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        const QVariant value = w->property(schemeProperty);
        if (value.isValid())
            return value.toInt() == int(platform::ColorScheme::Dark) ? platform::ColorScheme::Dark
                                                                     : platform::ColorScheme::Light;
    }
    return platform::Desktop::instance().colorScheme();
}

void Palette::setScheme(QWidget *widget, std::optional<platform::ColorScheme> scheme)
{
    if (!widget)
        return;
    widget->setProperty(schemeProperty, scheme ? QVariant(int(*scheme)) : QVariant());
    widget->update();
    const auto children = widget->findChildren<QWidget *>();
    for (QWidget *child : children)
        child->update();
}
