// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Desktop.h"

#include <QColor>
#include <QPalette>

class QWidget;

/// The named colours of the panel and of the app's views, for the light and the dark scheme.
///
/// "Primary at opacity x" in the views means the scheme's ink (black in light, white in dark)
/// at alpha x; text drawn "in primary" uses labelPrimary, the ink at 0.85.
struct Palette
{
    platform::ColorScheme scheme = platform::ColorScheme::Light;
    QColor windowBackground;
    QColor ink;
    QColor labelPrimary;
    QColor labelSecondary;
    QColor labelTertiary;
    QColor separator;
    QColor orange;
    QColor white = Qt::white;

    bool isDark() const { return scheme == platform::ColorScheme::Dark; }
    /// The ink at the given alpha: "primary at opacity x".
    QColor primary(qreal opacity) const { return withOpacity(ink, opacity); }
    QColor orangeAt(qreal opacity) const { return withOpacity(orange, opacity); }
    static QColor withOpacity(QColor color, qreal opacity);
    /// An sRGB colour from components in [0, 1].
    static QColor srgb(qreal red, qreal green, qreal blue, qreal opacity = 1.0);

    static const Palette &light();
    static const Palette &dark();
    static const Palette &forScheme(platform::ColorScheme scheme);

    /// A Qt palette in these colours, for what Qt draws itself: menus, tooltips, dialogs.
    QPalette qtPalette() const;
    /// Makes the application's own palette follow scheme: the desktop's palette where it is
    /// of that scheme already, ours otherwise.
    static void applyToApplication(platform::ColorScheme scheme);

    /// The scheme a widget is drawn in: the one set on it or its nearest ancestor with
    /// setScheme(), else the desktop's.
    static platform::ColorScheme schemeOf(const QWidget *widget);
    static const Palette &of(const QWidget *widget) { return forScheme(schemeOf(widget)); }
    /// Fixes the scheme of widget and everything inside it (nothing: follow the desktop),
    /// and repaints it.
    static void setScheme(QWidget *widget, std::optional<platform::ColorScheme> scheme);
};
