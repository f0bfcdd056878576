// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppearanceConfiguration.h"
#include "CalculatorKey.h"
#include "CalculatorPanel.h"
#include "CalculatorWidgets.h"
#include "ResultDisplay.h"
#include "ScreenshotTestMain.h"
#include "TestEnvironment.h"
#include "WidgetCalculatorView.h"
#include "WidgetEditSheet.h"
#include "WidgetFixtures.h"
#include "WidgetRenderer.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QTextLayout>

#include <memory>

// The widget view's scheme and background, and the configuration the edit sheet offers.

namespace {

using platform::ColorScheme;

// Inside the rounded card but in the content margin, where only the background is drawn.
const QPoint backgroundPoint(6, 190);

QColor backgroundOf(const QImage &image)
{
    return image.pixelColor(backgroundPoint);
}

// Gives the view's own pixels, alpha included. DrawChildren without DrawWindowBackground keeps Qt
// from filling the image with the palette's window colour first, which would hide the translucent
// card. The image takes the view's current size, so an unshown view has to be resized before this
// call.
QImage drawn(WidgetCalculatorView &view)
{
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    view.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// The skin background alone, at the same place of a layer of the widget's size.
QColor skinPixel(const QString &skin, ColorScheme scheme)
{
    // A skin need not be one flat colour, so its pixel is comparable with the widget's only when
    // both layers have the same size and are read at the same point.
    const QSize size = WidgetFamilies::size(WidgetFamily::SystemLarge);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    CalculatorSkinBackground::paint(painter, QRectF(QPointF(), size), skin, scheme);
    painter.end();
    return backgroundOf(image);
}

// Compares channel by channel, alpha included; a difference equal to the tolerance still passes.
// Some slack is needed because premultiplied images round: 28 at alpha 245 is stored as 27 and
// converted back from there, and other values can come back one step off.
bool near(const QColor &a, const QColor &b, int tolerance = 2)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
        && qAbs(a.blue() - b.blue()) <= tolerance && qAbs(a.alpha() - b.alpha()) <= tolerance;
}

QByteArray describe(const QColor &color)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alpha())
        .toUtf8();
}

} // namespace

class WidgetViewTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void background_data();
    void background();
    void systemFollowsTheDesktop();
    void keysCarryIntents();
    void appearanceCases();
    void configurationOrderAndDefaults();
    void configurationStoredForm();
    void editSheet();
    void screenshots();

private:
    // Created once in initTestCase() and shared by all tests of this class, so whatever a test
    // changes there stays for the next one.
    std::unique_ptr<TestEnvironment> m_env;
};

void WidgetViewTest::initTestCase()
{
    m_env = std::make_unique<TestEnvironment>();
}

void WidgetViewTest::background_data()
{
    // The enums travel through the table as int and are cast back in background(). The environment
    // column is the desktop's scheme, the scheme column the one the view must end up with.
    QTest::addColumn<int>("appearance");
    QTest::addColumn<QString>("skin");
    QTest::addColumn<int>("environment");
    QTest::addColumn<int>("scheme");

    const int system = int(WidgetAppearance::System);
    const int light = int(WidgetAppearance::Light);
    const int dark = int(WidgetAppearance::Dark);
    const int lightScheme = int(ColorScheme::Light);
    const int darkScheme = int(ColorScheme::Dark);
    QTest::newRow("system in light, plain") << system << "plain" << lightScheme << lightScheme;
    QTest::newRow("system in dark, plain") << system << "plain" << darkScheme << darkScheme;
    // A forced appearance is paired with the opposite desktop scheme; with equal ones the row
    // would also pass if the appearance were ignored.
    QTest::newRow("light while the desktop is dark")
        << light << "plain" << darkScheme << lightScheme;
    QTest::newRow("dark while the desktop is light")
        << dark << "plain" << lightScheme << darkScheme;
    QTest::newRow("warm, light") << light << "warm" << darkScheme << lightScheme;
    QTest::newRow("warm, dark") << dark << "warm" << lightScheme << darkScheme;
    QTest::newRow("cool, system in dark") << system << "cool" << darkScheme << darkScheme;
    // Skin names are case-sensitive, so "Warm" is none of plain, warm and cool. The expected pixel
    // is painted with the same string, which makes this row check that the widget and the skin
    // painter treat such a name alike.
    QTest::newRow("unknown skin draws cool") << light << "Warm" << lightScheme << lightScheme;
}

// Checks the choice of scheme on a live view and its panel, then the colour on an image that
// WidgetRenderer makes from the same entry and environment.
void WidgetViewTest::background()
{
    QFETCH(int, appearance);
    QFETCH(QString, skin);
    QFETCH(int, environment);
    QFETCH(int, scheme);

    const Entry entry(
        QDateTime::currentDateTime(), Calculator(), WidgetAppearance(appearance), skin);
    WidgetCalculatorView view(entry);
    view.setEnvironmentScheme(ColorScheme(environment));
    QCOMPARE(int(view.scheme()), scheme);
    QCOMPARE(int(view.panel()->colorScheme()), scheme);
    QVERIFY(view.panel()->isWidget());

    const QColor pixel = backgroundOf(WidgetRenderer::render(entry, ColorScheme(environment)));
    QColor expected;
    if (skin == QLatin1String("plain")) {
        // The flat colours have alpha 245, so even the plain card lets a little of the desktop
        // through.
        expected = scheme == int(ColorScheme::Dark) ? QColor(28, 28, 31, 245)
                                                    : QColor(255, 255, 255, 245);
    } else {
        expected = skinPixel(skin, ColorScheme(scheme));
        // The skin replaces the flat colour and is opaque.
        QCOMPARE(expected.alpha(), 255);
        // Makes sure the probed point tells the two schemes apart, since otherwise the comparison
        // below could pass with the wrong one. 1 - scheme gives the opposite scheme and relies on
        // the enumerators being 0 and 1.
        QVERIFY(!near(expected, skinPixel(skin, ColorScheme(1 - scheme)), 1));
    }
    QVERIFY2(near(pixel, expected),
        QByteArray(describe(pixel) + " != " + describe(expected)).constData());
    // Outside the rounded corner the desktop shows through.
    QCOMPARE(WidgetRenderer::render(entry, ColorScheme(environment)).pixelColor(1, 1).alpha(), 0);
}

void WidgetViewTest::systemFollowsTheDesktop()
{
    // No portal here: the desktop's scheme is the application palette's lightness.
    const QPalette original = QApplication::palette();
    QPalette light = original;
    light.setColor(QPalette::Window, QColor(240, 240, 240));
    QApplication::setPalette(light);
    // Confirms that the palette really drives the desktop's scheme here; without that, the checks
    // on the view would say nothing.
    QCOMPARE(platform::Desktop::instance().colorScheme(), ColorScheme::Light);

    WidgetCalculatorView view(Entry(QDateTime::currentDateTime(), Calculator()));
    // The view is never shown in this test, so no layout gives it a size, and drawn() takes its
    // image size from the view.
    view.resize(view.sizeHint());
    QSignalSpy changed(&view, &WidgetCalculatorView::schemeChanged);
    QVERIFY(near(backgroundOf(drawn(view)), QColor(255, 255, 255, 245)));

    QPalette dark = original;
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    QApplication::setPalette(dark);
    // The palette change may reach the view through the event loop, so this keeps processing
    // events until the scheme turns or the wait times out.
    QTRY_COMPARE(view.scheme(), ColorScheme::Dark);
    // No new entry: the same one, drawn again in the other scheme.
    QCOMPARE(changed.size(), 1);
    QCOMPARE(view.panel()->colorScheme(), ColorScheme::Dark);
    QVERIFY(near(backgroundOf(drawn(view)), QColor(28, 28, 31, 245)));

    // A forced appearance stays put.
    view.setEntry(Entry(QDateTime::currentDateTime(), Calculator(), WidgetAppearance::Light));
    // The palette is still dark at this point, so Light can only come from the entry.
    QCOMPARE(view.scheme(), ColorScheme::Light);
    // The palette belongs to the whole application and is put back for the tests that follow.
    QApplication::setPalette(original);
}

void WidgetViewTest::keysCarryIntents()
{
    Calculator calculator;
    calculator.press(QStringLiteral("4"));
    calculator.press(QStringLiteral("2"));
    WidgetCalculatorView view(Entry(QDateTime::currentDateTime(), calculator));
    RecordingPerformer performer;
    view.setIntentPerformer(&performer);
    view.resize(view.sizeHint());
    // show() then polishes the widgets and lays them out without putting a window on the screen.
    // The clicks need that geometry to hit the key and the result row.
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.show();
    CalculatorPanel *panel = view.panel();
    QTest::mouseClick(panel->gridKey(QStringLiteral("=")), Qt::LeftButton);
    // Without a position, mouseClick() would aim at the centre of the whole display, which need
    // not lie on the result row.
    QTest::mouseClick(panel->resultDisplay(), Qt::LeftButton, {},
        panel->resultDisplay()->rowRect().center().toPoint());
    // The intents must arrive in the order of the clicks. The key's intent carries its label, the
    // copy intent the displayed text: 4 and then 2 give "42".
    const QList<AppIntent> expected { CalculateIntent(QStringLiteral("=")),
        CopyResultIntent(QStringLiteral("42")) };
    QCOMPARE(performer.intents, expected);
}

void WidgetViewTest::appearanceCases()
{
    const QList<WidgetAppearance> all = WidgetAppearances::allCases();
    // List equality includes the order.
    QCOMPARE(all,
        (QList<WidgetAppearance> {
            WidgetAppearance::System, WidgetAppearance::Light, WidgetAppearance::Dark }));
    QCOMPARE(WidgetAppearances::typeDisplayName, QStringLiteral("外观"));
    for (WidgetAppearance appearance : all)
        QCOMPARE(
            WidgetAppearances::fromRawValue(WidgetAppearances::rawValue(appearance)), appearance);
    // Raw values match by exact case, and anything else, the empty string included, gives nullopt
    // instead of a default.
    QCOMPARE(WidgetAppearances::fromRawValue(QStringLiteral("Dark")), std::nullopt);
    QCOMPARE(WidgetAppearances::fromRawValue(QString()), std::nullopt);
    // The hash is that of the raw string, not of the enumerator's number, so reordering the enum
    // leaves it unchanged.
    QCOMPARE(qHash(WidgetAppearance::Dark), qHash(QStringLiteral("dark")));
}

void WidgetViewTest::configurationOrderAndDefaults()
{
    QCOMPARE(AppearanceConfiguration::title, QStringLiteral("珠格外观"));
    QCOMPARE(
        AppearanceConfiguration::description, QStringLiteral("选择跟随系统、浅色或深色背景。"));
    QVERIFY(!AppearanceConfiguration::openAppWhenRun);
    const QList<AppearanceConfiguration::Parameter> parameters
        = AppearanceConfiguration::parameters();
    QCOMPARE(parameters.size(), 2);
    QCOMPARE(parameters[0].title, QStringLiteral("外观"));
    // values and displayNames are parallel lists: index 2 is "dark" here and its label 深色 in the
    // next line.
    QCOMPARE(parameters[0].values, (QStringList { "system", "light", "dark" }));
    QCOMPARE(parameters[0].displayNames, (QStringList { "跟随系统", "浅色", "深色" }));
    QCOMPARE(parameters[0].defaultValue, QStringLiteral("system"));
    QCOMPARE(parameters[1].title, QStringLiteral("皮肤"));
    QCOMPARE(parameters[1].values, (QStringList { "plain", "warm", "cool" }));
    QCOMPARE(parameters[1].displayNames, (QStringList { "经典纯色", "柔光桃紫", "清透天青" }));
    QCOMPARE(parameters[1].defaultValue, QStringLiteral("plain"));

    const AppearanceConfiguration fresh;
    QCOMPARE(fresh.appearance, WidgetAppearance::System);
    QCOMPARE(fresh.skin, CalculatorSkin::Plain);
    // The defaults exist twice, as members of a fresh configuration and as defaultValue in the
    // parameter list; this keeps the two in step.
    for (const AppearanceConfiguration::Parameter &parameter : parameters)
        QCOMPARE(fresh.value(parameter.name), parameter.defaultValue);
}

void WidgetViewTest::configurationStoredForm()
{
    AppearanceConfiguration configuration;
    QVERIFY(configuration.setValue(QStringLiteral("appearance"), QStringLiteral("dark")));
    QVERIFY(configuration.setValue(QStringLiteral("skin"), QStringLiteral("cool")));
    // A rejected value or an unknown parameter name returns false and changes nothing, so the skin
    // is still the Cool set above.
    QVERIFY(!configuration.setValue(QStringLiteral("skin"), QStringLiteral("Cool")));
    QVERIFY(!configuration.setValue(QStringLiteral("colour"), QStringLiteral("dark")));
    QCOMPARE(configuration.skin, CalculatorSkin::Cool);
    QCOMPARE(AppearanceConfiguration::fromJson(configuration.toJson()), configuration);
    // Unknown or missing values fall back to the defaults, one by one.
    const AppearanceConfiguration read = AppearanceConfiguration::fromJson(
        QJsonObject { { "appearance", "sepia" }, { "skin", "warm" } });
    // "sepia" is not a known appearance and becomes System, while the valid "warm" beside it is
    // kept.
    QCOMPARE(read.appearance, WidgetAppearance::System);
    QCOMPARE(read.skin, CalculatorSkin::Warm);
}

void WidgetViewTest::editSheet()
{
    // Braces are needed: with parentheses, C++ would read this line as the declaration of a
    // function.
    WidgetEditSheet sheet { AppearanceConfiguration() };
    QCOMPARE(sheet.windowTitle(), QStringLiteral("珠格外观"));
    QComboBox *appearance = sheet.picker(QStringLiteral("appearance"));
    QComboBox *skin = sheet.picker(QStringLiteral("skin"));
    QVERIFY(appearance && skin);
    QStringList names;
    for (int i = 0; i < appearance->count(); ++i)
        names << appearance->itemText(i);
    QCOMPARE(names, (QStringList { "跟随系统", "浅色", "深色" }));
    QCOMPARE(appearance->currentText(), QStringLiteral("跟随系统"));
    QCOMPARE(skin->currentText(), QStringLiteral("经典纯色"));
    QCOMPARE(skin->count(), 3);

    // Its description is shown whole, with no line of one or two characters.
    sheet.show();
    // The label has its final width only once the sheet is laid out and shown, and the line breaks
    // measured below depend on it.
    QVERIFY(QTest::qWaitForWindowExposed(&sheet));
    const QLabel *description = sheet.findChild<QLabel *>(QStringLiteral("description"));
    QVERIFY(description);
    QCOMPARE(description->text(), QStringLiteral("选择跟随系统、浅色或深色背景。"));
    // QLabel does not tell where it wraps, so the text is laid out again with the label's font and
    // width.
    QTextLayout layout(description->text(), description->font());
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width has to be set before textLength() is read, as it decides where the line ends.
        // The text has 15 characters: a break into 12 and 3 passes, one into 13 and 2 fails.
        line.setLineWidth(description->contentsRect().width());
        QVERIFY2(line.textLength() > 2,
            qPrintable(description->text().mid(line.textStart(), line.textLength())));
    }
    layout.endLayout();
    // Text that cannot be broken may run past the width set for its line, which the loop would not
    // notice.
    QVERIFY(layout.boundingRect().width() <= description->contentsRect().width());

    QSignalSpy changed(&sheet, &WidgetEditSheet::configurationChanged);
    appearance->setCurrentIndex(2);
    skin->setCurrentIndex(1);
    // Both pickers start at index 0, so each of the two changes is a real one and emits one
    // signal. The last signal carries the whole configuration: index 2 is dark, index 1 is warm.
    QCOMPARE(changed.size(), 2);
    const auto last = changed.last().first().value<AppearanceConfiguration>();
    QCOMPARE(last.appearance, WidgetAppearance::Dark);
    QCOMPARE(last.skin, CalculatorSkin::Warm);
}

void WidgetViewTest::screenshots()
{
    const QString dir = QStringLiteral(BEADGRID_SCREENSHOT_DIR);
    QVERIFY(QDir().mkpath(dir));
    Calculator calculator = calculatorWithRecords(3);
    calculator.showingHistory.reset();
    // The keys are decoded as UTF-8 because × takes more than one byte. There is no = at the end,
    // so the pictures show an unfinished calculation, 12+30×4.
    for (const char *key : { "1", "2", "+", "3", "0", "×", "4" })
        calculator.press(QString::fromUtf8(key));
    // A failed QVERIFY2 leaves only this lambda, so one file that cannot be written is named in
    // the log and the remaining pictures are still attempted. Images are rendered at scale 2.
    auto save = [&](const Entry &entry, ColorScheme environment, const QString &name) {
        const QString file = dir + QLatin1Char('/') + name + QStringLiteral(".png");
        QVERIFY2(WidgetRenderer::render(entry, environment, 2.0).save(file), qPrintable(file));
    };
    const QDateTime now = QDateTime::currentDateTime();
    save(Entry(now, calculator), ColorScheme::Light, QStringLiteral("plain-light"));
    save(Entry(now, calculator), ColorScheme::Dark, QStringLiteral("plain-dark"));
    for (const char *skin : { "plain", "warm", "cool" }) {
        // The environment is the opposite of the forced appearance, so a picture in the wrong
        // scheme gives away an ignored appearance. Three skins in two appearances give six files,
        // such as themed-light-warm.png, besides the two plain ones above.
        save(Entry(now, calculator, WidgetAppearance::Light, skin), ColorScheme::Dark,
            QStringLiteral("themed-light-") + skin);
        save(Entry(now, calculator, WidgetAppearance::Dark, skin), ColorScheme::Light,
            QStringLiteral("themed-dark-") + skin);
    }
}

SCREENSHOT_TEST_MAIN(WidgetViewTest)
#include "tst_widgetview.moc"
