// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QRectF>
#include <QString>
#include <QStringList>

class QPainter;

namespace platform {

/// Icons named by the views' symbol names ("trash", "chevron.left", …), taken from the
/// desktop icon theme (freedesktop names, Adwaita when no theme is set) and recoloured to
/// the colour the view asks for. A symbol the theme lacks is drawn here in the same style.
class SymbolIcons
{
public:
    /// Every symbol name the table knows, in table order.
    static QStringList symbols();
    /// The freedesktop icon name used for a symbol; empty when it is always drawn by us or
    /// is unknown.
    static QString themeIconName(const QString &symbol);
    /// True when the current icon theme supplies the symbol (otherwise it is drawn).
    static bool fromTheme(const QString &symbol);

    /// Paints the symbol centred in rect, as large as fits a square, in color.
    /// Returns false (and paints nothing) for an unknown symbol name.
    static bool paint(
        QPainter &painter, const QRectF &rect, const QString &symbol, const QColor &color);
    /// The symbol as a square pixmap of edge points × dpr device pixels, cached.
    static QPixmap pixmap(const QString &symbol, int edge, const QColor &color, qreal dpr = 1.0);
    /// The symbol as an icon in one colour, for buttons that take a QIcon.
    static QIcon icon(const QString &symbol, const QColor &color, int edge = 16);

    /// The edge in points of a symbol drawn in place of text of the given pixel size.
    static int edgeForFont(qreal fontPixelSize);

    /// Reads the icon theme's index and loads its SVG renderer now, which the first symbol
    /// taken from the theme otherwise does (a few milliseconds): for a moment the program
    /// would otherwise wait.
    static void loadTheme();

    /// Makes the desktop's icon folders and a theme available where the platform plugin
    /// provides none (offscreen, minimal window managers). Called by the functions above.
    static void ensureThemeAvailable();
};

} // namespace platform
