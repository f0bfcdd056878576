// SPDX-License-Identifier: GPL-3.0-or-later
#include "Palette.h"

#include <QToolTip>
#include <QVariant>
#include <QWidget>

namespace {
// Dynamic property holding a widget's own scheme as the int of a platform::ColorScheme.
// setScheme() writes it, schemeOf() looks for it from a widget upwards, and the scheme found picks
// one of the two shared palettes, light() or dark(). Where no widget on the way carries it, the
// desktop decides.
const char schemeProperty[] = "beadgridColorScheme";
}

// Scales the colour's own alpha instead of replacing it: an alpha of 128 (about 0.5) at opacity
// 0.5 ends at about 0.25, while opaque ink takes the opacity as it is. The clamp keeps an opacity
// above 1 or below 0 from leaving the range setAlphaF() accepts.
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
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference. Alphas are out of 255: 217 is 0.85, 26 about 0.1.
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
    // The walk begins at the widget itself, so its own scheme beats an ancestor's. It passes
    // through window borders too, so a dialog inherits from its parent. A null widget goes
    // straight to the desktop's scheme.
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        const QVariant value = w->property(schemeProperty);
        // Validity is tested, not the value: an explicit Light has to end the walk just as Dark
        // does.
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
    // An invalid QVariant removes the dynamic property, after which the widget inherits again.
    widget->setProperty(schemeProperty, scheme ? QVariant(int(*scheme)) : QVariant());
    widget->update();
    // Descendants hold no copy of the scheme and look it up when asked, so they only need
    // repainting. The search is recursive and also reaches child windows, which the update of
    // widget itself would not cover.
    const auto children = widget->findChildren<QWidget *>();
    for (QWidget *child : children)
        child->update();
}

QPalette Palette::qtPalette() const
{
    const bool dark = isDark();
    const QColor text = dark ? QColor(255, 255, 255, 230) : QColor(0, 0, 0, 217);
    const QColor disabled = dark ? QColor(255, 255, 255, 100) : QColor(0, 0, 0, 100);
    const QColor base = dark ? QColor(30, 30, 30) : QColor(255, 255, 255);
    const QColor button = dark ? QColor(60, 60, 60) : QColor(246, 246, 246);
    // This constructor derives a full palette from two colours, so roles not named below still get
    // fitting ones. It has to come before the individual settings, which override it.
    QPalette palette(button, windowBackground);
    palette.setColor(QPalette::Window, windowBackground);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, windowBackground);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, button);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, Qt::white);
    palette.setColor(QPalette::ToolTipBase, dark ? QColor(50, 50, 50) : QColor(255, 255, 255));
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, disabled);
    palette.setColor(QPalette::Highlight, orange);
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, orange);
    palette.setColor(QPalette::Light, dark ? QColor(80, 80, 80) : QColor(255, 255, 255));
    palette.setColor(QPalette::Midlight, dark ? QColor(70, 70, 70) : QColor(230, 230, 230));
    palette.setColor(QPalette::Mid, dark ? QColor(50, 50, 50) : QColor(190, 190, 190));
    palette.setColor(QPalette::Dark, dark ? QColor(20, 20, 20) : QColor(160, 160, 160));
    palette.setColor(QPalette::Shadow, QColor(0, 0, 0));
    // Has to follow the calls above: setColor() without a group sets the disabled group as well
    // and would undo this.
    for (const auto role : { QPalette::WindowText, QPalette::Text, QPalette::ButtonText })
        palette.setColor(QPalette::Disabled, role, disabled);
    return palette;
}

void Palette::applyToApplication(platform::ColorScheme scheme)
{
    platform::Desktop &desktop = platform::Desktop::instance();
    const QPalette ours = forScheme(scheme).qtPalette();
    if (scheme == desktop.paletteScheme())
        desktop.setApplicationPalette(std::nullopt);
    else
        desktop.setApplicationPalette(ours);
    // The desktop's palette of the same scheme may still have tooltips of another colour
    // (Fusion's yellow): ours follow the app's palette in either scheme.
    QToolTip::setPalette(ours);
}
