// SPDX-License-Identifier: GPL-3.0-or-later
#include "SymbolIcons.h"

#include <QDir>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QStandardPaths>
#include <QtMath>

#include <functional>

namespace platform {

namespace {

// Every drawer works in a 16 × 16 box, as the symbolic icons of the theme do.
using Drawer = std::function<void(QPainter &)>;

// One row of the table. Both strings are literals, so the pointers stay valid for the whole run.
struct Symbol
{
    const char *name;
    const char *themeName; // empty: always drawn, the theme has nothing that fits
    // Only the coverage of what is drawn survives, as render() replaces the colour. Drawers
    // therefore paint in black and cut holes with CompositionMode_Clear.
    Drawer draw;
};

// The width is in units of the 16 × 16 box, so 1.5 becomes 3 pixels in a 32-pixel image. Round
// caps reach half the width beyond each end point, which coordinates near the edge of the box must
// allow for.
QPen line(qreal width = 1.5)
{
    QPen pen(Qt::black, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    return pen;
}

// The brush is cleared because drawPath() would otherwise fill the area an open path encloses. Pen
// and brush stay changed afterwards, so a drawer that goes on to fill a shape must set both again.
void stroke(QPainter &p, const QPainterPath &path, qreal width = 1.5)
{
    p.setBrush(Qt::NoBrush);
    p.setPen(line(width));
    p.drawPath(path);
}

// The path stays open; a caller that wants an outline to fill closes it itself. An empty list
// gives an empty path.
QPainterPath polyline(std::initializer_list<QPointF> points)
{
    QPainterPath path;
    bool first = true;
    for (const QPointF &pt : points) {
        if (first)
            path.moveTo(pt);
        else
            path.lineTo(pt);
        first = false;
    }
    return path;
}

// Keeps to x from 1.5 to 7.5, which leaves the right half of the box free for the sound waves.
void drawSpeaker(QPainter &p)
{
    QPainterPath body
        = polyline({ { 1.5, 6 }, { 4, 6 }, { 7.5, 2.5 }, { 7.5, 13.5 }, { 4, 10 }, { 1.5, 10 } });
    body.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawPath(body);
}

void drawBars(QPainter &p)
{
    const qreal heights[] = { 4, 8, 12, 6, 10, 4 };
    for (int i = 0; i < 6; ++i) {
        // Six bars 2.2 apart run from x = 2.5 to 13.5, each centred on y = 8; the tallest, 12,
        // reaches from 2 to 14.
        const qreal x = 2.5 + i * 2.2;
        stroke(p, polyline({ { x, 8 - heights[i] / 2 }, { x, 8 + heights[i] / 2 } }), 1.3);
    }
}

void drawSlash(QPainter &p)
{
    // A gap around the slash keeps it readable over the shape below.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    stroke(p, polyline({ { 2, 2 }, { 14, 14 } }), 3.2);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    stroke(p, polyline({ { 2, 2 }, { 14, 14 } }), 1.4);
}

// The hands are one line bent at the centre and scale with the radius. With the centre at (8, 8)
// and r = 6.2 they end at about (8, 4.6) and (10.8, 9.9).
void drawClockFace(QPainter &p, const QPointF &c, qreal r)
{
    p.setBrush(Qt::NoBrush);
    p.setPen(line(1.4));
    p.drawEllipse(c, r, r);
    stroke(p, polyline({ { c.x(), c.y() - r * 0.55 }, c, { c.x() + r * 0.45, c.y() + r * 0.3 } }),
        1.3);
}

// Built on first use and never changed afterwards, so pointers into it, such as those find()
// returns, stay valid.
const QList<Symbol> &table()
{
    static const QList<Symbol> symbols = {
        { "trash", "user-trash-symbolic",
            [](QPainter &p) {
                stroke(p, polyline({ { 2, 4 }, { 14, 4 } }));
                stroke(p, polyline({ { 6, 4 }, { 6.5, 2 }, { 9.5, 2 }, { 10, 4 } }), 1.2);
                stroke(p, polyline({ { 3.5, 4 }, { 4.5, 14 }, { 11.5, 14 }, { 12.5, 4 } }));
            } },
        { "arrow.uturn.backward", "edit-undo-symbolic",
            [](QPainter &p) {
                QPainterPath path;
                path.moveTo(3, 6);
                path.lineTo(10, 6);
                // Angles count in degrees from three o'clock, positive being counter-clockwise.
                // The arc starts at the top of its box, (10, 6), where the line before it ended,
                // and turns clockwise through the right side to (10, 14).
                path.arcTo(QRectF(6, 6, 8, 8), 90, -180);
                path.lineTo(7, 14);
                stroke(p, path);
                stroke(p, polyline({ { 6, 3 }, { 3, 6 }, { 6, 9 } }));
            } },
        { "chevron.left", "go-previous-symbolic",
            [](QPainter &p) {
                stroke(p, polyline({ { 10.5, 2.5 }, { 5, 8 }, { 10.5, 13.5 } }), 2);
            } },
        { "chevron.right", "go-next-symbolic",
            [](QPainter &p) {
                stroke(p, polyline({ { 5.5, 2.5 }, { 11, 8 }, { 5.5, 13.5 } }), 2);
            } },
        { "checkmark", "object-select-symbolic",
            [](QPainter &p) {
                stroke(p, polyline({ { 2.5, 8.5 }, { 6, 12 }, { 13.5, 4 } }), 2);
            } },
        // The theme's ticked box is an outline; this one is filled, the tick cut out of it.
        { "checkmark.square.fill", "",
            [](QPainter &p) {
                p.setPen(Qt::NoPen);
                p.setBrush(Qt::black);
                p.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 3, 3);
                // The mode is not set back because the tick is the last thing drawn: render() ends
                // this painter straight after the drawer returns.
                p.setCompositionMode(QPainter::CompositionMode_Clear);
                stroke(p, polyline({ { 4.5, 8.2 }, { 7, 10.8 }, { 11.8, 5.2 } }), 1.8);
            } },
        // The theme's empty tick box is drawn at a third of its colour: too faint here.
        { "square", "",
            [](QPainter &p) {
                p.setBrush(Qt::NoBrush);
                p.setPen(line(1.3));
                p.drawRoundedRect(QRectF(2, 2, 12, 12), 2.5, 2.5);
            } },
        { "calculator", "accessories-calculator-symbolic",
            [](QPainter &p) {
                p.setBrush(Qt::NoBrush);
                p.setPen(line(1.3));
                p.drawRoundedRect(QRectF(3, 1.5, 10, 13), 2, 2);
                p.setPen(Qt::NoPen);
                p.setBrush(Qt::black);
                p.drawRect(QRectF(5, 3.5, 6, 2.5));
                // The keys start at x = 5, 7.2 and 9.4 and the last column ends at 10.8; the last
                // row ends at y = 13.3, inside the case, whose lower edge is at 14.5.
                for (int r = 0; r < 3; ++r)
                    for (int c = 0; c < 3; ++c)
                        p.drawRect(QRectF(5 + c * 2.2, 7.5 + r * 2.2, 1.4, 1.4));
            } },
        { "person.2", "system-users-symbolic",
            [](QPainter &p) {
                p.setPen(Qt::NoPen);
                p.setBrush(Qt::black);
                p.drawEllipse(QPointF(5.5, 5), 2.3, 2.3);
                p.drawEllipse(QPointF(11, 5.5), 2, 2);
                QPainterPath a;
                a.moveTo(1, 13.5);
                // The curve does not reach its control points: the shoulders peak at y = 9.75,
                // clear of the head, which ends at 7.3.
                a.cubicTo(1, 8.5, 10, 8.5, 10, 13.5);
                a.closeSubpath();
                p.drawPath(a);
                QPainterPath b;
                b.moveTo(10.5, 9);
                b.cubicTo(13, 8.5, 15, 10, 15, 13);
                b.lineTo(11, 13);
                b.closeSubpath();
                p.drawPath(b);
            } },
        { "clock.arrow.circlepath", "document-open-recent-symbolic",
            [](QPainter &p) {
                QPainterPath arc;
                // Without arcMoveTo(), arcTo() would first draw a line from the path's start at
                // (0, 0). The clockwise sweep of 310 degrees leaves a gap of 50 at the lower left.
                arc.arcMoveTo(QRectF(2, 2, 12, 12), 200);
                arc.arcTo(QRectF(2, 2, 12, 12), 200, -310);
                stroke(p, arc, 1.4);
                stroke(p, polyline({ { 0.8, 6 }, { 2.4, 8.6 }, { 4.8, 6.8 } }), 1.3);
                stroke(p, polyline({ { 8, 4.8 }, { 8, 8 }, { 10.4, 9.4 } }), 1.3);
            } },
        { "clock", "preferences-system-time-symbolic",
            [](QPainter &p) {
                drawClockFace(p, { 8, 8 }, 6.2);
            } },
        { "gearshape", "emblem-system-symbolic",
            [](QPainter &p) {
                for (int i = 0; i < 8; ++i) {
                    // Eight teeth stand 45 degrees apart, the first from (12.5, 8) to (14.6, 8).
                    // The ring drawn next covers radii from 3.3 to 5.1 and so overlaps their inner
                    // ends at 4.5.
                    const qreal a = i * M_PI / 4;
                    stroke(p,
                        polyline({ { 8 + 4.5 * qCos(a), 8 + 4.5 * qSin(a) },
                            { 8 + 6.6 * qCos(a), 8 + 6.6 * qSin(a) } }),
                        2.2);
                }
                p.setBrush(Qt::NoBrush);
                p.setPen(line(1.8));
                p.drawEllipse(QPointF(8, 8), 4.2, 4.2);
                p.setPen(line(1.2));
                p.drawEllipse(QPointF(8, 8), 1.6, 1.6);
            } },
        { "arrow.up.to.line", "go-top-symbolic",
            [](QPainter &p) {
                stroke(p, polyline({ { 2.5, 2 }, { 13.5, 2 } }));
                stroke(p, polyline({ { 8, 14 }, { 8, 5 } }));
                stroke(p, polyline({ { 4, 9 }, { 8, 5 }, { 12, 9 } }));
            } },
        { "arrow.up.left.and.arrow.down.right", "view-fullscreen-symbolic",
            [](QPainter &p) {
                stroke(p, polyline({ { 3, 3 }, { 13, 13 } }));
                stroke(p, polyline({ { 3, 8 }, { 3, 3 }, { 8, 3 } }));
                stroke(p, polyline({ { 8, 13 }, { 13, 13 }, { 13, 8 } }));
            } },
        { "info.circle", "help-about-symbolic",
            [](QPainter &p) {
                p.setBrush(Qt::NoBrush);
                p.setPen(line(1.4));
                p.drawEllipse(QPointF(8, 8), 6.3, 6.3);
                stroke(p, polyline({ { 8, 7.2 }, { 8, 11.5 } }), 1.6);
                p.setPen(Qt::NoPen);
                p.setBrush(Qt::black);
                p.drawEllipse(QPointF(8, 4.9), 1, 1);
            } },
        { "speaker.wave.2", "audio-volume-high-symbolic",
            [](QPainter &p) {
                drawSpeaker(p);
                QPainterPath w1;
                w1.arcMoveTo(QRectF(6.5, 5, 5, 6), 60);
                // Sweeps clockwise from 60 degrees above the horizontal to 60 below it, so only
                // the right side of the ellipse shows. The outer wave does the same in a larger
                // box.
                w1.arcTo(QRectF(6.5, 5, 5, 6), 60, -120);
                stroke(p, w1, 1.3);
                QPainterPath w2;
                w2.arcMoveTo(QRectF(6, 2.5, 9, 11), 60);
                w2.arcTo(QRectF(6, 2.5, 9, 11), 60, -120);
                stroke(p, w2, 1.3);
            } },
        { "speaker.slash", "audio-volume-muted-symbolic",
            [](QPainter &p) {
                drawSpeaker(p);
                drawSlash(p);
            } },
        { "waveform", "", [](QPainter &p) { drawBars(p); } },
        { "waveform.slash", "",
            [](QPainter &p) {
                drawBars(p);
                drawSlash(p);
            } },
        { "circle.lefthalf.filled", "",
            [](QPainter &p) {
                QPainterPath half;
                half.moveTo(8, 1.8);
                // The positive sweep runs counter-clockwise from the top through the left side to
                // the bottom; closing the path adds the straight edge down the middle.
                half.arcTo(QRectF(1.8, 1.8, 12.4, 12.4), 90, 180);
                half.closeSubpath();
                p.setPen(Qt::NoPen);
                p.setBrush(Qt::black);
                p.drawPath(half);
                p.setBrush(Qt::NoBrush);
                p.setPen(line(1.4));
                p.drawEllipse(QPointF(8, 8), 6.2, 6.2);
            } },
        { "power", "system-shutdown-symbolic",
            [](QPainter &p) {
                QPainterPath arc;
                arc.arcMoveTo(QRectF(2, 2.5, 12, 12), 55);
                // The arc starts at 55 degrees and runs clockwise for 290, ending at 125. That
                // leaves a gap of 70 degrees centred on the top, through which the upright line
                // passes.
                arc.arcTo(QRectF(2, 2.5, 12, 12), 55, -290);
                stroke(p, arc, 1.6);
                stroke(p, polyline({ { 8, 1.5 }, { 8, 7.5 } }), 1.6);
            } },
    };
    return symbols;
}

// Matches the whole name, case included, and returns null for an unknown one.
const Symbol *find(const QString &name)
{
    for (const Symbol &symbol : table()) {
        if (name == QLatin1String(symbol.name))
            return &symbol;
    }
    return nullptr;
}

// Takes the theme's icon if there is one and draws the symbol otherwise; both then go through the
// same recolouring. The caller has already ruled out an edge of zero or less.
QPixmap render(const Symbol &symbol, int edge, const QColor &color, qreal dpr)
{
    // An edge of 16 at ratio 1.25 gives 20 device pixels. The lower limit of 1 keeps a tiny ratio
    // from producing an empty image, which no painter could work on.
    const int device = qMax(1, qRound(edge * dpr));
    QPixmap pixmap;
    const QString themeName = QString::fromLatin1(symbol.themeName);
    if (!themeName.isEmpty() && QIcon::hasThemeIcon(themeName)) {
        // The size is already in device pixels, hence the ratio of 1. QIcon may return less than
        // was asked for, and the scaling below then enlarges it, keeping its proportions.
        pixmap = QIcon::fromTheme(themeName).pixmap(QSize(device, device), 1.0);
        if (pixmap.size() != QSize(device, device))
            pixmap = pixmap.scaled(device, device, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    // Reached when the symbol has no theme name, when the theme lacks the icon, and also when the
    // theme's icon could not be rendered.
    if (pixmap.isNull()) {
        QImage image(device, device, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        // Maps the 16 × 16 box of the drawers to the image: at 20 device pixels one unit is 1.25
        // pixels.
        p.scale(device / 16.0, device / 16.0);
        symbol.draw(p);
        p.end();
        pixmap = QPixmap::fromImage(image);
    }
    // Symbolic icons are one-colour shapes: keep their coverage, replace their colour.
    QPainter p(&pixmap);
    // SourceIn multiplies the new colour by the alpha already there, so a half-covered edge pixel
    // gets half the colour and empty pixels stay empty. A translucent colour makes the whole
    // symbol translucent.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(pixmap.rect(), color);
    p.end();
    // Set last, so that the recolouring works in plain device pixels. From here on a 32-pixel
    // pixmap with ratio 2 counts as 16 points wide.
    pixmap.setDevicePixelRatio(dpr);
    return pixmap;
}

} // namespace

// Does its work on the first call only, so the functions that look up icons can each call it
// without cost.
void SymbolIcons::ensureThemeAvailable()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    QStringList paths = QIcon::themeSearchPaths();
    const QStringList dataDirs
        = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
    for (const QString &dir : dataDirs) {
        const QString icons = QDir(dir).filePath(QStringLiteral("icons"));
        // Folders are appended, so the paths already set are searched first; duplicates and
        // missing folders are left out.
        if (!paths.contains(icons) && QDir(icons).exists())
            paths << icons;
    }
    QIcon::setThemeSearchPaths(paths);
    // Without a desktop theme (offscreen, bare window managers) icon lookup finds nothing.
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor"))
        QIcon::setThemeName(QStringLiteral("Adwaita"));
    // The fallback theme supplies icons the current theme lacks. One that is already set is kept.
    if (QIcon::fallbackThemeName().isEmpty())
        QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
}

// The clock merely stands for any symbol with a theme name. Rendering it is what loads the SVG
// support, so the pixmap can be thrown away.
void SymbolIcons::loadTheme()
{
    ensureThemeAvailable();
    const QString name = themeIconName(QStringLiteral("clock"));
    if (QIcon::hasThemeIcon(name))
        QIcon::fromTheme(name).pixmap(QSize(16, 16));
}

QStringList SymbolIcons::symbols()
{
    QStringList names;
    for (const Symbol &symbol : table())
        names << QString::fromLatin1(symbol.name);
    return names;
}

// Reads only the table, so a name returned here may still be missing from the current theme;
// fromTheme() checks both.
QString SymbolIcons::themeIconName(const QString &symbol)
{
    const Symbol *found = find(symbol);
    return found ? QString::fromLatin1(found->themeName) : QString();
}

bool SymbolIcons::fromTheme(const QString &symbol)
{
    ensureThemeAvailable();
    const QString name = themeIconName(symbol);
    return !name.isEmpty() && QIcon::hasThemeIcon(name);
}

// An unknown name or an edge of zero or less gives a null pixmap and leaves the cache alone.
QPixmap SymbolIcons::pixmap(const QString &symbol, int edge, const QColor &color, qreal dpr)
{
    const Symbol *found = find(symbol);
    if (!found || edge <= 0)
        return {};
    ensureThemeAvailable();
    static QHash<QString, QPixmap> cache;
    // Everything passed to render() is part of the key, and rgba() keeps the alpha, so colours
    // that differ only in opacity do not share an entry. Opaque black trash at 16 points and ratio
    // 2 is "trash/16/ff000000/2".
    const QString key = symbol + QLatin1Char('/') + QString::number(edge) + QLatin1Char('/')
        + QString::number(color.rgba(), 16) + QLatin1Char('/') + QString::number(dpr);
    auto it = cache.constFind(key);
    if (it != cache.constEnd())
        return *it;
    // Emptying the whole cache bounds it without tracking use: it holds at most 513 entries.
    // Pixmaps handed out earlier stay valid, as QPixmap shares its data by reference count.
    if (cache.size() > 512)
        cache.clear();
    const QPixmap made = render(*found, edge, color, dpr);
    cache.insert(key, made);
    return made;
}

// The result says whether the name is known, not whether anything was painted: a known symbol in
// an empty rectangle returns true.
bool SymbolIcons::paint(
    QPainter &painter, const QRectF &rect, const QString &symbol, const QColor &color)
{
    if (!find(symbol))
        return false;
    const qreal side = qMin(rect.width(), rect.height());
    if (side <= 0)
        return true;
    // Rounded up, so the pixmap has at least the size of the target: a side of 13.2 uses an edge
    // of 14 and is scaled down slightly.
    const int edge = qMax(1, qCeil(side));
    qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // Includes the painter's own scaling, so that a zoomed view stays sharp: a scale of 2 on a
    // device of ratio 1.5 asks for ratio 3. A quarter turn makes both factors 0, which the lower
    // limit of 1 below catches.
    dpr *= qMax(qAbs(painter.worldTransform().m11()), qAbs(painter.worldTransform().m22()));
    const QPixmap pm = pixmap(symbol, edge, color, qMax(1.0, dpr));
    const QRectF target(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The source rectangle is in device pixels, the target in the painter's units, so the whole
    // pixmap lands in the square whatever its ratio.
    painter.drawPixmap(target, pm, QRectF(QPointF(0, 0), QSizeF(pm.size())));
    painter.restore();
    return true;
}

// Holds the symbol at two ratios, 16 and 32 pixels for an edge of 16, so that QIcon can choose the
// one that suits the screen. An unknown symbol gives a null icon.
QIcon SymbolIcons::icon(const QString &symbol, const QColor &color, int edge)
{
    QIcon icon;
    for (qreal dpr : { 1.0, 2.0 }) {
        const QPixmap pm = pixmap(symbol, edge, color, dpr);
        if (!pm.isNull())
            icon.addPixmap(pm);
    }
    return icon;
}

// Text of 13 pixels gets an edge of 16 (15.6 rounded); text of 5 pixels would get 6 and is raised
// to the minimum of 8.
int SymbolIcons::edgeForFont(qreal fontPixelSize)
{
    // Symbols stand about as tall as the capitals of the text they replace, a little wider.
    return qMax(8, qRound(fontPixelSize * 1.2));
}

} // namespace platform
