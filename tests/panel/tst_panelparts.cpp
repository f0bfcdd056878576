// SPDX-License-Identifier: GPL-3.0-or-later
// The panel's building blocks that can be checked without a whole panel: icons, desktop
// settings, timing curves, the fold and turn geometry, skins and the flip icon.
#include "AccessibilityBus.h"
#include "CalculatorKey.h"
#include "CalculatorSkin.h"
#include "CardFlipIcon.h"
#include "CardTurn.h"
#include "Desktop.h"
#include "HistoryUnfold.h"
#include "NativeControlHover.h"
#include "NativePlainButton.h"
#include "PaintCache.h"
#include "Palette.h"
#include "PanelAnimation.h"
#include "PanelFont.h"
#include "Perspective.h"
#include "SymbolIcons.h"
#include "TimeOfDay.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusVariant>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QMenu>
#include <QPainter>
#include <QRawFont>
#include <QTextLayout>
#include <QToolTip>
#include <QtTest>

using platform::ColorScheme;

namespace {

QColor over(const QColor &top, const QColor &bottom)
{
    const double a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + bottom.redF() * (1 - a)),
        float(top.greenF() * a + bottom.greenF() * (1 - a)),
        float(top.blueF() * a + bottom.blueF() * (1 - a)));
}

bool near(const QColor &a, const QColor &b, int tolerance = 3)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
        && qAbs(a.blue() - b.blue()) <= tolerance;
}

QByteArray describe(const QColor &c)
{
    return QByteArray::number(c.red()) + "," + QByteArray::number(c.green()) + ","
        + QByteArray::number(c.blue()) + "," + QByteArray::number(c.alpha());
}

// Drawn at scale so that the 0.6-point lines cover whole pixels.
QImage skinImage(const QString &skin, ColorScheme scheme, int scale = 1)
{
    const QSize size(300, 400);
    QImage image(size * scale, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::magenta);
    QPainter painter(&image);
    painter.scale(scale, scale);
    CalculatorSkinBackground::paint(painter, QRectF(QPointF(0, 0), QSizeF(size)), skin, scheme);
    return image;
}

} // namespace

class TestPanelParts : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void busNoticesOnlyOnACheckedQt_data();
    void busNoticesOnlyOnACheckedQt();
    void everySymbolDrawsInItsColour_data();
    void everySymbolDrawsInItsColour();
    void unknownSymbolDrawsNothing();
    void portalValues();
    void reduceMotionEnvironment();
    void schemeFollowsThePaletteWithoutPortal();
    void applicationPaletteFollowsTheScheme();
    void timeOfDayHasNoSeconds_data();
    void timeOfDayHasNoSeconds();

    void timingCurves();
    void historyUnfoldValues_data();
    void historyUnfoldValues();
    void historyUnfoldTurnsAboutTheRightEdge();
    void blurKeepsCoverageAndSpreadsIt();
    void foldFollowsTheBlock();
    void foldAtTwiceTheScaleLooksTheSame();
    void cardTurn();

    void skinRawValues();
    void skinPixels_data();
    void skinPixels();
    void skinDecorationsSitWhereSpecified();

    void cachedDrawingMatchesDirectDrawing();
    void keyLabelDrawsAsDrawTextWould_data();
    void keyLabelDrawsAsDrawTextWould();
    void cardFlipIcon();
    void controlHoverOnlyWhileEnabled();
    void latinTextIsNotSetInTheCjkFace_data();
    void latinTextIsNotSetInTheCjkFace();
    void fontsHaveTheDescribedWeights_data();
    void fontsHaveTheDescribedWeights();
    void tickedBoxIsFilled();
};

void TestPanelParts::everySymbolDrawsInItsColour_data()
{
    QTest::addColumn<QString>("symbol");
    for (const QString &symbol : platform::SymbolIcons::symbols())
        QTest::newRow(qPrintable(symbol)) << symbol;
}

void TestPanelParts::everySymbolDrawsInItsColour()
{
    QFETCH(QString, symbol);
    const QColor colour(255, 149, 0);
    const QPixmap pixmap = platform::SymbolIcons::pixmap(symbol, 24, colour);
    QCOMPARE(pixmap.size(), QSize(24, 24));
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    int covered = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() > 200) {
                ++covered;
                QVERIFY2(near(c, colour, 6), describe(c));
            }
        }
    }
    QVERIFY2(covered > 12, qPrintable(QString::number(covered)));
    QVERIFY2(covered < 24 * 24 - 40, "a symbol must not be a filled square");
}

void TestPanelParts::unknownSymbolDrawsNothing()
{
    QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QVERIFY(
        !platform::SymbolIcons::paint(painter, QRectF(0, 0, 16, 16), "no.such.symbol", Qt::black));
    painter.end();
    QCOMPARE(image.pixelColor(8, 8).alpha(), 0);
    QVERIFY(platform::SymbolIcons::themeIconName("no.such.symbol").isEmpty());
    // The symbols the theme has no likeness for are drawn by us, whatever the theme.
    QVERIFY(platform::SymbolIcons::themeIconName("waveform").isEmpty());
    QVERIFY(platform::SymbolIcons::themeIconName("checkmark.square.fill").isEmpty());
    QCOMPARE(platform::SymbolIcons::themeIconName("trash"), QStringLiteral("user-trash-symbolic"));
}

void TestPanelParts::portalValues()
{
    using platform::Desktop;
    // Read() answers a variant inside a variant; the signal carries one layer.
    const QVariant dark = QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(1u))));
    QCOMPARE(Desktop::schemeFromPortal(dark), std::optional(ColorScheme::Dark));
    QCOMPARE(Desktop::schemeFromPortal(QVariant::fromValue(QDBusVariant(2u))),
        std::optional(ColorScheme::Light));
    QCOMPARE(Desktop::schemeFromPortal(QVariant(0u)), std::nullopt);
    QCOMPARE(Desktop::schemeFromPortal(QVariant(QStringLiteral("dark"))), std::nullopt);
    QCOMPARE(Desktop::reduceMotionFromPortal(QVariant::fromValue(QDBusVariant(false))),
        std::optional(true));
    QCOMPARE(Desktop::reduceMotionFromPortal(QVariant(true)), std::optional(false));
    QCOMPARE(Desktop::reduceMotionFromPortal(QVariant(1u)), std::nullopt);
}

void TestPanelParts::reduceMotionEnvironment()
{
    const QByteArray saved = qgetenv("BEADGRID_REDUCE_MOTION");
    qputenv("BEADGRID_REDUCE_MOTION", "1");
    QVERIFY(platform::Desktop::instance().reduceMotion());
    qputenv("BEADGRID_REDUCE_MOTION", "0");
    QVERIFY(!platform::Desktop::instance().reduceMotion());
    qputenv("BEADGRID_REDUCE_MOTION", "");
    QCOMPARE(platform::Desktop::reduceMotionFromEnvironment(), std::nullopt);
    qputenv("BEADGRID_REDUCE_MOTION", saved);
}

void TestPanelParts::schemeFollowsThePaletteWithoutPortal()
{
    // Without a session bus the palette's window colour decides.
    if (QDBusConnection::sessionBus().isConnected())
        QSKIP("a desktop portal on this session bus may decide the scheme");
    platform::Desktop &desktop = platform::Desktop::instance();
    const QPalette saved = QApplication::palette();
    QPalette light = saved;
    light.setColor(QPalette::Window, QColor(240, 240, 240));
    QApplication::setPalette(light);
    QCOMPARE(desktop.colorScheme(), ColorScheme::Light);
    QSignalSpy changed(&desktop, &platform::Desktop::colorSchemeChanged);
    QPalette dark = saved;
    dark.setColor(QPalette::Window, QColor(40, 40, 40));
    QApplication::setPalette(dark);
    QCOMPARE(desktop.colorScheme(), ColorScheme::Dark);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed.first().first().value<ColorScheme>(), ColorScheme::Dark);
    // A widget without a scheme of its own follows; one with a fixed scheme keeps it.
    QWidget follows;
    QWidget fixed;
    Palette::setScheme(&fixed, ColorScheme::Light);
    QWidget child(&fixed);
    QCOMPARE(Palette::schemeOf(&follows), ColorScheme::Dark);
    QCOMPARE(Palette::schemeOf(&child), ColorScheme::Light);
    QApplication::setPalette(saved);
}

void TestPanelParts::applicationPaletteFollowsTheScheme()
{
    if (QDBusConnection::sessionBus().isConnected())
        QSKIP("a desktop portal on this session bus may decide the scheme");
    platform::Desktop &desktop = platform::Desktop::instance();
    const QPalette desktopPalette = QApplication::palette();
    QCOMPARE(desktop.colorScheme(), ColorScheme::Light);
    QSignalSpy changed(&desktop, &platform::Desktop::colorSchemeChanged);

    // What Qt draws itself (menus, tooltips, dialogs) turns dark with the app...
    Palette::applyToApplication(ColorScheme::Dark);
    QMenu menu;
    for (const QPalette &palette :
        { QApplication::palette(), QToolTip::palette(), menu.palette() }) {
        QVERIFY(palette.color(QPalette::Window).lightnessF() < 0.3);
        QVERIFY(palette.color(QPalette::WindowText).lightnessF() > 0.7);
    }
    QVERIFY(QToolTip::palette().color(QPalette::ToolTipBase).lightnessF() < 0.3);
    QVERIFY(QToolTip::palette().color(QPalette::ToolTipText).lightnessF() > 0.7);
    // ...while the desktop's own scheme, which "system" follows, is still the desktop's.
    QCOMPARE(desktop.colorScheme(), ColorScheme::Light);
    QCOMPARE(desktop.paletteScheme(), ColorScheme::Light);
    QCOMPARE(changed.size(), 0);

    // Back to the desktop's scheme gives the desktop's palette back, not one of ours.
    Palette::applyToApplication(ColorScheme::Light);
    QCOMPARE(QApplication::palette(), desktopPalette);
    QCOMPARE(changed.size(), 0);
    // Tooltips keep the app's own light colours rather than the toolkit's yellow.
    const QPalette light = Palette::forScheme(ColorScheme::Light).qtPalette();
    QCOMPARE(QToolTip::palette().color(QPalette::ToolTipBase), light.color(QPalette::ToolTipBase));
    QCOMPARE(QToolTip::palette().color(QPalette::ToolTipText), light.color(QPalette::ToolTipText));
}

void TestPanelParts::timeOfDayHasNoSeconds_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("expected");
    // The C locale's own short format would give "23:57:05".
    QTest::newRow("C") << QLocale::c() << QStringLiteral("23:57");
    QTest::newRow("POSIX") << QLocale(QStringLiteral("POSIX")) << QStringLiteral("23:57");
    QTest::newRow("zh_CN") << QLocale(QLocale::Chinese, QLocale::China) << QStringLiteral("23:57");
    QTest::newRow("de_DE") << QLocale(QLocale::German, QLocale::Germany) << QStringLiteral("23:57");
    QTest::newRow("en_US") << QLocale(QLocale::English, QLocale::UnitedStates)
                           << QLocale(QLocale::English, QLocale::UnitedStates)
                                  .toString(QTime(23, 57), QLocale::ShortFormat);
}

void TestPanelParts::timeOfDayHasNoSeconds()
{
    QFETCH(QLocale, locale);
    QFETCH(QString, expected);
    QCOMPARE(TimeOfDay::format(QTime(23, 57, 5), locale), expected);
    QVERIFY(!expected.contains(QStringLiteral("05")));
}

void TestPanelParts::timingCurves()
{
    const TimingCurve out = TimingCurve::easeOut();
    QCOMPARE(out.valueAt(0), 0.0);
    QCOMPARE(out.valueAt(1), 1.0);
    QVERIFY(qAbs(out.valueAt(0.5) - 0.684643) < 1e-5);
    QVERIFY(qAbs(out.valueAt(0.25) - 0.378138) < 1e-5);
    const TimingCurve inOut = TimingCurve::easeInOut();
    QVERIFY(qAbs(inOut.valueAt(0.5) - 0.5) < 1e-6);
    QVERIFY(qAbs(inOut.valueAt(0.25) - 0.129162) < 1e-5);
}

void TestPanelParts::historyUnfoldValues_data()
{
    QTest::addColumn<double>("progress");
    QTest::addColumn<bool>("reduceMotion");
    QTest::addColumn<double>("opacity");
    QTest::addColumn<double>("angle");
    QTest::addColumn<double>("blur");
    QTest::addColumn<double>("black");
    QTest::addColumn<double>("white");
    QTest::newRow("0.1") << 0.1 << false << 0.4 << -61.2 << 1.26 << 0.144 << 0.09;
    QTest::newRow("folded") << 0.0 << false << 0.0 << -68.0 << 1.4 << 0.16 << 0.10;
    QTest::newRow("quarter is opaque") << 0.25 << false << 1.0 << -51.0 << 1.05 << 0.12 << 0.075;
    QTest::newRow("1") << 1.0 << false << 1.0 << 0.0 << 0.0 << 0.0 << 0.0;
    QTest::newRow("reduce motion 0.1") << 0.1 << true << 1.0 << 0.0 << 0.0 << 0.0 << 0.0;
    QTest::newRow("reduce motion 0") << 0.0 << true << 1.0 << 0.0 << 0.0 << 0.0 << 0.0;
}

void TestPanelParts::historyUnfoldValues()
{
    QFETCH(double, progress);
    QFETCH(bool, reduceMotion);
    const HistoryUnfold unfold { progress, reduceMotion };
    QFETCH(double, opacity);
    QVERIFY2(
        qAbs(unfold.opacity() - opacity) < 1e-9, qPrintable(QString::number(unfold.opacity())));
    QFETCH(double, angle);
    QFETCH(double, blur);
    QFETCH(double, black);
    QFETCH(double, white);
    QVERIFY2(qAbs(unfold.angle() - angle) < 1e-9, qPrintable(QString::number(unfold.angle())));
    QVERIFY(qAbs(unfold.blurRadius() - blur) < 1e-9);
    QVERIFY(qAbs(unfold.shadingBlack() - black) < 1e-9);
    QVERIFY(qAbs(unfold.shadingWhite() - white) < 1e-9);
    QCOMPARE(unfold.isIdentity(), angle == 0);
    if (angle == 0)
        QVERIFY(unfold.transform(QSizeF(230, 345)).isIdentity());
}

void TestPanelParts::historyUnfoldTurnsAboutTheRightEdge()
{
    const QSizeF size(230, 345);
    const QTransform turn = HistoryUnfold { 0.1, false }.transform(size);
    // The hinge stays put; the far edge comes closer to it and recedes (drawn smaller).
    QVERIFY((turn.map(QPointF(230, 172.5)) - QPointF(230, 172.5)).manhattanLength() < 1e-6);
    QVERIFY((turn.map(QPointF(230, 0)) - QPointF(230, 0)).manhattanLength() < 1e-6);
    const QPointF farTop = turn.map(QPointF(0, 0));
    const QPointF farBottom = turn.map(QPointF(0, 345));
    QVERIFY2(farTop.x() > 230 - 230 * std::cos(61.2 * M_PI / 180) - 1e-6,
        qPrintable(QString::number(farTop.x())));
    QVERIFY(farTop.x() < 230);
    QVERIFY(farBottom.y() - farTop.y() < 345);
    QVERIFY(farBottom.y() - farTop.y() > 250);
    // Both card turns share the convention: a positive angle takes the right side away.
    const QTransform card = CardTurn { 45 }.transform(QSizeF(280, 345));
    const double rightHeight = card.map(QPointF(280, 345)).y() - card.map(QPointF(280, 0)).y();
    const double leftHeight = card.map(QPointF(0, 345)).y() - card.map(QPointF(0, 0)).y();
    QVERIFY(rightHeight < leftHeight);
}

void TestPanelParts::blurKeepsCoverageAndSpreadsIt()
{
    QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    for (int y = 10; y < 30; ++y)
        for (int x = 10; x < 30; ++x)
            image.setPixelColor(x, y, Qt::black);
    const QImage out = blurred(image, 1.4);
    QCOMPARE(out.size(), image.size());
    QCOMPARE(out.pixelColor(20, 20).alpha(), 255);
    // The edge fades both ways: not opaque outside, not fully covered at the border.
    QVERIFY(out.pixelColor(9, 20).alpha() > 20);
    QVERIFY(out.pixelColor(10, 20).alpha() < 230);
    QCOMPARE(out.pixelColor(2, 2).alpha(), 0);
    QCOMPARE(blurred(image, 0).pixelColor(9, 20).alpha(), 0);
}

namespace {

// A block with a filled box, folded by progress, drawn into a host as the sidebar column does.
struct FoldedBlock
{
    FoldedBlock()
    {
        host.resize(260, 200);
        block = new QWidget(&host);
        block->setGeometry(20, 10, 200, 180);
        box = new QWidget(block);
        box->setAutoFillBackground(true);
        box->setPalette(QPalette(Qt::black));
        box->setGeometry(40, 40, 60, 60);
        effect = new HistoryUnfoldEffect(block);
        block->setGraphicsEffect(effect);
    }
    QImage draw(double progress, int scale = 1)
    {
        effect->setUnfold(HistoryUnfold { progress, false });
        QImage image(host.size() * scale, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(scale);
        image.fill(Qt::white);
        host.render(&image);
        return image;
    }

    QWidget host;
    QWidget *block;
    QWidget *box;
    HistoryUnfoldEffect *effect;
};

} // namespace

void TestPanelParts::foldFollowsTheBlock()
{
    // The fold shades and blurs the block once and reuses that while it moves: a block that
    // changes meanwhile must be drawn as it is now, not as it was.
    FoldedBlock folding;
    folding.draw(0.3);
    const QImage atHalf = folding.draw(0.5);
    QVERIFY(atHalf != folding.draw(0.7));
    folding.box->move(100, 40);
    const QImage moved = folding.draw(0.5);
    QVERIFY(moved != atHalf);
    FoldedBlock fresh;
    fresh.box->move(100, 40);
    QCOMPARE(moved, fresh.draw(0.5));
}

void TestPanelParts::foldAtTwiceTheScaleLooksTheSame()
{
    // At 2x the folded picture is blurred at one pixel per point: the fold must still be where
    // and as soft as at 1x, pixel for pixel of the 1x picture. (Blurred at 2x it differs by up
    // to 17 levels, for the finer edges of the turn; not blurred at all, by 35.)
    FoldedBlock one;
    FoldedBlock two;
    for (const double progress : { 0.1, 0.3, 0.6 }) {
        const QImage single = one.draw(progress);
        const QImage twice
            = two.draw(progress, 2)
                  .scaled(single.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        int worst = 0;
        for (int y = 0; y < single.height(); ++y) {
            for (int x = 0; x < single.width(); ++x) {
                const QColor a = single.pixelColor(x, y);
                const QColor b = twice.pixelColor(x, y);
                worst = std::max({ worst, qAbs(a.red() - b.red()), qAbs(a.green() - b.green()),
                    qAbs(a.blue() - b.blue()) });
            }
        }
        QVERIFY2(worst <= 24, qPrintable(QStringLiteral("%1 at %2").arg(worst).arg(progress)));
    }
}

void TestPanelParts::cardTurn()
{
    QCOMPARE(CardTurn { 0 }.opacity(), 1.0);
    QCOMPARE(CardTurn { 90 }.opacity(), 0.0);
    QCOMPARE(CardTurn { -90 }.opacity(), 0.0);
    QVERIFY(CardTurn { 0 }.transform(QSizeF(280, 345)).isIdentity());
    // Edge-on: the whole face collapses onto its vertical centre line.
    const QTransform edge = CardTurn { 90 }.transform(QSizeF(280, 345));
    QVERIFY(qAbs(edge.map(QPointF(0, 100)).x() - 140) < 1e-6);
    QVERIFY(qAbs(edge.map(QPointF(280, 100)).x() - 140) < 1e-6);
    QCOMPARE(CardTurn::entering(-90, 0.5).angle, -45.0);
    QCOMPARE(CardTurn::entering(90, 1).angle, 0.0);
}

void TestPanelParts::skinRawValues()
{
    using namespace CalculatorSkins;
    QCOMPARE(fromRawValue("warm"), std::optional(CalculatorSkin::Warm));
    QCOMPARE(fromRawValue("Warm"), std::nullopt);
    QCOMPARE(fromRawValue(""), std::nullopt);
    QCOMPARE(allCases(),
        QList<CalculatorSkin>(
            { CalculatorSkin::Plain, CalculatorSkin::Warm, CalculatorSkin::Cool }));
    QCOMPARE(displayName(CalculatorSkin::Cool), QStringLiteral("清透天青"));
    QCOMPARE(displayName(CalculatorSkin::Warm), QStringLiteral("柔光桃紫"));
    QCOMPARE(displayName(CalculatorSkin::Plain), QStringLiteral("经典纯色"));
    QCOMPARE(rawValue(CalculatorSkin::Cool), QStringLiteral("cool"));
    QCOMPARE(typeDisplayName, QStringLiteral("皮肤"));
}

void TestPanelParts::skinPixels_data()
{
    QTest::addColumn<QString>("skin");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QColor>("spot");
    QTest::addColumn<double>("spotOpacity");
    const QColor warm = Palette::srgb(0.82, 0.62, 0.95);
    const QColor cool = Palette::srgb(0.40, 0.77, 0.97);
    QTest::newRow("warm light") << "warm" << false << warm << 0.40;
    QTest::newRow("warm dark") << "warm" << true << warm << 0.24;
    QTest::newRow("cool light") << "cool" << false << cool << 0.40;
    QTest::newRow("cool dark") << "cool" << true << cool << 0.24;
    QTest::newRow("unknown name is cool") << "sepia" << false << cool << 0.40;
    QTest::newRow("plain light") << "plain" << false << QColor() << 0.0;
    QTest::newRow("plain dark") << "plain" << true << QColor() << 0.0;
}

void TestPanelParts::skinPixels()
{
    QFETCH(QString, skin);
    QFETCH(bool, dark);
    QFETCH(QColor, spot);
    QFETCH(double, spotOpacity);
    const ColorScheme scheme = dark ? ColorScheme::Dark : ColorScheme::Light;
    const QColor window = Palette::forScheme(scheme).windowBackground;
    const QImage image = skinImage(skin, scheme);
    if (!spot.isValid()) {
        for (const QPoint &p : { QPoint(0, 0), QPoint(150, 100), QPoint(299, 399) })
            QVERIFY2(near(image.pixelColor(p), window, 0), describe(image.pixelColor(p)));
        return;
    }
    // At the top-left corner only the first spot (at its full opacity) covers the window
    // colour; the second spot is more than its radius away, the fade starts transparent.
    QColor expected = over(Palette::withOpacity(spot, spotOpacity), window);
    // The cool variant's ellipse (white at 0.18, dark 0.025) covers that corner too.
    if (skin != "warm")
        expected = over(Palette::srgb(1, 1, 1, dark ? 0.025 : 0.18), expected);
    QVERIFY2(near(image.pixelColor(0, 0), expected, 3),
        QByteArray(describe(image.pixelColor(0, 0)) + " expected " + describe(expected))
            .constData());
    // The bottom edge is the window colour itself.
    QVERIFY2(near(image.pixelColor(150, 399), window, 2), describe(image.pixelColor(150, 399)));
}

void TestPanelParts::skinDecorationsSitWhereSpecified()
{
    // 300 wide: the warm circles are centred at (300, −28); radius 34 meets the right edge at
    // y = 6. The cool ellipse's box is (−57, −114) 282 × 282: its lowest point (84, 168).
    // Sampled on the right edge, where the circles of radius 59 cross at y = 31.
    const QImage warmLight = skinImage("warm", ColorScheme::Light, 4);
    const QImage plainish = skinImage("cool", ColorScheme::Light);
    const QColor onCircle = warmLight.pixelColor(1199, 124);
    const QColor between = warmLight.pixelColor(1199, 150);
    QVERIFY2(onCircle.lightness() > between.lightness() + 2,
        QByteArray(describe(onCircle) + " vs " + describe(between)).constData());
    const QColor inside = plainish.pixelColor(84, 166);
    const QColor outside = plainish.pixelColor(84, 171);
    QVERIFY2(inside.lightness() > outside.lightness() + 3,
        QByteArray(describe(inside) + " vs " + describe(outside)).constData());
    // In the dark the warm circles are all but invisible (white at 0.045).
    const QImage warmDark = skinImage("warm", ColorScheme::Dark);
    const int darkStep
        = warmDark.pixelColor(299, 6).lightness() - warmDark.pixelColor(299, 18).lightness();
    QVERIFY2(darkStep >= 0 && darkStep < onCircle.lightness() - between.lightness(),
        qPrintable(QString::number(darkStep)));
}

void TestPanelParts::cachedDrawingMatchesDirectDrawing()
{
    auto shape = [](QPainter &p, const QRectF &r) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 149, 0, 46));
        p.drawRoundedRect(r, 12, 12);
    };
    for (const QRectF &rect : { QRectF(10.25, 20.6, 64.75, 45.2), QRectF(3, 4, 30, 20) }) {
        for (qreal dpr : { 1.0, 2.0 }) {
            QImage direct(QSize(100, 80) * dpr, QImage::Format_ARGB32_Premultiplied);
            direct.setDevicePixelRatio(dpr);
            direct.fill(Qt::white);
            QImage cached = direct;
            {
                QPainter p(&direct);
                shape(p, rect);
            }
            for (int round = 0; round < 2; ++round) { // a miss, then a hit
                cached.fill(Qt::white);
                QPainter p(&cached);
                p.translate(0.5, 0); // the widget offset of a painter, fractional here
                PaintCache::draw(p, rect.translated(-0.5, 0), 77, shape);
            }
            int worst = 0;
            for (int y = 0; y < direct.height(); ++y)
                for (int x = 0; x < direct.width(); ++x) {
                    const QColor a = direct.pixelColor(x, y), b = cached.pixelColor(x, y);
                    worst = qMax(worst, qMax(qAbs(a.red() - b.red()), qAbs(a.blue() - b.blue())));
                }
            QVERIFY2(worst <= 2, qPrintable(QString::number(worst)));
        }
    }
    // A rotating painter draws directly, and still draws.
    QImage turned(60, 60, QImage::Format_ARGB32_Premultiplied);
    turned.fill(Qt::white);
    QPainter p(&turned);
    p.translate(30, 30);
    p.rotate(30);
    PaintCache::draw(p, QRectF(-20, -10, 40, 20), 78, shape);
    p.end();
    QVERIFY(turned.pixelColor(30, 30) != QColor(Qt::white));
}

void TestPanelParts::keyLabelDrawsAsDrawTextWould_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("small");
    QTest::addColumn<QRectF>("rect");
    QTest::addColumn<qreal>("dpr");
    const QRectF grid(10.25, 20.6, 64.75, 45.2);
    for (const QString &key : { QStringLiteral("7"), QStringLiteral("AC"), QStringLiteral("⌫"),
             QStringLiteral("×"), QStringLiteral("="), QStringLiteral("%"), QStringLiteral("±") }) {
        for (qreal dpr : { 1.0, 2.0 })
            QTest::addRow("%s %gx", qPrintable(key), dpr) << key << false << grid << dpr;
    }
    // A small key whose text is wider than its box, and one at whole points.
    QTest::addRow("small wide") << QStringLiteral("过程下一页x") << true << QRectF(3.5, 4, 20, 12)
                                << 1.0;
    QTest::addRow("small") << QStringLiteral("完成") << true << QRectF(3, 4, 40, 20) << 2.0;
}

void TestPanelParts::keyLabelDrawsAsDrawTextWould()
{
    QFETCH(QString, key);
    QFETCH(bool, small);
    QFETCH(QRectF, rect);
    QFETCH(qreal, dpr);
    QImage expected(QSize(100, 80) * dpr, QImage::Format_ARGB32_Premultiplied);
    expected.setDevicePixelRatio(dpr);
    expected.fill(QColor(40, 40, 44));
    QImage drawn = expected;
    const QColor ink(255, 149, 0);
    {
        QPainter p(&expected);
        p.setFont(PanelFont::system(small ? 10 : 20, QFont::Medium, true));
        p.setPen(ink);
        p.drawText(rect, Qt::AlignCenter | Qt::TextSingleLine, key);
    }
    for (int round = 0; round < 2; ++round) { // laid out, then from what was kept
        drawn.fill(QColor(40, 40, 44));
        QPainter p(&drawn);
        CalculatorKey::paintLabel(p, rect, key, small, ink);
    }
    QCOMPARE(drawn, expected);
}

void TestPanelParts::cardFlipIcon()
{
    QImage image(15, 13, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    CardFlipIcon::paint(painter, QPointF(0, 0), Qt::black);
    painter.end();
    // The outline spans rows 1 … 12 and the spine splits it at x = 7.5.
    QVERIFY(image.pixelColor(7, 6).lightness() < 80);
    QVERIFY(image.pixelColor(8, 6).lightness() > 240);
    QVERIFY(image.pixelColor(0, 6).lightness() < 200);
    QVERIFY(image.pixelColor(14, 6).lightness() < 200);
    QVERIFY(image.pixelColor(4, 1).lightness() < 200);
    QVERIFY(image.pixelColor(4, 11).lightness() < 200);
    // Only the left half is tinted (black at 0.12 over white ≈ 224).
    const int left = image.pixelColor(4, 6).lightness();
    const int right = image.pixelColor(11, 6).lightness();
    QVERIFY2(left < 232 && left > 215, qPrintable(QString::number(left)));
    QVERIFY2(right > 250, qPrintable(QString::number(right)));
}

void TestPanelParts::controlHoverOnlyWhileEnabled()
{
    QWidget host;
    Palette::setScheme(&host, ColorScheme::Light);
    host.resize(60, 40);
    auto *button = new NativePlainButton(&host);
    button->setSymbol("checkmark", 14);
    button->setFrameSize(QSize(22, 22));
    host.show();
    QVERIFY(!button->hover()->highlighted());
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(button, &enter);
    QVERIFY(button->hover()->highlighted());
    const QColor window = Palette::light().windowBackground;
    QImage image(button->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(window);
    button->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // The highlight: primary at 0.09 over the window colour, away from the glyph.
    QVERIFY2(near(image.pixelColor(11, 2), over(QColor(0, 0, 0, 23), window), 2),
        describe(image.pixelColor(11, 2)));
    button->setEnabled(false);
    QVERIFY(!button->hover()->highlighted());
    image.fill(window);
    button->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    QVERIFY(near(image.pixelColor(11, 2), window, 0));
    button->setEnabled(true);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(button, &leave);
    QVERIFY(!button->hover()->highlighted());
}

void TestPanelParts::latinTextIsNotSetInTheCjkFace_data()
{
    QTest::addColumn<bool>("rounded");
    QTest::newRow("UI face") << false;
    QTest::newRow("rounded face") << true;
}

void TestPanelParts::latinTextIsNotSetInTheCjkFace()
{
    // The CJK face is a fallback for Chinese text only: digits in it would cost its large file
    // at the first frame, and look unlike the desktop's font.
    QFETCH(bool, rounded);
    const QFont font = PanelFont::system(20, QFont::Medium, rounded);
    QCOMPARE(font.families().constLast(), QStringLiteral("Noto Sans CJK SC"));
    QVERIFY2(QFontInfo(font).family() != QStringLiteral("Noto Sans CJK SC"),
        qPrintable(font.families().join(QStringLiteral(", "))));
}

void TestPanelParts::fontsHaveTheDescribedWeights_data()
{
    QTest::addColumn<int>("weight");
    QTest::addColumn<bool>("rounded");
    QTest::addColumn<QString>("style");
    QTest::newRow("light display") << int(QFont::Light) << true << "Light";
    QTest::newRow("regular texts") << int(QFont::Normal) << false << "Regular";
    QTest::newRow("medium keys and results") << int(QFont::Medium) << true << "Medium";
    QTest::newRow("medium captions") << int(QFont::Medium) << false << "Medium";
    QTest::newRow("bold") << int(QFont::Bold) << false << "Bold";
}

void TestPanelParts::fontsHaveTheDescribedWeights()
{
    QFETCH(int, weight);
    QFETCH(bool, rounded);
    QFETCH(QString, style);
    const QFont font = PanelFont::system(38, QFont::Weight(weight), rounded);
    // The face drawn, as its file names it: the font matcher reports the weight asked for.
    const QRawFont latin = QRawFont::fromFont(font);
    QCOMPARE(latin.styleName(), style);
    // Digits of equal width in every weight, so that the display's digits line up.
    const QFontMetricsF metrics(font);
    for (char digit = '1'; digit <= '9'; ++digit)
        QCOMPARE(metrics.horizontalAdvance(QLatin1Char(digit)), metrics.horizontalAdvance('0'));
    // Chinese in the CJK face, digits and operators in the Latin one: each face is loaded only
    // where something drawn needs it.
    QTextLayout layout(QStringLiteral("计算记录 12 × 3"), font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QStringList faces;
    for (const QGlyphRun &run : layout.glyphRuns())
        faces << run.rawFont().familyName();
    faces.removeDuplicates();
    QCOMPARE(faces.size(), 2);
    QVERIFY2(faces.contains(QStringLiteral("Noto Sans CJK SC")), qPrintable(faces.join(", ")));
    QVERIFY2(faces.contains(latin.familyName()), qPrintable(faces.join(", ")));
}

void TestPanelParts::tickedBoxIsFilled()
{
    // A filled square with the tick cut out: its corners inside the rounding are covered, the
    // tick's middle is clear.
    QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QVERIFY(platform::SymbolIcons::paint(
        painter, QRectF(0, 0, 32, 32), QStringLiteral("checkmark.square.fill"), Qt::black));
    painter.end();
    for (const QPoint &inside : { QPoint(6, 6), QPoint(25, 25), QPoint(25, 6), QPoint(6, 25) })
        QVERIFY2(
            image.pixelColor(inside).alpha() > 200, qPrintable(describe(image.pixelColor(inside))));
    QVERIFY(image.pixelColor(14, 20).alpha() < 60);
}

void TestPanelParts::busNoticesOnlyOnACheckedQt_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("checked");
    QTest::newRow("Debian 12") << "6.4.2" << true;
    QTest::newRow("6.4.0") << "6.4.0" << true;
    QTest::newRow("6.5") << "6.5.0" << false;
    QTest::newRow("6.3") << "6.3.2" << false;
    QTest::newRow("7.0") << "7.0.0" << false;
}

void TestPanelParts::busNoticesOnlyOnACheckedQt()
{
    QFETCH(QString, version);
    QFETCH(bool, checked);
    QCOMPARE(AccessibilityBus::isCheckedQt(version.toLatin1().constData()), checked);
    // On a Qt they were not checked against the notices are off, and this says so loudly: the
    // bridge's connection name and object paths must be checked again before they go back on.
    QVERIFY2(AccessibilityBus::isActive(),
        qPrintable(QStringLiteral("Qt %1: check what its AT-SPI bridge sends (see "
                                  "panel/AccessibilityBus.cpp), then admit it")
                       .arg(QString::fromLatin1(qVersion()))));
}

QTEST_MAIN(TestPanelParts)
#include "tst_panelparts.moc"
