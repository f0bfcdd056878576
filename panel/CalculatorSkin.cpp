// SPDX-License-Identifier: GPL-3.0-or-later
#include "CalculatorSkin.h"

#include "PaintCache.h"
#include "Palette.h"
#include "PanelAccessibility.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

namespace CalculatorSkins {

// Names the skins and paints their backgrounds. A repaint of the widget passes its rect, raw name
// and colour scheme to paint(), which goes through an image cache to paintDirect(), where the
// drawing is done. paintDirect() compares the raw text itself instead of calling fromRawValue(),
// so the raw names are spelled out both there and in rawValue() and must change together.
QList<CalculatorSkin> allCases()
{
    return { CalculatorSkin::Plain, CalculatorSkin::Warm, CalculatorSkin::Cool };
}

QString rawValue(CalculatorSkin skin)
{
    switch (skin) {
    case CalculatorSkin::Warm:
        return QStringLiteral("warm");
    case CalculatorSkin::Cool:
        return QStringLiteral("cool");
    case CalculatorSkin::Plain:
        break;
    }
    return QStringLiteral("plain");
}

QString displayName(CalculatorSkin skin)
{
    switch (skin) {
    case CalculatorSkin::Warm:
        return QStringLiteral("柔光桃紫");
    case CalculatorSkin::Cool:
        return QStringLiteral("清透天青");
    case CalculatorSkin::Plain:
        break;
    }
    return QStringLiteral("经典纯色");
}

// Searches allCases() through rawValue(), so a skin left out of that list is not found here even
// if it has a raw name.
std::optional<CalculatorSkin> fromRawValue(const QString &raw)
{
    for (CalculatorSkin skin : allCases()) {
        if (rawValue(skin) == raw)
            return skin;
    }
    return std::nullopt;
}

} // namespace CalculatorSkins

CalculatorSkinBackground::CalculatorSkinBackground(const QString &skin, QWidget *parent)
    : QWidget(parent)
    , m_skin(skin)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    PanelAccessibility::hide(this);
}

void CalculatorSkinBackground::setSkin(const QString &skin)
{
    if (skin == m_skin)
        return;
    m_skin = skin;
    update();
}

void CalculatorSkinBackground::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(painter, QRectF(rect()), m_skin, Palette::schemeOf(this));
}

namespace {

// The outer stop is the same colour at zero alpha. Qt's default pad spread continues that stop
// past the radius, so filling a larger area leaves the rest untouched.
QRadialGradient spot(const QPointF &centre, double radius, const QColor &colour)
{
    QRadialGradient gradient(centre, radius);
    gradient.setColorAt(0, colour);
    QColor clear = colour;
    clear.setAlphaF(0);
    gradient.setColorAt(1, clear);
    return gradient;
}

} // namespace

// The key holds skin and scheme, while rect is passed separately. Anything else paintDirect()
// comes to depend on must join the key, or an outdated image could be reused.
void CalculatorSkinBackground::paint(
    QPainter &painter, const QRectF &rect, const QString &skin, platform::ColorScheme scheme)
{
    // Full-size gradients are costly; the background only changes with skin, scheme and size.
    PaintCache::draw(painter, rect, qHashMulti(0, 2, skin, int(scheme)),
        [&skin, scheme](QPainter &p, const QRectF &r) { paintDirect(p, r, skin, scheme); });
}

void CalculatorSkinBackground::paintDirect(
    QPainter &painter, const QRectF &rect, const QString &skin, platform::ColorScheme scheme)
{
    const Palette &palette = Palette::forScheme(scheme);
    const bool dark = scheme == platform::ColorScheme::Dark;
    const double w = rect.width();
    const double h = rect.height();
    painter.save();
    painter.setClipRect(rect);
    painter.fillRect(rect, palette.windowBackground);
    if (skin == QLatin1String("plain")) {
        painter.restore();
        return;
    }
    const bool warm = skin == QLatin1String("warm");
    // The clip was set in the caller's coordinates and stays in place; from here on, drawing
    // starts at (0, 0).
    painter.translate(rect.topLeft());
    const QRectF area(0, 0, w, h);

    const QColor first = warm ? Palette::srgb(0.82, 0.62, 0.95, dark ? 0.24 : 0.40)
                              : Palette::srgb(0.40, 0.77, 0.97, dark ? 0.24 : 0.40);
    const QColor second = warm ? Palette::srgb(1.00, 0.58, 0.50, dark ? 0.20 : 0.35)
                               : Palette::srgb(0.42, 0.90, 0.83, dark ? 0.20 : 0.35);
    painter.fillRect(area, spot(QPointF(0, 0), 0.95 * w, first));
    // In a 320 × 400 rect this spot is centred at (304, 72) with radius 256.
    painter.fillRect(area, spot(QPointF(0.95 * w, 0.18 * h), 0.8 * w, second));

    QLinearGradient fade(QPointF(0, 0), QPointF(0, h));
    QColor clear = palette.windowBackground;
    clear.setAlphaF(0);
    fade.setColorAt(0, clear);
    fade.setColorAt(0.5, Palette::withOpacity(palette.windowBackground, 0.84));
    fade.setColorAt(1, palette.windowBackground);
    // Laid over the spots so that their tint is gone at the bottom edge; the shapes below come
    // later and are not faded.
    painter.fillRect(area, fade);

    painter.setRenderHint(QPainter::Antialiasing);
    if (warm) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(Palette::srgb(1, 1, 1, dark ? 0.045 : 0.3), 0.6));
        // Gives radii 34, 59, 84, 109 and 134; the centre lies 28 above the top right corner, so
        // the smallest reaches 6 into the panel.
        for (double radius = 34; radius < 159; radius += 25)
            painter.drawEllipse(QPointF(w, -28), radius, radius);
    } else {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Palette::srgb(1, 1, 1, dark ? 0.025 : 0.18));
        // At width 320 the circle ends at x = 240 and y = 179.2, and the clip cuts off the rest.
        painter.drawEllipse(QRectF(-0.19 * w, -0.38 * w, 0.94 * w, 0.94 * w));
    }
    painter.restore();
}
