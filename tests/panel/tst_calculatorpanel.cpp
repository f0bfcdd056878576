// SPDX-License-Identifier: GPL-3.0-or-later
// The calculator panel as people see it: geometry, key colours in every state, the caption,
// the display and its feedback, both modes' wiring, the sidebar column and the face turn.
// Every test renders offscreen; the screenshots test writes PNGs for people to look at.
#include "CalculatorFace.h"
#include "CalculatorKey.h"
#include "CalculatorPanel.h"
#include "CalculatorSkin.h"
#include "CardTurn.h"
#include "Defaults.h"
#include "FaceTransition.h"
#include "FormulaCaption.h"
#include "HistoryFace.h"
#include "HistoryUnfold.h"
#include "ManualClock.h"
#include "NativePlainButton.h"
#include "Palette.h"
#include "PanelAnimation.h"
#include "PanelTestSupport.h"
#include "ResultDisplay.h"
#include "ScreenshotTestMain.h"
#include "SidebarColumn.h"
#include "TestEnvironment.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

using platform::ColorScheme;

namespace {

// Shared by init, which removes the setting, and the test that switches the feedback off, so both
// mean the same key.
const QString artFeedback = QStringLiteral("artFeedback");

// Brings a calculator into a state by pressing keys on the model, without a panel. A panel shows
// such a state once it is passed to setCalculator: "1", "2", ".", "5" gives the display 12.5.
Calculator pressed(std::initializer_list<const char *> keys)
{
    Calculator calculator;
    for (const char *key : keys)
        calculator.press(QString::fromUtf8(key));
    return calculator;
}

// Draws the widget and its children but not the window background, so whatever nobody paints stays
// transparent. The image has one pixel per widget unit, which lets tests use layout coordinates as
// pixel positions.
QImage renderWidget(QWidget &widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// exactRect is fractional and relative to the key's parent, while a widget's own geometry is whole
// pixels. Shifting by the parent's origin keeps the fraction, such as the 64.75 width, which
// mapping through the key's position would lose.
QRectF inPanel(const CalculatorKey *key, const QWidget *panel)
{
    const QPoint parentOrigin = key->parentWidget()->mapTo(panel, QPoint(0, 0));
    return key->exactRect().translated(parentOrigin);
}

// Delivers the enter or leave event directly, without moving a real pointer. sendEvent returns
// after the widget has handled it, so the hover state can be checked on the next line.
void hover(QWidget *widget, bool on)
{
    if (on) {
        QEnterEvent enter(QPointF(4, 4), QPointF(4, 4), QPointF(4, 4));
        QCoreApplication::sendEvent(widget, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(widget, &leave);
    }
}

/// Calls back on every event of one type that reaches the objects it filters.
class EventCounter : public QObject
{
public:
    EventCounter(QEvent::Type type, std::function<void()> seen)
        : m_type(type)
        , m_seen(std::move(seen))
    { }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == m_type)
            m_seen();
        // The event must go on to the watched object: swallowing a paint here would change the
        // behaviour being counted.
        return false;
    }

private:
    QEvent::Type m_type;
    std::function<void()> m_seen;
};

/// A stand-in for the history sidebar the app hands the panel.
class FakeSidebar : public QWidget
{
public:
    explicit FakeSidebar(QWidget *parent = nullptr)
        : QWidget(parent)
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        // The labels cover parts of the sidebar, so a hit test may find a label instead of the
        // sidebar itself. Tests therefore also accept a child of it.
        for (const char *text : { "今天", "(2 + 3) × 4 =", "20", "7 − 2 =", "5" }) {
            auto *label = new QLabel(QString::fromUtf8(text), this);
            label->setStyleSheet("color: rgba(0,0,0,0.6); font-size: 14px;");
            layout->addWidget(label);
        }
        // Takes up the spare height, so the labels stay at the top in their natural size whatever
        // height the panel gives the sidebar.
        layout->addStretch();
    }
    void mousePressEvent(QMouseEvent *) override { ++clicks; }
    int clicks = 0;
};

QString screenshotDir()
{
    // The directory is a string literal set when the test is built. mkpath creates missing parents
    // and accepts a directory that is already there.
    const QString dir = QStringLiteral(BEADGRID_SCREENSHOT_DIR);
    QDir().mkpath(dir);
    return dir;
}

} // namespace

// Tests a real panel by driving its setters, sending it input and reading both its state and its
// rendered pixels. One environment serves the whole run, while the clock is replaced for each test
// and data row. Time moves only when a test advances it, so animations can be checked at exact
// moments without waiting.
class TestCalculatorPanel : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void keyGridGeometry_data();
    void keyGridGeometry();
    void columnGeometry_data();
    void columnGeometry();
    void sidebarTakesClicksOnlyWhileHistoryIsShown();
    void foldedSidebarIsOutOfReachOfAccessibility();
    void sidebarUnfoldIsDrawn();

    void keyColours_data();
    void keyColours();
    void hoverBorderOnlyWhileHoveredEnabledAndNotPressed();
    void disabledKeysNeverAct();
    void smallKeys();
    void accessibleNames();
    void decorationsStayOutOfAccessibility();
    void panelClassesGetTheirElements();
    void faceReadsTopToBottom();
    void keysTakeFocusByTabAndPress_data();
    void keysTakeFocusByTabAndPress();

    void appControlsSendKeyTexts();
    void releasedKeyIsDrawnWithWhatItBrings_data();
    void releasedKeyIsDrawnWithWhatItBrings();
    void widgetControlsCarryIntents();

    void captionHighlightRule_data();
    void captionHighlightRule();
    void captionKeepsItsEnd();
    void freshCaptionIsEmpty();

    void displayScalesDownButNotBelowMinimum();
    void displayTexts();
    void fontsArePreparedOnlyWhileTheStartWaits_data();
    void fontsArePreparedOnlyWhileTheStartWaits();

    void feedbackProgressFollowsTheClock();
    void feedbackIsOffWhenItShouldBe_data();
    void feedbackIsOffWhenItShouldBe();
    void feedbackDrawsBurstAndCheck();

    void faceTurnInApp();
    void widgetFacesChangeWithoutAnimation();

    void screenshots();

private:
    // The default height matches the "window 385" row of the grid geometry, and many pixel
    // positions below rely on it.
    std::unique_ptr<CalculatorPanel> appPanel(int height = 385);

    std::unique_ptr<TestEnvironment> m_env;
    // The system clock setting holds a plain pointer to this object, so it has to be detached
    // before the object is destroyed.
    std::unique_ptr<ManualClock> m_clock;
};

void TestCalculatorPanel::initTestCase()
{
    m_env = std::make_unique<TestEnvironment>();
    QVERIFY(m_env->isValid());
}

void TestCalculatorPanel::init()
{
    m_clock = std::make_unique<ManualClock>();
    // Installed before a test builds its panel, so the animations in it run on manual time from
    // the start.
    platform::Clock::setSystem(m_clock.get());
    // The environment outlives single tests, so a value that one row stored would otherwise still
    // be there for the next.
    platform::Defaults::standard().remove(artFeedback);
}

void TestCalculatorPanel::cleanup()
{
    // Panels local to a test are gone by now. The pointer is cleared first so that it never refers
    // to a deleted clock.
    platform::Clock::setSystem(nullptr);
    m_clock.reset();
}

void TestCalculatorPanel::cleanupTestCase()
{
    m_env.reset();
}

// An app-mode panel with colour scheme, motion and skin fixed, so the desktop's own settings
// cannot change the pixels. It is shown at once because the feedback does not play on a panel that
// has not been shown. The width of 320 is that of the face column alone, without a sidebar.
std::unique_ptr<CalculatorPanel> TestCalculatorPanel::appPanel(int height)
{
    auto panel = std::make_unique<CalculatorPanel>(CalculatorPanel::Mode::App);
    panel->setColorScheme(ColorScheme::Light);
    panel->setReduceMotion(false);
    panel->setSkin(QStringLiteral("plain"));
    panel->resize(320, height);
    panel->show();
    return panel;
}

void TestCalculatorPanel::keyGridGeometry_data()
{
    QTest::addColumn<int>("height");
    QTest::addColumn<double>("rowHeight");
    // Of 385 points, 40 go to the outer margins, 23 to the header, 48 to the display, 16 to the
    // gaps around the display and 32 to the four gaps between rows. The remaining 226 make five
    // rows of 45.2. At 365 there are 206 left, so 41.2.
    QTest::newRow("window 385") << 385 << 45.2;
    QTest::newRow("popover 365") << 365 << 41.2;
}

void TestCalculatorPanel::keyGridGeometry()
{
    QFETCH(int, height);
    QFETCH(double, rowHeight);
    auto panel = appPanel(height);
    const auto &grid = CalculatorPanel::keys();
    // Spot checks of the order. The loop below takes its key names from the same grid, so it would
    // not notice two keys that had changed places.
    QCOMPARE(grid[0][0], QStringLiteral("AC"));
    QCOMPARE(grid[4][0], QStringLiteral("⌫"));
    QCOMPARE(grid[2][3], QStringLiteral("−"));
    for (int row = 0; row < 5; ++row) {
        for (int column = 0; column < 4; ++column) {
            const QRectF r = inPanel(panel->gridKey(grid[row][column]), panel.get());
            const QString where = grid[row][column];
            // The face is 280 wide inside its margins. Three gaps of 7 leave 259 for four keys,
            // which is 64.75 each.
            QVERIFY2(qAbs(r.width() - 64.75) < 1e-9, qPrintable(where));
            QVERIFY2(qAbs(r.height() - rowHeight) < 1e-9, qPrintable(where));
            // The four columns start at 20, 91.75, 163.5 and 235.25. The small tolerance allows
            // for floating-point error, not for rounding to pixels.
            QVERIFY2(qAbs(r.left() - (20 + column * (64.75 + 7))) < 1e-9, qPrintable(where));
            // Header 23, display 48, 8 between the face's children.
            QVERIFY2(qAbs(r.top() - (20 + 23 + 8 + 48 + 8 + row * (rowHeight + 8))) < 1e-9,
                qPrintable(where));
        }
    }
    const QRectF last = inPanel(panel->gridKey("="), panel.get());
    // 235.25 + 64.75 = 300, which is the panel's width less the right margin, so the grid fills
    // the face without a remainder.
    QVERIFY(qAbs(last.right() - 300) < 1e-9);
    QVERIFY(qAbs(last.bottom() - (height - 20)) < 1e-9);
    const ResultDisplay *display = panel->resultDisplay();
    const QRectF row = display->rowRect().translated(display->mapTo(panel.get(), QPoint()));
    // The row starts at 20 + 23 + 8 = 51. rowRect is relative to the display, so it is moved by
    // the display's place in the panel before comparing.
    QCOMPARE(row, QRectF(20, 51, 280, 48));
    QCOMPARE(panel->caption()->geometry().translated(panel->calculatorFace()->pos()),
        QRect(20, 20, 280, 23));
}

void TestCalculatorPanel::columnGeometry_data()
{
    QTest::addColumn<bool>("history");
    QTest::addColumn<std::optional<double>>("sidebarWidth");
    QTest::addColumn<double>("column");
    QTest::addColumn<double>("progress");
    // Without a given width the history flag decides between 230 and 0. A given width always wins
    // over the flag. Progress is the width divided by 230 and stops at 1, so 115 gives 0.5 and 300
    // still gives 1.
    QTest::newRow("history, width absent") << true << std::optional<double>() << 230.0 << 1.0;
    QTest::newRow("no history, width absent") << false << std::optional<double>() << 0.0 << 0.0;
    QTest::newRow("half way") << true << std::optional<double>(115) << 115.0 << 0.5;
    QTest::newRow("0 whatever the history says") << true << std::optional<double>(0) << 0.0 << 0.0;
    QTest::newRow("beyond the block") << true << std::optional<double>(300) << 300.0 << 1.0;
}

void TestCalculatorPanel::columnGeometry()
{
    QFETCH(bool, history);
    QFETCH(std::optional<double>, sidebarWidth);
    QFETCH(double, column);
    QFETCH(double, progress);
    auto panel = appPanel();
    panel->setSidebar(new FakeSidebar);
    Calculator calculator;
    calculator.showingHistory = history;
    panel->setCalculator(calculator);
    panel->setSidebarWidth(sidebarWidth);
    // The test widens the panel itself, as the host of a sidebar has to, so that the face column
    // keeps its 320 points beside the sidebar column.
    panel->resize(int(column) + 320, 385);
    QCOMPARE(panel->sidebarColumnWidth(), column);
    QCOMPARE(panel->unfoldProgress(), progress);
    QCOMPARE(panel->sidebarColumnRect(), QRectF(0, 0, column, 385));
    // The face column starts where the sidebar column ends and does not shrink: at a width of 115
    // it covers 115 to 435.
    QCOMPARE(panel->faceColumnRect(), QRectF(column, 0, 320, 385));
    // The key grid moves with the face column.
    QCOMPARE(inPanel(panel->gridKey("AC"), panel.get()).left(), column + 20);
    auto *sidebarColumn = panel->findChild<SidebarColumn *>();
    QVERIFY(sidebarColumn);
    if (column > 0) {
        // The column shows the right-hand part of the 230-point block.
        QCOMPARE(sidebarColumn->block()->geometry(), QRect(int(column) - 230, 0, 230, 385));
        // Relative to the block, with 20 points free on each side: 230 − 40 = 190 wide and 385 −
        // 40 = 345 high. The size does not depend on how far the column is open, so the content is
        // not laid out anew while it unfolds.
        QCOMPARE(panel->sidebar()->geometry(), QRect(20, 20, 190, 345));
        QCOMPARE(sidebarColumn->effect()->unfold().progress, progress);
    } else {
        // At width 0 the column must be hidden, not merely empty.
        QVERIFY(sidebarColumn->isHidden());
    }
}

void TestCalculatorPanel::sidebarTakesClicksOnlyWhileHistoryIsShown()
{
    auto panel = appPanel();
    auto *sidebar = new FakeSidebar;
    panel->setSidebar(sidebar);
    panel->setSidebarWidth(230);
    panel->resize(550, 385);
    panel->show();
    // History is off by default while the width is still 230. This is the state at the beginning
    // of folding away.
    Calculator calculator;
    panel->setCalculator(calculator);
    // Folding away: drawn, but neither clickable nor in the accessibility tree.
    auto *column = panel->findChild<SidebarColumn *>();
    QVERIFY(column->testAttribute(Qt::WA_TransparentForMouseEvents));
    QVERIFY(sidebar->isHidden());
    // childAt passes over widgets that are transparent for the mouse. The point lies well inside
    // the 230-point column, so the sidebar would be found here if it still took clicks.
    QWidget *under = panel->childAt(100, 100);
    QVERIFY(under != sidebar && !sidebar->isAncestorOf(under));
    // Taken while the sidebar widget is hidden, to be compared with the picture after it is shown
    // again.
    const QImage drawn = renderWidget(*panel);
    calculator.showingHistory = true;
    panel->setCalculator(calculator);
    QVERIFY(!column->testAttribute(Qt::WA_TransparentForMouseEvents));
    QVERIFY(sidebar->isVisible());
    QWidget *hit = panel->childAt(100, 100);
    QVERIFY(hit == sidebar || sidebar->isAncestorOf(hit));
    // Hidden or shown, the same sidebar is drawn.
    const QImage shown = renderWidget(*panel);
    // The sidebar's part alone is compared, because the face beside it may change with the history
    // flag.
    QCOMPARE(drawn.copy(0, 0, 230, 385), shown.copy(0, 0, 230, 385));
}

// Plays an assistive client that holds on to an element. The sidebar's button is looked up once
// and then pressed through that same interface while the sidebar is open, folding and folded. The
// press must work in the first case and do nothing in the others.
void TestCalculatorPanel::foldedSidebarIsOutOfReachOfAccessibility()
{
    auto panel = appPanel();
    auto *sidebar = new FakeSidebar;
    auto *button = new NativePlainButton(sidebar);
    button->setAccessibleName(QStringLiteral("删除记录：3"));
    int presses = 0;
    connect(button, &QAbstractButton::clicked, this, [&presses] { ++presses; });
    panel->setSidebar(sidebar);
    panel->resize(550, 385);
    panel->show();
    auto *column = panel->findChild<SidebarColumn *>();
    QAccessibleInterface *columnElement = QAccessible::queryAccessibleInterface(column);
    QAccessibleInterface *buttonElement = QAccessible::queryAccessibleInterface(button);
    // The pointers are used without further checks below, so a missing interface has to end the
    // test here.
    QVERIFY(columnElement && buttonElement && buttonElement->actionInterface());
    const QString press = QAccessibleActionInterface::pressAction();

    Calculator calculator;
    calculator.showingHistory = true;
    panel->setSidebarWidth(230);
    panel->setCalculator(calculator);
    QVERIFY(!columnElement->state().invisible);
    QVERIFY(columnElement->childCount() > 0);
    buttonElement->actionInterface()->doAction(press);
    // Shows that the press does arrive while the sidebar is open, which gives the unchanged count
    // below its meaning.
    QCOMPARE(presses, 1);

    // Folding away, still drawn at full width, and folded: out of the tree, and an element a
    // client kept from before does nothing.
    calculator.showingHistory = false;
    // A width of 230 with history off is the first moment of folding, and 0 is the end of it. The
    // flag, not the width, decides what is reachable, so both must behave alike.
    for (double width : { 230.0, 0.0 }) {
        panel->setSidebarWidth(width);
        panel->setCalculator(calculator);
        QVERIFY(columnElement->state().invisible);
        QCOMPARE(columnElement->childCount(), 0);
        buttonElement->actionInterface()->doAction(press);
        QCOMPARE(presses, 1);
    }
}

// Compares pixels at chosen points for a sidebar that is open, a tenth open and half open. For the
// two partial widths a second picture with reduced motion gives the flat block to compare against.
void TestCalculatorPanel::sidebarUnfoldIsDrawn()
{
    // Builds a new panel for each picture, so two pictures differ only in column width and motion
    // setting and nothing is carried over from an earlier one.
    auto render = [this](double width, bool reduce) {
        auto panel = appPanel();
        panel->setReduceMotion(reduce);
        panel->setSidebar(new FakeSidebar);
        Calculator calculator;
        calculator.showingHistory = true;
        panel->setCalculator(calculator);
        panel->setSidebarWidth(width);
        panel->resize(int(width) + 320, 385);
        return renderWidget(*panel);
    };
    const QColor window = Palette::light().windowBackground;
    // The card is a faint black layer, so its colour on screen depends on the window colour
    // beneath it.
    const QColor card = over(QColor::fromRgbF(0, 0, 0, 0.035f), window);
    // Unfolded: the flat card (inset 7) behind the content, sharp and unshaded.
    const QImage open = render(230, false);
    // The card spans 7 to 223 in the open column. The sample at 10 lies on the card but left of
    // the labels, which start at 20. The samples at 5 and 228 lie in the bare margins on either
    // side.
    QVERIFY2(
        colourDistance(open.pixelColor(10, 200), card) <= 1, describe(open.pixelColor(10, 200)));
    QVERIFY2(
        colourDistance(open.pixelColor(5, 200), window) <= 0, describe(open.pixelColor(5, 200)));
    QVERIFY2(colourDistance(open.pixelColor(228, 200), window) <= 0,
        describe(open.pixelColor(228, 200)));
    // At 0.1 the block is turned about its right edge: it covers less than the column and is
    // only 0.4 opaque; under reduce motion the same column shows the block flat and opaque.
    const QImage folded = render(23, false);
    const QImage flat = render(23, true);
    // At a width of 23 the block starts at −207, so pixel 12 shows the block's point 219, still
    // inside the card's right edge at 223.
    QVERIFY2(
        colourDistance(flat.pixelColor(12, 200), card) <= 1, describe(flat.pixelColor(12, 200)));
    const int foldedLevel = folded.pixelColor(12, 200).lightness();
    // A translucent card must land strictly between the two flat colours. Over white the full card
    // is about 246 and one at 0.4 about 251, so a lightness at either end would mean that it was
    // drawn opaque or not at all.
    QVERIFY2(foldedLevel > card.lightness() + 2 && foldedLevel < window.lightness(),
        describe(folded.pixelColor(12, 200)));
    QVERIFY(folded != flat);
    // Half open: the hinge side stays where the flat block would be, the far side turns away
    // (its top edge drops below the flat card's top inset of 7).
    const QImage half = render(115, false);
    const QImage halfFlat = render(115, true);
    // Pixel 105 is the block's point 220, close to the right edge about which the block turns, so
    // turning hardly changes it.
    QVERIFY(colourDistance(half.pixelColor(105, 200), halfFlat.pixelColor(105, 200)) <= 3);
    // The point (5, 8) is one pixel below the flat card's top edge. The turned card no longer
    // reaches it and the window shows through, while the flat one below still covers it.
    QVERIFY2(colourDistance(half.pixelColor(5, 8), window) <= 1, describe(half.pixelColor(5, 8)));
    QVERIFY2(
        colourDistance(halfFlat.pixelColor(5, 8), card) <= 1, describe(halfFlat.pixelColor(5, 8)));
}

// Lists what each kind of key should look like in each state, for both schemes. Fills are given as
// the translucent colours a key paints, and keyColours blends them with the window colour before
// comparing.
void TestCalculatorPanel::keyColours_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QColor>("fill");
    QTest::addColumn<QColor>("foreground");
    for (bool dark : { false, true }) {
        const Palette &p = dark ? Palette::dark() : Palette::light();
        const QColor ink = dark ? QColor(255, 255, 255) : QColor(0, 0, 0);
        // Takes the colour by value, so changing the alpha leaves the palette's own entry
        // untouched.
        auto at = [](QColor c, double a) {
            c.setAlphaF(float(a));
            return c;
        };
        const char *scheme = dark ? " dark" : " light";
        auto row = [&](const char *key, const char *state, QColor fill, QColor fg) {
            // The row name joins key, state and scheme, which keeps the light and dark rows apart
            // in the results. newRow copies the text, so the temporary string may go.
            QTest::newRow(qPrintable(QString::fromUtf8(key) + " " + state + scheme))
                << QString::fromUtf8(key) << QString::fromLatin1(state) << dark << fill << fg;
        };
        row("=", "idle", p.orange, Qt::white);
        row("=", "hovered", Palette::srgb(0.94, 0.47, 0.04), Qt::white);
        // "=" is orange already at rest, so its pressed look is a near-black grey instead, the
        // same in both schemes. The other keys listed here turn orange when pressed.
        row("=", "pressed", Palette::srgb(0.16, 0.16, 0.17), Qt::white);
        row("×", "idle", at(p.orange, 0.18), p.orange);
        row("×", "hovered", at(p.orange, 0.30), p.orange);
        row("×", "pressed", p.orange, Qt::white);
        // The ink is black in the light scheme and white in the dark one, so the same alpha
        // darkens a light window and lightens a dark one.
        row("AC", "idle", at(ink, 0.07), p.labelPrimary);
        row("AC", "hovered", at(ink, 0.13), p.labelPrimary);
        row("AC", "pressed", p.orange, Qt::white);
        row("7", "idle", at(ink, 0.07), p.labelPrimary);
        row("⌫", "pressed", p.orange, Qt::white);
    }
}

// Puts one key into a state, renders the whole panel and checks two things: a sample of the fill
// beside the label, and the pixel near the centre that comes closest to the label colour.
void TestCalculatorPanel::keyColours()
{
    QFETCH(QString, key);
    QFETCH(QString, state);
    QFETCH(bool, dark);
    QFETCH(QColor, fill);
    QFETCH(QColor, foreground);
    auto panel = appPanel();
    panel->setColorScheme(dark ? ColorScheme::Dark : ColorScheme::Light);
    CalculatorKey *button = panel->gridKey(key);
    QVERIFY(button);
    if (state == "hovered")
        hover(button, true);
    if (state == "pressed") {
        // The pointer is over a key while it is pressed, so both states are set and the pressed
        // colours have to win.
        hover(button, true);
        button->setDown(true);
    }
    const QImage image = renderWidget(*panel);
    const QColor window = (dark ? Palette::dark() : Palette::light()).windowBackground;
    // The plain skin leaves the window colour behind the keys, so a translucent fill has to be
    // blended with it to get the colour on screen.
    const QColor expectedFill = over(fill, window);
    const QRectF r = inPanel(button, panel.get());
    // Five pixels in from the left edge at mid-height is past the key's border and well clear of
    // the centred label.
    const QColor sampled = image.pixelColor(int(r.left()) + 5, int(r.center().y()));
    // Two levels leave room for rounding, in the blending here and in the painter.
    QVERIFY2(colourDistance(sampled, expectedFill) <= 2,
        QByteArray(describe(sampled) + " expected " + describe(expectedFill)).constData());
    // The label is drawn in the foreground colour: its most distinct pixel matches it.
    const QColor expectedText = over(foreground, expectedFill);
    // Larger than any possible distance, which is at most 255, so the first pixel examined
    // replaces it.
    int best = 1000;
    QColor bestColour;
    // Looks through a box of 28 by 20 pixels around the centre, which lies within the key.
    for (int y = int(r.center().y()) - 10; y < int(r.center().y()) + 10; ++y) {
        for (int x = int(r.center().x()) - 14; x < int(r.center().x()) + 14; ++x) {
            const int d = colourDistance(image.pixelColor(x, y), expectedText);
            if (d < best) {
                best = d;
                bestColour = image.pixelColor(x, y);
            }
        }
    }
    // Thin strokes are smoothed, so even their darkest pixel may fall short of the full colour.
    // The allowance of 24 covers that.
    QVERIFY2(best <= 24,
        QByteArray(describe(bestColour) + " expected " + describe(expectedText)).constData());
}

void TestCalculatorPanel::hoverBorderOnlyWhileHoveredEnabledAndNotPressed()
{
    auto panel = appPanel();
    CalculatorKey *key = panel->gridKey("7");
    const QRectF r = inPanel(key, panel.get());
    // Renders again and returns how much darker the key's edge pixel is than its inside, at
    // mid-height. About 0 means no border, and a positive number means a dark one.
    auto edgeStep = [&] {
        const QImage image = renderWidget(*panel);
        const int y = int(r.center().y());
        return image.pixelColor(int(r.left()) + 5, y).lightness()
            - image.pixelColor(int(r.left()), y).lightness();
    };
    QVERIFY(qAbs(edgeStep()) <= 1);
    hover(key, true);
    QVERIFY(key->showsHoverBorder());
    // Primary at 0.07 over 0.7 of the edge pixel: about 10 levels darker than inside.
    QVERIFY2(edgeStep() >= 6, qPrintable(QString::number(edgeStep())));
    // The key is still hovered here, so it is the press that takes the border away.
    key->setDown(true);
    QVERIFY(!key->showsHoverBorder());
    QVERIFY(qAbs(edgeStep()) <= 1);
    key->setDown(false);
    hover(key, false);
    QVERIFY(!key->showsHoverBorder());
    key->hide();
    key->show();
    QVERIFY(!key->isHovering());
}

// Checks both modes: a disabled key in the app sends no text, and one in the widget hands over no
// intent.
void TestCalculatorPanel::disabledKeysNeverAct()
{
    QStringList sent;
    auto panel = appPanel();
    panel->setAction([&](const QString &key) { sent << key; });
    panel->show();
    QWidget *host = panel->calculatorFace();
    CalculatorKey *small = panel->keyButton("上一页", true, host);
    small->move(0, 0);
    small->show();
    small->setEnabled(false);
    hover(small, true);
    QVERIFY(!small->appearance().hovered);
    QVERIFY(!small->showsHoverBorder());
    QTest::mouseClick(small, Qt::LeftButton, {}, small->rect().center());
    // click() is the route from code rather than from the mouse, and it has to be ignored as well.
    small->click();
    QCOMPARE(sent, QStringList());
    // The same click on the same key now gets through, which shows that the silence before came
    // from the key being disabled and not from a missed position.
    small->setEnabled(true);
    QTest::mouseClick(small, Qt::LeftButton, {}, small->rect().center());
    QCOMPARE(sent, QStringList({ "上一页" }));

    // Declared before the panel that keeps a pointer to it, so it is destroyed after the panel.
    RecordingPerformer performer;
    CalculatorPanel widget(CalculatorPanel::Mode::Widget);
    widget.setIntentPerformer(&performer);
    widget.resize(320, 345);
    widget.show();
    CalculatorKey *clear = widget.keyButton("清空记录", true, &widget);
    clear->show();
    clear->setEnabled(false);
    QTest::mouseClick(clear, Qt::LeftButton, {}, clear->rect().center());
    QVERIFY(performer.intents.isEmpty());
    // A widget key normally stays on after a tap until the panel is redrawn. A refused tap must
    // not leave it looking pressed.
    QVERIFY(!clear->isOn());
}

void TestCalculatorPanel::smallKeys()
{
    CalculatorPanel panel(CalculatorPanel::Mode::Widget);
    CalculatorKey *previous = panel.keyButton("上一页", true, &panel);
    const QSizeF content = CalculatorKey::labelSize("上一页", true);
    // The small key adds 9 points at each side of its label and 5 above and below. The fractional
    // label size is rounded up so that the label is never cut.
    QCOMPARE(
        previous->sizeHint(), QSize(qCeil(content.width()) + 18, qCeil(content.height()) + 10));
    QCOMPARE(previous->appearance().cornerRadius(), 7.0);
    QCOMPARE(CalculatorKey::labelSymbol("上一页"), QStringLiteral("chevron.left"));
    QCOMPARE(CalculatorKey::labelSymbol("过程上一页"), QStringLiteral("chevron.left"));
    QCOMPARE(CalculatorKey::labelSymbol("返回记录"), QStringLiteral("chevron.left"));
    QCOMPARE(CalculatorKey::labelSymbol("过程下一页"), QStringLiteral("chevron.right"));
    QCOMPARE(CalculatorKey::labelSymbol("下一页"), QStringLiteral("chevron.right"));
    QCOMPARE(CalculatorKey::labelSymbol("清空记录"), QStringLiteral("trash"));
    QCOMPARE(CalculatorKey::labelSymbol("撤销清空"), QStringLiteral("arrow.uturn.backward"));
    // A key without a symbol gives an empty name, and its own text is the label.
    QCOMPARE(CalculatorKey::labelSymbol("⌫"), QString());
    // The flip key is the 15 × 13 card icon with the small padding: exactly the header's 23.
    QCOMPARE(panel.calculatorFace()->flipKey()->sizeHint(), QSize(33, 23));
    // "清空记录" shows no background until pressed.
    CalculatorKeyAppearance clear { "清空记录", true, false, false };
    QCOMPARE(clear.fill(Palette::light()).alpha(), 0);
    clear.active = true;
    // The pressed fill is the full palette orange, although the same key had an alpha of 0 a
    // moment ago.
    QCOMPARE(clear.fill(Palette::light()), Palette::light().orange);
}

void TestCalculatorPanel::accessibleNames()
{
    CalculatorPanel panel(CalculatorPanel::Mode::Widget);
    QCOMPARE(panel.gridKey("⌫")->accessibleName(), QStringLiteral("退格"));
    QCOMPARE(panel.gridKey("7")->accessibleName(), QStringLiteral("7"));
    CalculatorKey *flip = panel.calculatorFace()->flipKey();
    // The name says what a press will do, so it has to change with the face that is showing.
    QCOMPARE(flip->accessibleName(), QStringLiteral("查看计算记录"));
    Calculator calculator;
    calculator.showingHistory = true;
    panel.setCalculator(calculator);
    QCOMPARE(flip->accessibleName(), QStringLiteral("返回计算器"));
    QCOMPARE(panel.caption()->accessibleName(), QString());
    // Empty, it takes no focus: the first Tab stop is never read as a bare "label".
    QCOMPARE(panel.caption()->focusPolicy(), Qt::NoFocus);
    // A formula gives the caption a name and, with it, a place in the Tab order.
    panel.setCalculator(pressed({ "2", "+" }));
    QCOMPARE(panel.caption()->accessibleName(), QStringLiteral("2 +"));
    QVERIFY(panel.caption()->focusPolicy() & Qt::TabFocus);
}

// The skin background is decoration, so it must be marked invisible and have no children for a
// screen reader. A real key is checked beside it, to show that the hiding does not reach the
// controls.
void TestCalculatorPanel::decorationsStayOutOfAccessibility()
{
    CalculatorSkinBackground background(QStringLiteral("warm"));
    QAccessibleInterface *element = QAccessible::queryAccessibleInterface(&background);
    QVERIFY(element);
    QVERIFY(element->state().invisible);
    QCOMPARE(element->childCount(), 0);
    auto panel = appPanel();
    QAccessibleInterface *key = QAccessible::queryAccessibleInterface(panel->gridKey("⌫"));
    QCOMPARE(key->text(QAccessible::Name), QStringLiteral("退格"));
    QVERIFY(!key->state().invisible);
    QCOMPARE(key->role(), QAccessible::Button);
    // In the widget the display's row is exactly its control: nothing reaches into the header.
    CalculatorPanel widget(CalculatorPanel::Mode::Widget);
    widget.resize(320, 345);
    widget.show();
    // The widget's face has no outer margin, so the row starts after the header of 23 and the gap
    // of 8, at 31.
    QCOMPARE(widget.resultDisplay()->geometry(), QRect(0, 31, 320, 48));
    QVERIFY(!widget.resultDisplay()->geometry().intersects(
        widget.calculatorFace()->flipKey()->geometry()));
}

void TestCalculatorPanel::panelClassesGetTheirElements()
{
    // Every class of control the panel hands the screen reader gets the panel's own element,
    // which presses at once (the toolkit's animates a click for a tenth of a second), and the
    // caption its line of text: whatever the classes are called.
    CalculatorPanel panel(CalculatorPanel::Mode::Widget);
    CalculationRecord record;
    record.formula = QStringLiteral("1 + 1");
    record.result = QStringLiteral("2");
    auto *extra = new QWidget(&panel);
    // Both keys made by the panel and free-standing buttons go through the same check. The latter
    // belong to the extra widget, which the panel owns and deletes.
    const QList<QAbstractButton *> controls { panel.gridKey("7"), panel.resultDisplay(),
        new NativePlainButton(extra), new HistoryRecordButton(record, &panel, extra),
        new HistoryRecordDetailsButton(record, &panel, extra) };
    extra->show();
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    for (QAbstractButton *control : controls) {
        QSignalSpy clicked(control, &QAbstractButton::clicked);
        QAccessibleInterface *element = QAccessible::queryAccessibleInterface(control);
        QVERIFY2(element && element->actionInterface(), control->metaObject()->className());
        element->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        // Counted directly after the press, with no event processing in between, so a click
        // delivered later by a timer would not be seen and the check would fail. The class name
        // tells which control it was.
        QVERIFY2(clicked.size() == 1, control->metaObject()->className());
    }
    QAccessibleInterface *caption = QAccessible::queryAccessibleInterface(panel.caption());
    QCOMPARE(caption->role(), QAccessible::StaticText);
    QVERIFY(caption->state().readOnly);
}

// Compares two orders with one expected list: the accessibility children of the face and the Tab
// chain. Each should go through caption, display and then the keys row by row.
void TestCalculatorPanel::faceReadsTopToBottom()
{
    auto panel = appPanel();
    // Needed because an empty caption has no name and takes no focus, so the walk could not begin
    // with it.
    panel->setCalculator(pressed({ "2", "+" }));
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(panel->calculatorFace());
    QStringList names;
    for (int i = 0; i < face->childCount(); ++i)
        names << face->child(i)->text(QAccessible::Name);
    // After "2 +" the display still shows 2, as the second number has not been started.
    QStringList expected { "2 +", "计算结果：2" };
    for (const auto &row : CalculatorPanel::keys()) {
        for (const QString &key : row)
            expected << panel->accessibleKeyName(key);
    }
    QCOMPARE(names, expected);
    QCOMPARE(face->child(0)->role(), QAccessible::StaticText);
    // Tab takes the same way.
    QWidget *at = panel->caption();
    // Starts at 1 because the walk begins on the caption, which is entry 0.
    for (qsizetype i = 1; i < expected.size(); ++i) {
        // This chain also contains widgets that Tab would skip, so an extra widget between two
        // controls would break the comparison.
        at = at->nextInFocusChain();
        QCOMPARE(at->accessibleName(), expected[i]);
    }
}

void TestCalculatorPanel::keysTakeFocusByTabAndPress_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("space") << int(Qt::Key_Space);
    QTest::newRow("return") << int(Qt::Key_Return);
    QTest::newRow("enter") << int(Qt::Key_Enter);
}

void TestCalculatorPanel::keysTakeFocusByTabAndPress()
{
    QFETCH(int, key);
    QStringList sent;
    auto panel = appPanel();
    panel->setAction([&](const QString &text) { sent << text; });
    // A widget has keyboard focus only in an active window, so without this wait the focus check
    // could fail at random.
    QVERIFY(QTest::qWaitForWindowActive(panel.get()));
    CalculatorKey *seven = panel->gridKey("7");
    QCOMPARE(seven->focusPolicy(), Qt::TabFocus);
    // Rendered before the focus arrives, for the comparison that shows that no focus ring is
    // drawn.
    const QImage before = renderWidget(*panel);
    seven->setFocus(Qt::TabFocusReason);
    QVERIFY(seven->hasFocus());
    // Nothing is drawn for the focus.
    QCOMPARE(renderWidget(*panel), before);
    QTest::keyClick(seven, Qt::Key(key));
    // Each of the three keyboard keys must send the text once, and not again on its release.
    QCOMPARE(sent, QStringList { "7" });
    // A click never moves the focus.
    CalculatorKey *eight = panel->gridKey("8");
    QTest::mouseClick(
        eight, Qt::LeftButton, {}, eight->exactRect().center().toPoint() - eight->pos());
    // The keys accept focus from Tab but not from a click, so it stays on "7" after "8" is
    // pressed.
    QVERIFY(seven->hasFocus());
}

// Clicks each grid key and then the display with the mouse, and compares the texts sent with the
// order of the clicks. This would reveal a key that sends the wrong text, sends twice or stays
// silent.
void TestCalculatorPanel::appControlsSendKeyTexts()
{
    QStringList sent;
    auto panel = appPanel();
    panel->setAction([&](const QString &key) { sent << key; });
    panel->show();
    QStringList expected;
    for (const auto &row : CalculatorPanel::keys()) {
        for (const QString &key : row) {
            CalculatorKey *button = panel->gridKey(key);
            // exactRect is relative to the key's parent, while a click position is relative to the
            // key, so the key's position is subtracted.
            QTest::mouseClick(
                button, Qt::LeftButton, {}, button->exactRect().center().toPoint() - button->pos());
            expected << key;
        }
    }
    ResultDisplay *display = panel->resultDisplay();
    // rowRect is already relative to the display, so its centre can be used as it is.
    QTest::mouseClick(display, Qt::LeftButton, {}, display->rowRect().center().toPoint());
    expected << QStringLiteral("复制");
    QCOMPARE(sent, expected);
    // Keys carry no intents in the app, and the panel leaves its calculator alone.
    QCOMPARE(panel->gridKey("=")->intent(), std::nullopt);
    // The panel reports the keys and computes nothing. A new state has to come from outside
    // through setCalculator.
    QCOMPARE(panel->calculator(), Calculator());
}

void TestCalculatorPanel::releasedKeyIsDrawnWithWhatItBrings_data()
{
    QTest::addColumn<QString>("key");
    QTest::newRow("digit") << QStringLiteral("7");
    QTest::newRow("operator") << QStringLiteral("+");
    QTest::newRow("equals") << QStringLiteral("=");
}

void TestCalculatorPanel::releasedKeyIsDrawnWithWhatItBrings()
{
    // The key coming up must not be drawn before its action has run: the key and the display
    // it changes belong to one frame.
    QFETCH(QString, key);
    // Fails loudly on a Qt whose release path nobody has checked.
    QVERIFY(CalculatorKey::holdsReleaseRepaint());
    auto panel = appPanel();
    CalculatorKey *button = panel->gridKey(key);
    int paints = 0;
    EventCounter counter(QEvent::Paint, [&] { ++paints; });
    button->installEventFilter(&counter);
    // No paint count can be −1, so the comparison below also fails if the action never ran.
    int paintsAtAction = -1;
    // Notes how many paints the key had received at the moment its action ran.
    panel->setAction([&](const QString &) { paintsAtAction = paints; });
    panel->show();
    QVERIFY(QTest::qWaitForWindowExposed(panel.get()));
    // The first paint may come some time after the window appears. Waiting for it keeps it out of
    // the counts that follow.
    QTRY_VERIFY_WITH_TIMEOUT(paints > 0, 10000);
    const QPoint at = button->exactRect().center().toPoint() - button->pos();
    QTest::mousePress(button, Qt::LeftButton, {}, at);
    QVERIFY(button->isDown());
    // Taken between press and release, so later paints belong to the release.
    const int pressed = paints;
    QVERIFY(pressed > 0);
    QTest::mouseRelease(button, Qt::LeftButton, {}, at);
    // Equal counts mean that the key was not painted between the press and its action. A direct
    // repaint on release would make the second number larger.
    QCOMPARE(paintsAtAction, pressed);
    QVERIFY(!button->isDown());
    // If the key were left with updates switched off, it would stay drawn as pressed and the wait
    // below would time out.
    QVERIFY(button->updatesEnabled());
    // And it does come up, in the next frame.
    QTRY_VERIFY_WITH_TIMEOUT(paints > pressed, 10000);
}

// Follows widget keys from press to redraw. In this mode a control hands an intent to the
// performer instead of calling the action, and it keeps its pressed look until setCalculator
// delivers the next state.
void TestCalculatorPanel::widgetControlsCarryIntents()
{
    RecordingPerformer performer;
    int actions = 0;
    CalculatorPanel panel(CalculatorPanel::Mode::Widget);
    // Set although the widget must not use it. The count is still expected to be 0 after all the
    // clicks.
    panel.setAction([&](const QString &) { ++actions; });
    panel.setIntentPerformer(&performer);
    panel.setColorScheme(ColorScheme::Light);
    panel.resize(320, 345);
    panel.show();
    for (const auto &row : CalculatorPanel::keys()) {
        for (const QString &key : row)
            QCOMPARE(panel.gridKey(key)->intent(), std::optional(AppIntent(CalculateIntent(key))));
    }
    CalculatorKey *flip = panel.calculatorFace()->flipKey();
    QCOMPARE(flip->intent(), std::optional(AppIntent(CalculateIntent("翻转"))));

    panel.setCalculator(pressed({ "1", "2", ".", "5" }));
    // The display's intent carries the number being shown, so it has to be renewed whenever the
    // calculator changes.
    QCOMPARE(panel.resultDisplay()->intent(), std::optional(AppIntent(CopyResultIntent("12.5"))));

    CalculatorKey *equals = panel.gridKey("=");
    const QPoint centre = equals->exactRect().center().toPoint() - equals->pos();
    // Held: pressed from the press on, the intent not yet performed.
    QTest::mousePress(equals, Qt::LeftButton, {}, centre);
    QVERIFY(equals->appearance().active);
    // A long hold must neither end the pressed look nor perform the intent. The finger, not the
    // time, decides here.
    m_clock->advance(1000);
    QVERIFY(equals->appearance().active);
    QVERIFY(performer.intents.isEmpty());
    QTest::mouseRelease(equals, Qt::LeftButton, {}, centre);
    QCOMPARE(performer.intents.size(), 1);
    QCOMPARE(performer.intents.last(), AppIntent(CalculateIntent("=")));
    // Momentary: on (pressed look) until the host redraws the panel.
    QVERIFY(equals->isOn());
    QVERIFY(equals->appearance().active);
    QVERIFY(!equals->appearance().hovered);
    // Stands for the host's redraw. A whole second has passed since the press, so no minimum time
    // is left over and the pressed look ends at once.
    panel.setCalculator(pressed({ "9" }));
    QVERIFY(!equals->isOn());
    QVERIFY(!equals->appearance().active);

    // A tap redrawn at once still shows its press for a while.
    QTest::mouseClick(equals, Qt::LeftButton, {}, centre);
    panel.setCalculator(pressed({ "9" }));
    // The key is no longer on, yet it still looks pressed. The two are separate: the redraw ends
    // the first, and a timer ends the second.
    QVERIFY(!equals->isOn());
    QVERIFY(equals->appearance().active);
    // Checks the exact limit: one millisecond before it the key still looks pressed, and on
    // reaching it the look is gone.
    m_clock->advance(CalculatorKey::minimumPressedMs - 1);
    QVERIFY(equals->appearance().active);
    m_clock->advance(1);
    QVERIFY(!equals->appearance().active);

    ResultDisplay *display = panel.resultDisplay();
    QTest::mouseClick(display, Qt::LeftButton, {}, display->rowRect().center().toPoint());
    QCOMPARE(performer.intents.last(), AppIntent(CopyResultIntent("9")));
    QCOMPARE(actions, 0);
    // No hover looks in the widget.
    hover(panel.gridKey("7"), true);
    QVERIFY(!panel.gridKey("7")->appearance().hovered);
    QVERIFY(!panel.gridKey("7")->showsHoverBorder());
    // The clicks since the last setCalculator must not have changed the state the panel holds.
    QCOMPARE(panel.calculator(), pressed({ "9" }));
}

void TestCalculatorPanel::captionHighlightRule_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<QString>>("active");
    QTest::addColumn<int>("highlighted");
    QTest::newRow("last of two +") << "(2 + 3) + 4 =" << std::optional<QString>("+") << 3;
    QTest::newRow("only ×") << "(2 + 3) × 4 =" << std::optional<QString>("×") << 3;
    QTest::newRow("no matching operator") << "5 ×" << std::optional<QString>("−") << -1;
    QTest::newRow("no active symbol") << "5 ×" << std::optional<QString>() << -1;
    QTest::newRow("text is not an operator") << "12 + 4" << std::optional<QString>("12") << -1;
}

// Checks the rule twice: in the items that layout returns and in the pixels of a real caption. The
// first finds a wrong choice of token, the second a highlight that is chosen but not drawn.
void TestCalculatorPanel::captionHighlightRule()
{
    QFETCH(QString, text);
    QFETCH(std::optional<QString>, active);
    QFETCH(int, highlighted);
    const auto items = FormulaCaption::layout(text, active, QSizeF(280, 23));
    // −1 stands for no highlight, just as in the table. The count is kept because the index alone
    // would hide a second highlighted item.
    int found = -1;
    int count = 0;
    for (int i = 0; i < items.size(); ++i) {
        if (items[i].highlighted) {
            found = i;
            ++count;
        }
    }
    QCOMPARE(found, highlighted);
    QVERIFY(count <= 1);
    for (const auto &item : items) {
        // Operators get a box of fixed size whatever their glyph, while the width of a number
        // depends on its text.
        if (item.token.operation)
            QCOMPARE(item.rect.size(), QSizeF(16, 16));
    }
    // Drawn: the highlighted box (black at 0.1) darkens the pixels around its glyph.
    FormulaCaption caption;
    caption.setText(text);
    caption.setActiveSymbol(active);
    caption.resize(280, 23);
    QImage image(caption.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    caption.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    for (int i = 0; i < items.size(); ++i) {
        if (!items[i].token.operation)
            continue;
        // Three pixels in from the box's corner is inside the highlight but away from the glyph in
        // the middle, so the sample sees the box and not the ink.
        const QColor corner = image.pixelColor((items[i].rect.topLeft() + QPointF(3, 3)).toPoint());
        // Black at 0.1 over white gives 255 × 0.9, about 230. An operator without highlight has no
        // box, so its corner must stay pure white.
        if (i == highlighted)
            QVERIFY2(qAbs(corner.lightness() - 230) <= 3, describe(corner));
        else
            QCOMPARE(corner.lightness(), 255);
    }
}

void TestCalculatorPanel::captionKeepsItsEnd()
{
    const QString text = "((((((((1 + 2) × 3) − 4) ÷ 5) + 6) × 7) − 8) ÷ 9) + 10 =";
    // 180 points are too few for this formula, so part of it has to fall outside.
    const auto items = FormulaCaption::layout(text, QStringLiteral("+"), QSizeF(180, 23));
    QVERIFY(items.size() > 10);
    // The end stays at the right edge and the beginning runs out past the left one, so what was
    // typed last remains readable.
    QVERIFY(qAbs(items.last().rect.right() - 180) < 1e-9);
    QVERIFY(items.first().rect.left() < 0);
    // Neighbours sit 4 points apart, vertically centred.
    for (int i = 1; i < items.size(); ++i)
        QVERIFY(qAbs(items[i].rect.left() - items[i - 1].rect.right() - 4) < 1e-9);
    // Half of the height of 23.
    QVERIFY(qAbs(items.last().rect.center().y() - 11.5) < 1e-9);
    QCOMPARE(FormulaCaption::font().pixelSize(), 11);
    QCOMPARE(FormulaCaption::font().weight(), QFont::Medium);
    QVERIFY(FormulaCaption::font().families().contains("Noto Sans CJK SC"));
}

void TestCalculatorPanel::freshCaptionIsEmpty()
{
    auto panel = appPanel();
    QCOMPARE(panel->caption()->text(), QString());
    QVERIFY(panel->caption()->items().isEmpty());
    panel->setCalculator(pressed({ "2", "+" }));
    // The symbol is set apart from the calculator: "2 +" alone would not tell the caption to
    // highlight anything.
    panel->setActiveSymbol(QStringLiteral("+"));
    const auto items = panel->caption()->items();
    QCOMPARE(items.size(), 2);
    QCOMPARE(items[0].token.text, QStringLiteral("2"));
    QVERIFY(items[1].token.operation);
    QVERIFY(items[1].highlighted);
    // Clearing the symbol takes the highlight away but keeps the items, so the formula itself
    // stays in place.
    panel->setActiveSymbol(std::nullopt);
    QVERIFY(!panel->caption()->items()[1].highlighted);
}

void TestCalculatorPanel::fontsArePreparedOnlyWhileTheStartWaits_data()
{
    QTest::addColumn<int>("waits");
    QTest::addColumn<int>("asked");
    // Asked before each of the face's three fonts, and no font is loaded once the answer is no.
    QTest::newRow("ready at once") << 0 << 1;
    QTest::newRow("ready after one font") << 1 << 2;
    QTest::newRow("ready after two fonts") << 2 << 3;
    QTest::newRow("waiting throughout") << 10 << 3;
}

void TestCalculatorPanel::fontsArePreparedOnlyWhileTheStartWaits()
{
    QFETCH(int, waits);
    QFETCH(int, asked);
    int askedSoFar = 0;
    // The callback says yes for the first calls, as many as the row gives, and then no. With 1 it
    // answers yes and no, so it is asked twice. With 10 it never says no, and the three fonts end
    // the loop after three questions.
    CalculatorPanel::prepareFonts([&] { return askedSoFar++ < waits; });
    QCOMPARE(askedSoFar, asked);
}

// Checks the scale as a number first and then measures the ink of a plain "0" in a rendered panel,
// which covers size, alignment and vertical position.
void TestCalculatorPanel::displayScalesDownButNotBelowMinimum()
{
    QCOMPARE(ResultDisplay::font().pixelSize(), 38);
    QCOMPARE(ResultDisplay::font().weight(), QFont::Light);
    QCOMPARE(ResultDisplay::textScale("0", 280), 1.0);
    const QString thirty = QString(30, QLatin1Char('8'));
    const double scale = ResultDisplay::textScale(thirty, 280);
    // Thirty digits are too wide at full size, so the text shrinks, but not below the floor of
    // 0.35.
    QVERIFY(scale < 1);
    QVERIFY(scale >= 0.35);
    // Two hundred digits would need a much smaller scale. The floor holds although the text does
    // not fit.
    QCOMPARE(ResultDisplay::textScale(QString(200, QLatin1Char('8')), 280), 0.35);
    // Right-aligned: the rightmost ink of "0" is close to the row's right edge.
    auto panel = appPanel();
    const QImage image = renderWidget(*panel);
    // Collects the bounds of the dark pixels. If nothing were drawn, the starting values would
    // remain and the checks below would fail.
    int rightmost = -1;
    int topmost = 1000, bottommost = -1;
    for (int y = 51; y < 99; ++y) {
        // Goes on past the row's right edge at 300, so that ink running into the margin is
        // noticed.
        for (int x = 20; x < 320; ++x) {
            if (image.pixelColor(x, y).lightness() < 150) {
                rightmost = qMax(rightmost, x);
                topmost = qMin(topmost, y);
                bottommost = qMax(bottommost, y);
            }
        }
    }
    QVERIFY2(rightmost > 290 && rightmost < 300, qPrintable(QString::number(rightmost)));
    // A 38-point digit stands about 27 points tall, centred in the 48-point row.
    QVERIFY2(bottommost - topmost > 20, qPrintable(QString::number(bottommost - topmost)));
    // The row covers 51 to 99, so its middle is at 75.
    QVERIFY(qAbs((topmost + bottommost) / 2.0 - 75) < 4);
}

void TestCalculatorPanel::displayTexts()
{
    auto panel = appPanel();
    panel->setCalculator(pressed({ "1", "2", ".", "5" }));
    ResultDisplay *display = panel->resultDisplay();
    // The name holds the value and changes with it, while the hint about copying is a fixed
    // description.
    QCOMPARE(display->accessibleName(), QStringLiteral("计算结果：12.5"));
    QCOMPARE(display->accessibleDescription(), QStringLiteral("点击复制结果"));
    QCOMPARE(display->toolTip(), QStringLiteral("点击复制结果"));
    QCOMPARE(display->displayText(), QStringLiteral("12.5"));
}

void TestCalculatorPanel::feedbackProgressFollowsTheClock()
{
    auto panel = appPanel();
    panel->show();
    // 1 means finished, and it is also the resting value before any feedback has played.
    QCOMPARE(panel->feedbackProgress(), 1.0);
    panel->setCopiedFeedback(true);
    panel->setFeedbackToken(1);
    // The new token starts the feedback, and it stands at 0 until the clock moves.
    QCOMPARE(panel->feedbackProgress(), 0.0);
    m_clock->advance(105);
    // 105 of 420 milliseconds is a quarter of the time but already 0.378 of the way, because the
    // curve starts fast and slows towards the end. At half the time it has reached 0.685.
    QVERIFY2(qAbs(panel->feedbackProgress() - 0.378138) < 1e-4,
        qPrintable(QString::number(panel->feedbackProgress())));
    m_clock->advance(105);
    QVERIFY(qAbs(panel->feedbackProgress() - 0.684643) < 1e-4);
    // A second change restarts from 0.
    panel->setFeedbackToken(2);
    QCOMPARE(panel->feedbackProgress(), 0.0);
    m_clock->advance(420);
    QCOMPARE(panel->feedbackProgress(), 1.0);
    // The animation must stop itself at the end, or it would go on asking for frames with nothing
    // left to draw.
    QVERIFY(!panel->resultDisplay()->findChild<PanelAnimation *>()->isRunning());
    // The same token again is no change.
    panel->setFeedbackToken(2);
    QCOMPARE(panel->feedbackProgress(), 1.0);
}

void TestCalculatorPanel::feedbackIsOffWhenItShouldBe_data()
{
    QTest::addColumn<QString>("why");
    QTest::newRow("artFeedback off") << "art";
    QTest::newRow("reduce motion") << "reduce";
    QTest::newRow("widget") << "widget";
    QTest::newRow("not yet shown") << "hidden";
}

// For each reason not to play, a new token must leave the progress at its resting value of 1 and
// the picture unchanged to the pixel.
void TestCalculatorPanel::feedbackIsOffWhenItShouldBe()
{
    QFETCH(QString, why);
    CalculatorPanel panel(
        why == "widget" ? CalculatorPanel::Mode::Widget : CalculatorPanel::Mode::App);
    panel.setColorScheme(ColorScheme::Light);
    panel.setSkin(QStringLiteral("plain"));
    panel.resize(320, 385);
    // Stored before the token changes. init removes the value again ahead of the next row.
    if (why == "art")
        platform::Defaults::standard().setBool(artFeedback, false);
    panel.setReduceMotion(why == "reduce");
    // Rendering also works on a panel that was never shown, so this row can compare pictures like
    // the others.
    if (why != "hidden")
        panel.show();
    const QImage before = renderWidget(panel);
    panel.setFeedbackToken(7);
    QCOMPARE(panel.feedbackProgress(), 1.0);
    QCOMPARE(renderWidget(panel), before);
}

void TestCalculatorPanel::feedbackDrawsBurstAndCheck()
{
    auto panel = appPanel();
    panel->show();
    // The picture at rest, used to show what the feedback adds and, at the end, that nothing of it
    // remains.
    const QImage rest = renderWidget(*panel);
    const QColor orange = Palette::light().orange;
    // The row is (20, 51) 280 × 48: the burst centre is 17 left of its right edge, mid-height.
    const QPoint dot(20 + 280 - 17 + 7, 51 + 24);
    // The copied flag is set before the token, because the change of token is what starts the
    // feedback and the flag tells which kind it is.
    panel->setCopiedFeedback(false);
    panel->setFeedbackToken(1);
    QImage image = renderWidget(*panel);
    // The red and blue of a grey pixel are nearly equal, so a lead of 60 in red means orange ink
    // at this point.
    QVERIFY2(image.pixelColor(dot).red() > image.pixelColor(dot).blue() + 60,
        describe(image.pixelColor(dot)));
    // "=" brings no check mark: above the row nothing changed.
    QCOMPARE(image.copy(280, 30, 40, 21), rest.copy(280, 30, 40, 21));
    panel->setCopiedFeedback(true);
    panel->setFeedbackToken(2);
    image = renderWidget(*panel);
    // The check mark sits 4 left of the right edge, 3 below the top of the row.
    bool orangeFound = false;
    // Searches a small area around the expected place instead of one pixel, because the check mark
    // is a thin, smoothed shape. The search ends at the first match.
    for (int y = 48; y < 60 && !orangeFound; ++y)
        for (int x = 290; x < 302 && !orangeFound; ++x)
            orangeFound = colourDistance(image.pixelColor(x, y), orange) < 40;
    QVERIFY(orangeFound);
    m_clock->advance(420);
    // After the full 420 milliseconds the picture has to be exactly the one from before.
    QCOMPARE(renderWidget(*panel), rest);
}

// Follows the turn to the about face and back on the manual clock, looking at the effects that the
// transition places on the two faces. The turn lasts 180 milliseconds. The about face comes in
// from −90 degrees and the calculator face from +90, so the two directions mirror each other.
void TestCalculatorPanel::faceTurnInApp()
{
    auto panel = appPanel();
    auto *about = new QLabel(QStringLiteral("珠格"));
    panel->setAboutFace(about);
    panel->show();
    QVERIFY(about->isHidden());
    panel->setShowingAbout(true);
    auto *transition = panel->findChild<FaceTransition *>();
    QVERIFY(transition->isRunning());
    QCOMPARE(transition->entering(), about);
    auto *turn = qobject_cast<CardTurnEffect *>(about->graphicsEffect());
    QVERIFY(turn);
    // The entering face starts edge-on and fully transparent, so nothing jumps into view in the
    // first frame.
    QCOMPARE(turn->angle(), -90.0);
    QCOMPARE(turn->opacity(), 0.0);
    m_clock->advance(96);
    // Ease-in-out at 96/180 of the way; the leaving face fades without turning.
    const double t = TimingCurve::easeInOut().valueAt(96.0 / 180);
    QVERIFY2(
        qAbs(turn->angle() - -90 * (1 - t)) < 1e-6, qPrintable(QString::number(turn->angle())));
    auto *leaving = qobject_cast<CardTurnEffect *>(panel->calculatorFace()->graphicsEffect());
    QVERIFY(leaving);
    QCOMPARE(leaving->angle(), 0.0);
    // The leaving face loses exactly as much opacity as the entering one has gained.
    QVERIFY(qAbs(leaving->opacity() - (1 - t)) < 1e-6);
    // 96 + 100 = 196 milliseconds, which is past the end of the turn.
    m_clock->advance(100);
    QVERIFY(!transition->isRunning());
    QVERIFY(about->isVisible());
    QVERIFY(panel->calculatorFace()->isHidden());
    // The effect is removed at the end, so the face at rest is painted directly and not through a
    // transformation.
    QVERIFY(!about->graphicsEffect());
    // The face fills the panel inside its margins of 20: 320 − 40 = 280 by 385 − 40 = 345.
    QCOMPARE(about->geometry(), QRect(20, 20, 280, 345));
    // Back: the calculator face turns in from +90.
    panel->setShowingAbout(false);
    turn = qobject_cast<CardTurnEffect *>(panel->calculatorFace()->graphicsEffect());
    QVERIFY(turn);
    QCOMPARE(turn->angle(), 90.0);
    m_clock->advance(200);
    QVERIFY(panel->calculatorFace()->isVisible());
    QVERIFY(about->isHidden());
}

void TestCalculatorPanel::widgetFacesChangeWithoutAnimation()
{
    CalculatorPanel panel(CalculatorPanel::Mode::Widget);
    auto *history = new QLabel(QStringLiteral("计算记录"));
    panel.setHistoryFace(history);
    panel.resize(320, 345);
    panel.show();
    panel.setShowingAbout(true);
    // The request for the about face has no effect in the widget, which goes on showing the
    // calculator.
    QVERIFY(panel.calculatorFace()->isVisible());
    Calculator calculator;
    calculator.showingHistory = true;
    panel.setCalculator(calculator);
    // No time has passed on the clock, so the change must have happened at once inside
    // setCalculator.
    QVERIFY(history->isVisible());
    QVERIFY(panel.calculatorFace()->isHidden());
    QVERIFY(!history->graphicsEffect());
    QVERIFY(!panel.findChild<FaceTransition *>()->isRunning());
    QVERIFY(panel.sidebar() == nullptr);
}

// Writes pictures for people to look at. The checks cover only that each file could be saved, not
// what it shows.
void TestCalculatorPanel::screenshots()
{
    const QString dir = screenshotDir();
    auto save = [&](QWidget &widget, const QString &name) {
        // A failure here leaves the lambda but not the test. The test is still reported as failed,
        // and the remaining pictures are written all the same.
        QVERIFY(renderWidget(widget).save(dir + "/" + name + ".png"));
    };
    for (bool dark : { false, true }) {
        const QString scheme = dark ? "dark" : "light";
        // Three skins in two schemes give six idle pictures, and each file name holds both, so
        // none overwrites another.
        for (const char *skin : { "plain", "warm", "cool" }) {
            auto panel = appPanel();
            panel->setColorScheme(dark ? ColorScheme::Dark : ColorScheme::Light);
            panel->setSkin(QString::fromLatin1(skin));
            panel->setCalculator(pressed({ "2", "+", "3", "×" }));
            panel->setActiveSymbol(QStringLiteral("×"));
            save(*panel, "idle-" + scheme + "-" + skin);
        }
        auto panel = appPanel();
        panel->setColorScheme(dark ? ColorScheme::Dark : ColorScheme::Light);
        hover(panel->gridKey("7"), true);
        hover(panel->gridKey("="), true);
        hover(panel->gridKey("×"), true);
        save(*panel, "hovered-7-equals-times-" + scheme);
        // The hover is taken away again, so that the next picture shows the pressed look by
        // itself.
        hover(panel->gridKey("7"), false);
        hover(panel->gridKey("="), false);
        hover(panel->gridKey("×"), false);
        panel->gridKey("=")->setDown(true);
        panel->gridKey("AC")->setDown(true);
        panel->gridKey("×")->setDown(true);
        save(*panel, "pressed-equals-ac-times-" + scheme);
    }
    {
        auto panel = appPanel();
        QStringList keys;
        Calculator calculator;
        // Worked from left to right, each further operator adds another pair of brackets, which
        // makes the formula too long for the caption.
        for (const char *key : { "1", "2", "+", "3", "4", "×", "5", "6", "−", "7", "8", "÷", "9",
                 "+", "1", "0", "×", "1", "1", "−", "1", "2", "=" })
            calculator.press(QString::fromUtf8(key));
        panel->setCalculator(calculator);
        panel->setActiveSymbol(QStringLiteral("−"));
        save(*panel, "long-caption");
        Calculator digits;
        for (int i = 0; i < 30; ++i)
            digits.display = QString(30, QLatin1Char('9'));
        panel->setCalculator(digits);
        save(*panel, "display-30-digits");
        panel->show();
        panel->setCopiedFeedback(true);
        panel->setFeedbackToken(1);
        // 120 of 420 milliseconds, where both the burst and the check mark are under way.
        m_clock->advance(120);
        save(*panel, "feedback-copy-at-120ms");
    }
    // Fully open, half open and a tenth open, the same three stages that sidebarUnfoldIsDrawn
    // measures.
    for (double width : { 230.0, 115.0, 23.0 }) {
        auto panel = appPanel();
        panel->setSkin(QStringLiteral("warm"));
        panel->setSidebar(new FakeSidebar);
        Calculator calculator;
        calculator.showingHistory = true;
        panel->setCalculator(calculator);
        panel->setSidebarWidth(width);
        panel->resize(int(width) + 320, 385);
        save(*panel, QStringLiteral("sidebar-%1").arg(int(width)));
    }
    {
        auto panel = appPanel();
        panel->setAboutFace(new QLabel(QStringLiteral("about face stand-in")));
        panel->show();
        panel->setShowingAbout(true);
        // 64 of 180 milliseconds, early in the turn, while both faces are still partly visible.
        m_clock->advance(64);
        save(*panel, "about-turn-at-64ms");
    }
    for (bool dark : { false, true }) {
        CalculatorPanel widget(CalculatorPanel::Mode::Widget);
        RecordingPerformer performer;
        widget.setIntentPerformer(&performer);
        widget.setColorScheme(dark ? ColorScheme::Dark : ColorScheme::Light);
        widget.setSkin(QStringLiteral("cool"));
        widget.resize(320, 345);
        widget.setCalculator(pressed({ "4", "2", "÷" }));
        widget.show();
        CalculatorKey *seven = widget.gridKey("7");
        // No setCalculator follows this click, so the key stays on and the picture shows its
        // pressed look.
        QTest::mouseClick(
            seven, Qt::LeftButton, {}, seven->exactRect().center().toPoint() - seven->pos());
        save(widget, QString("widget-7-on-") + (dark ? "dark" : "light"));
    }
}

SCREENSHOT_TEST_MAIN(TestCalculatorPanel)
#include "tst_calculatorpanel.moc"
