// SPDX-License-Identifier: GPL-3.0-or-later
#include "AboutFace.h"
#include "AppearanceMenu.h"
#include "CalculatorAudio.h"
#include "CalculatorFace.h"
#include "CalculatorHeader.h"
#include "CalculatorPanel.h"
#include "CalculatorSession.h"
#include "Defaults.h"
#include "FormulaCaption.h"
#include "HistoryButton.h"
#include "HistoryRecordRow.h"
#include "MainView.h"
#include "ManualClock.h"
#include "MenuArrow.h"
#include "MenuCalculatorView.h"
#include "NativeCard.h"
#include "NativeHistorySidebar.h"
#include "NativePlainButton.h"
#include "NativeWorkspace.h"
#include "Palette.h"
#include "ScreenshotTestMain.h"
#include "SettingsButton.h"
#include "SettingsRail.h"
#include "TestEnvironment.h"

#include <QAccessible>
#include <QDir>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPainterPath>
#include <QTest>

#include <memory>

// Drives the two calculator views, MainView and MenuCalculatorView, against one CalculatorSession
// and checks that they follow it in widths, rail, history sidebar, appearance, accessibility and
// painting. Input goes in as clicks, key names or direct session calls; the session changes, and
// the tests then read the widgets. Time comes from a manual clock, so an animation stands still
// until a test advances it, which lets a test look at a half-open strip. init() and cleanup()
// rebuild environment, clock and session around each test function and data row, so tests do not
// share a session.
class WorkspaceTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void stripWidths_data();
    void stripWidths();
    void railClickGating();
    void cardFillsItsOutline_data();
    void cardFillsItsOutline();
    void railHiddenFromAccessibilityWhileClosed();
    void audioButtonsSwitchEachOther();
    void aboutButtonAndClosingRail();
    void statesThatAreHeard();
    void historyButtonFollowsEngine();
    void sidebarFollowsTheHistoryWhileShown();
    void tabReadsPanelThenHeaderThenRail();
    void modeButtonPerPresentation();
    void darkSwitchesWholeCardAtOnce();
    void cardRepaintsAPartAsTheWhole_data();
    void cardRepaintsAPartAsTheWhole();
    void plainCardRepaintsAPartAsTheWhole_data();
    void plainCardRepaintsAPartAsTheWhole();
    void appearanceRule_data();
    void appearanceRule();
    void menuArrow();
    void menuArrowStaysOnTheCard_data();
    void menuArrowStaysOnTheCard();
    void aboutFaceTexts();
    void aboutFaceSpacer();
    void aboutFaceBullets();
    void screenshots();

private:
    // One second of manual time, long enough for the sliding strips to reach their final width;
    // the test that looks at a half-open rail advances by multiples of 16 ms instead.
    void settle() { m_clock->advance(1000); }
    void click(QWidget *root, QWidget *target);
    QImage render(QWidget *view);
    void save(QWidget *view, const QString &name);

    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<ManualClock> m_clock;
    std::unique_ptr<CalculatorSession> m_session;
    int m_switches = 0;
};

// The order matters: the environment is set up before the settings are first asked for, and the
// clock is installed before the session is built, so whatever the session reads from the system
// clock is manual time.
void WorkspaceTest::init()
{
    m_env = std::make_unique<TestEnvironment>();
    m_clock = std::make_unique<ManualClock>();
    platform::Clock::setSystem(m_clock.get());
    // The factory hands out no player, so key sounds and speech can be switched on in a test
    // without anything being played.
    auto audio = std::make_unique<CalculatorAudio>(
        [](const QByteArray &) { return std::shared_ptr<platform::AudioPlayer>(); }, *m_clock);
    m_session = std::make_unique<CalculatorSession>(
        platform::Defaults::standard(), std::move(audio), [] { return false; });
    m_switches = 0;
}

// Takes things down in the reverse order of init(). The session goes first because its audio part
// was given the clock, and the system clock is unset before the object is freed, as setSystem()
// got a plain pointer that would otherwise dangle.
void WorkspaceTest::cleanup()
{
    m_session.reset();
    platform::Clock::setSystem(nullptr);
    m_clock.reset();
    m_env.reset();
}

// A click through the window, so that hit-testing decides who gets it.
void WorkspaceTest::click(QWidget *root, QWidget *target)
{
    // The shell keeps the window as large as the view asks at every width change.
    root->resize(root->sizeHint());
    const QPoint at = target->mapTo(root, target->rect().center());
    // windowHandle() is null until the view has a native window, so callers show the view and wait
    // for it to be exposed before clicking. The point is the target's centre in the root's
    // coordinates, so a target outside the window is missed.
    QTest::mouseClick(root->windowHandle(), Qt::LeftButton, {}, at);
}

// Paints at twice the size in points, so a 320 by 418 window gives 640 by 836 pixels. With
// DrawChildren alone the window's own background is left out, and what no child paints stays
// transparent.
QImage WorkspaceTest::render(QWidget *view)
{
    view->resize(view->sizeHint());
    QImage image(view->size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    view->render(&image, {}, {}, QWidget::DrawChildren);
    return image;
}

void WorkspaceTest::save(QWidget *view, const QString &name)
{
    const QString dir = QStringLiteral(BEADGRID_SCREENSHOT_DIR);
    QDir().mkpath(dir);
    // QVERIFY returns from this helper alone: a failed save marks the test as failed while the
    // caller goes on to the next picture.
    QVERIFY(render(view).save(dir + "/" + name + ".png"));
}

void WorkspaceTest::stripWidths_data()
{
    QTest::addColumn<bool>("history");
    QTest::addColumn<bool>("rail");
    // The closed card is 320 wide; the history adds 230 and the rail 44, so both together give
    // 594.
    QTest::addColumn<int>("width");
    QTest::newRow("closed") << false << false << 320;
    QTest::newRow("history") << true << false << 550;
    QTest::newRow("rail") << false << true << 364;
    QTest::newRow("both") << true << true << 594;
}

// The clicks go to the popover, yet the window's card is measured too: the strips belong to the
// session, so both views must end up with the same widths.
void WorkspaceTest::stripWidths()
{
    QFETCH(bool, history);
    QFETCH(bool, rail);
    QFETCH(int, width);
    MenuCalculatorView popover(*m_session, [this] { ++m_switches; });
    MainView window(*m_session, [this] { ++m_switches; });
    popover.resize(popover.sizeHint());
    popover.show();
    QVERIFY(QTest::qWaitForWindowExposed(&popover));
    if (history)
        click(&popover, popover.card()->header()->historyButton());
    if (rail)
        click(&popover, popover.card()->header()->settingsButton());
    settle();
    for (NativeCard *card : { popover.card(), window.card() }) {
        QCOMPARE(card->width(), width);
        QCOMPARE(card->workspace()->width(), width);
        QCOMPARE(card->workspace()->panel()->width(), width - (rail ? 44 : 0));
        QCOMPARE(card->workspace()->railColumn()->width(), rail ? 44 : 0);
    }
    QCOMPARE(popover.sizeHint(), QSize(width, 408));
    QCOMPARE(window.sizeHint(), QSize(width, 418));
    // QRect::right() is the last pixel inside, one less than the real edge, hence the + 1. The
    // button keeps 10 from the right, so it ends at 310 when both strips are closed and moves with
    // the width.
    QCOMPARE(popover.card()->header()->settingsButton()->geometry().right() + 1, width - 10);
}

// Follows the rail through opening and closing and clicks its mode button along the way. The
// counter shows whether a click got through: it may rise only when the rail is completely open.
void WorkspaceTest::railClickGating()
{
    MainView view(*m_session, [this] { ++m_switches; });
    view.resize(view.sizeHint());
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    NativeWorkspace *workspace = view.card()->workspace();
    SettingsRail *rail = workspace->rail();

    m_session->toggleSettings();
    // 80 ms hold six frames because the one at time zero counts: 0, 16, 32, 48, 64 and 80. Width
    // and opacity go together, 22 of 44 being 0.5.
    m_clock->advance(5 * 16); // six frames: 22 points, half faded
    view.resize(view.sizeHint());
    QCOMPARE(m_session->railWidth(), 22.0);
    auto *fade = qobject_cast<QGraphicsOpacityEffect *>(workspace->railColumn()->graphicsEffect());
    QVERIFY(fade && fade->isEnabled());
    QCOMPARE(fade->opacity(), 0.5);
    QVERIFY(!workspace->railTakesClicks());
    click(&view, rail->modeButton());
    QCOMPARE(m_switches, 0);

    // At 43 of 44 the rail looks open, which is why the gate is tested here: it must wait for the
    // end of the movement, not for a width that is nearly right.
    m_clock->advance(16 * 5); // 43 points: still not fully open
    QCOMPARE(m_session->railWidth(), 43.0);
    QVERIFY(!workspace->railTakesClicks());
    settle();
    view.resize(view.sizeHint());
    QVERIFY(workspace->railTakesClicks());
    click(&view, rail->modeButton());
    QCOMPARE(m_switches, 1);

    // Closing: no clicks from the first frame on, while it still fades out.
    m_session->toggleSettings();
    // Checked first, so that the refused click below cannot be explained by a rail that is already
    // gone.
    QVERIFY(m_session->railWidth() > 0);
    click(&view, rail->modeButton());
    QCOMPARE(m_switches, 1);
}

// No time is advanced in this test, so the accessible state must change with the toggle itself and
// not with the animation. The same interface is asked throughout, so its answers have to be worked
// out when asked.
void WorkspaceTest::railHiddenFromAccessibilityWhileClosed()
{
    MainView view(*m_session, {});
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    SettingsRail *rail = view.card()->workspace()->rail();
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(rail);
    QVERIFY(accessible);
    QVERIFY(accessible->state().invisible);
    QCOMPARE(accessible->childCount(), 0);
    m_session->toggleSettings();
    QVERIFY(!accessible->state().invisible);
    // The rail has at least its mode, about, key sound, speech, appearance and quit buttons, which
    // makes six.
    QVERIFY(accessible->childCount() >= 6);
    m_session->toggleSettings(); // at once, though still fading out
    QVERIFY(accessible->state().invisible);
    QCOMPARE(accessible->childCount(), 0);
}

// Key sounds and speech can both be off but not both on. The clicks run through it: keys on,
// speech on (keys go off), speech off (keys stay off), keys on, keys off, with the stored settings
// read along the way.
void WorkspaceTest::audioButtonsSwitchEachOther()
{
    platform::Defaults &defaults = platform::Defaults::standard();
    MainView view(*m_session, {});
    view.resize(view.sizeHint());
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    click(&view, view.card()->header()->settingsButton());
    settle();
    SettingsRail *rail = view.card()->workspace()->rail();
    NativePlainButton *keys = rail->keySoundButton();
    NativePlainButton *speech = rail->speechButton();

    QCOMPARE(keys->symbol(), QString("speaker.slash"));
    QCOMPARE(keys->toolTip(), QString("按键声：关"));
    QCOMPARE(keys->accessibleName(), QString("按键声：关"));
    QCOMPARE(speech->symbol(), QString("waveform.slash"));

    click(&view, keys);
    QVERIFY(defaults.boolValue("keySound") && !defaults.boolValue("speakCalculation"));
    QCOMPARE(keys->symbol(), QString("speaker.wave.2"));
    QCOMPARE(keys->toolTip(), QString("按键声：开"));
    QCOMPARE(keys->currentColor(), Palette::of(keys).orange);

    click(&view, speech);
    QVERIFY(!defaults.boolValue("keySound") && defaults.boolValue("speakCalculation"));
    QCOMPARE(speech->symbol(), QString("waveform"));
    QCOMPARE(speech->toolTip(), QString("计算语音：开"));
    QCOMPARE(keys->symbol(), QString("speaker.slash"));
    QCOMPARE(keys->currentColor(), Palette::of(keys).labelSecondary);

    click(&view, speech);
    QVERIFY(!defaults.boolValue("keySound") && !defaults.boolValue("speakCalculation"));
    click(&view, keys);
    click(&view, keys);
    QVERIFY(!defaults.boolValue("keySound") && !defaults.boolValue("speakCalculation"));
}

void WorkspaceTest::aboutButtonAndClosingRail()
{
    MainView view(*m_session, {});
    view.resize(view.sizeHint());
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    CalculatorPanel *panel = view.card()->workspace()->panel();
    click(&view, view.card()->header()->settingsButton());
    settle();
    NativePlainButton *about = view.card()->workspace()->rail()->aboutButton();
    QCOMPARE(about->toolTip(), QString("版本与功能介绍"));
    click(&view, about);
    QVERIFY(m_session->showingAbout());
    QVERIFY(panel->showingAbout());
    QCOMPARE(about->currentColor(), Palette::of(about).orange);
    click(&view, about);
    QVERIFY(!panel->showingAbout());

    click(&view, about);
    QVERIFY(panel->showingAbout());
    // Closing the rail also ends the about face, because the button that leads back to the
    // calculator is in the rail. No time is advanced, so this happens at the press and not when
    // the rail has closed.
    click(&view, view.card()->header()->settingsButton());
    QVERIFY(!m_session->showingAbout());
    QVERIFY(!panel->showingAbout());
}

void WorkspaceTest::statesThatAreHeard()
{
    // On or off, open or closed, is a state a screen reader reads, not only a new name.
    MainView view(*m_session, {});
    view.resize(view.sizeHint());
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const auto state = [](QWidget *w) { return QAccessible::queryAccessibleInterface(w)->state(); };
    const auto role = [](QWidget *w) { return QAccessible::queryAccessibleInterface(w)->role(); };
    QWidget *settings = view.card()->header()->settingsButton();
    QWidget *history = view.card()->header()->historyButton();
    for (QWidget *button : { settings, history }) {
        QCOMPARE(role(button), QAccessible::Button);
        QVERIFY(state(button).expandable && !state(button).expanded);
    }
    click(&view, settings);
    settle();
    QVERIFY(state(settings).expanded);
    click(&view, history);
    settle();
    QVERIFY(state(history).expanded);

    SettingsRail *rail = view.card()->workspace()->rail();
    // The order of the list matters: speech comes last, and switching it on switches key sounds
    // off. Each button is checked right after its own click, before the next one can change it.
    for (NativePlainButton *toggle :
        { rail->aboutButton(), rail->keySoundButton(), rail->speechButton() }) {
        QCOMPARE(role(toggle), QAccessible::CheckBox);
        QVERIFY(state(toggle).checkable && !state(toggle).checked);
        click(&view, toggle);
        QVERIFY2(state(toggle).checked, qPrintable(toggle->accessibleName()));
    }
    // Speech switched key sounds off again; the about face is still shown.
    QVERIFY(!state(rail->keySoundButton()).checked);
    QVERIFY(state(rail->aboutButton()).checked);
    // The buttons that only act are no check boxes.
    QCOMPARE(role(rail->quitButton()), QAccessible::Button);
    QCOMPARE(role(rail->modeButton()), QAccessible::Button);
    click(&view, settings);
    settle();
    QVERIFY(!state(settings).expanded);
    QVERIFY(!state(rail->aboutButton()).checked);
}

// Key names go straight to the session, so this tests the path from the engine's record list to
// the sidebar's rows. The counts run 1, 2, still 2 while closed, 3 after reopening, 2 after a
// delete and 3 after undo.
void WorkspaceTest::sidebarFollowsTheHistoryWhileShown()
{
    // The engine dates records by the wall clock; the sidebar's today must be that day.
    m_clock->setNow(QDateTime::currentDateTimeUtc());
    MainView view(*m_session, {});
    view.resize(view.sizeHint());
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    NativeWorkspace *workspace = view.findChild<NativeWorkspace *>();
    QVERIFY(workspace);
    const auto press = [this](const QStringList &keys) {
        for (const QString &key : keys)
            m_session->press(key);
    };
    // The last key opens the history sidebar; pressed again, it closes it.
    press({ "1", "+", "1", "=", "翻转" });
    settle();
    NativeHistorySidebar *sidebar = workspace->sidebar();
    QCOMPARE(sidebar->records().size(), 1);

    // "=" while it is shown: the new record's row is at the top at once, and no view kept a
    // copy of the record list that the engine would have had to duplicate.
    press({ "2", "+", "2", "=" });
    QCOMPARE(sidebar->records().size(), 2);
    QVERIFY(!sidebar->rows().isEmpty());
    QCOMPARE(sidebar->rows().first()->record().result, QString("4"));
    // QList shares its data between copies until one is written to; isDetached() is true when this
    // list is the sole holder.
    QVERIFY(m_session->calculator().records->isDetached());

    // Closed, it lists nothing new; opened again, it catches up.
    press({ "翻转" });
    settle();
    press({ "3", "+", "3", "=" });
    QCOMPARE(sidebar->records().size(), 2);
    QVERIFY(m_session->calculator().records->isDetached());
    // The clock is not advanced after this press, so the list has to be up to date from the moment
    // it starts to slide in.
    press({ "翻转" });
    QCOMPARE(sidebar->records().size(), 3);
    QCOMPARE(sidebar->rows().first()->record().result, QString("6"));
    // Deleting and undoing from the sidebar reach it while shown.
    press({ "删除记录:" + m_session->calculator().history().first().identityText() });
    QCOMPARE(sidebar->records().size(), 2);
    // isVisibleTo() asks whether the button would show if the sidebar did, so the answer does not
    // depend on the sidebar being on screen.
    QVERIFY(sidebar->undoButton()->isVisibleTo(sidebar));
    sidebar->undoButton()->click();
    QCOMPARE(sidebar->records().size(), 3);
}

void WorkspaceTest::historyButtonFollowsEngine()
{
    MainView view(*m_session, {});
    view.resize(view.sizeHint());
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    HistoryButton *button = view.card()->header()->historyButton();
    QCOMPARE(button->toolTip(), QString("展开历史记录"));
    QCOMPARE(button->size(), QSize(24, 20));
    click(&view, button);
    // Orange at the press itself, long before the sidebar has finished opening.
    QVERIFY(m_session->historyWidth() < 230);
    QCOMPARE(button->currentColor(), Palette::of(button).orange);
    QCOMPARE(button->toolTip(), QString("收起历史记录"));
    QCOMPARE(button->accessibleName(), QString("收起历史记录"));
    SettingsButton *settings = view.card()->header()->settingsButton();
    QCOMPARE(settings->toolTip(), QString("设置"));
    QVERIFY(settings->accessibleName().isEmpty());
    // Without a label of its own, it is read by its tooltip.
    QCOMPARE(
        QAccessible::queryAccessibleInterface(settings)->text(QAccessible::Name), QString("设置"));
}

void WorkspaceTest::tabReadsPanelThenHeaderThenRail()
{
    MainView view(*m_session, {});
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Walks the focus chain, which is a ring, from the caption until it comes back to it, and
    // keeps the widgets that Tab would stop at. The check is at the end of the loop because start
    // and finish are the same widget.
    auto tabbed = [&] {
        QStringList names;
        QWidget *start = view.card()->workspace()->panel()->caption();
        QWidget *at = start;
        do {
            if (at->isVisible() && at->isEnabled() && (at->focusPolicy() & Qt::TabFocus))
                names << QAccessible::queryAccessibleInterface(at)->text(QAccessible::Name);
            at = at->nextInFocusChain();
        } while (at != start);
        return names;
    };
    // The empty caption is no stop: the display, which has a name, comes first.
    QStringList expected { "计算结果：0" };
    for (const auto &row : CalculatorPanel::keys()) {
        for (const QString &key : row)
            expected << view.card()->workspace()->panel()->accessibleKeyName(key);
    }
    expected << "展开历史记录"
             << "设置";
    // The closed rail is out of reach, though its buttons are still on screen.
    QCOMPARE(tabbed(), expected);
    m_session->toggleSettings();
    expected << "收起到菜单栏"
             << "版本与功能介绍";
    // Only the beginning is compared, since more rail buttons follow the two named here.
    QCOMPARE(tabbed().mid(0, expected.size()), expected);
    m_session->toggleSettings();
    // The expected list has grown by the two rail entries, which must be out of reach again.
    QCOMPARE(tabbed().size(), expected.size() - 2);
}

void WorkspaceTest::modeButtonPerPresentation()
{
    MainView window(*m_session, [this] { ++m_switches; });
    // Adds 10 where the window adds 1, so the total of 11 at the end means one call from each; two
    // calls from one view would give 2 or 20.
    MenuCalculatorView popover(*m_session, [this] { m_switches += 10; });
    NativePlainButton *windowMode = window.card()->workspace()->rail()->modeButton();
    NativePlainButton *popoverMode = popover.card()->workspace()->rail()->modeButton();
    QCOMPARE(windowMode->symbol(), QString("arrow.up.to.line"));
    QCOMPARE(windowMode->toolTip(), QString("收起到菜单栏"));
    QCOMPARE(popoverMode->symbol(), QString("arrow.up.left.and.arrow.down.right"));
    QCOMPARE(popoverMode->toolTip(), QString("切换到独立窗口"));
    // Without a tray docking minimises, and the button says so.
    m_session->setDocksToTray(false);
    QCOMPARE(windowMode->toolTip(), QString("最小化窗口"));
    QCOMPARE(windowMode->accessibleName(), QString("最小化窗口"));
    QCOMPARE(popoverMode->toolTip(), QString("切换到独立窗口"));
    m_session->setDocksToTray(true);
    QCOMPARE(windowMode->toolTip(), QString("收起到菜单栏"));
    windowMode->click();
    popoverMode->click();
    QCOMPARE(m_switches, 11);
    QCOMPARE(window.card()->workspace()->rail()->quitButton()->toolTip(), QString("退出珠格"));
    QCOMPARE(
        window.card()->workspace()->rail()->appearanceButton()->toolTip(), QString("界面配色"));
}

// The choice is made in the popover's menu and checked in the window as well, which shows that it
// reaches both cards and the parts inside them, not just the card whose menu was used.
void WorkspaceTest::darkSwitchesWholeCardAtOnce()
{
    platform::Defaults &defaults = platform::Defaults::standard();
    defaults.setText("appearance", "light");
    MainView window(*m_session, {});
    MenuCalculatorView popover(*m_session, {});
    CalculatorPanel *panel = window.card()->workspace()->panel();
    QCOMPARE(panel->colorScheme(), platform::ColorScheme::Light);

    AppearanceMenu *menu = popover.card()->workspace()->rail()->appearanceMenu();
    QAction *dark = menu->choice("appearance", "dark");
    QVERIFY(dark);
    QCOMPARE(dark->text(), QString("深色"));
    dark->trigger();
    QCOMPARE(defaults.text("appearance"), QString("dark"));
    for (QWidget *part : std::initializer_list<QWidget *> { window.card(),
             window.card()->header()->historyButton(), window.card()->workspace()->rail(),
             popover.card(), popover.card()->workspace()->panel() })
        QCOMPARE(Palette::schemeOf(part), platform::ColorScheme::Dark);
    QCOMPARE(panel->colorScheme(), platform::ColorScheme::Dark);
    // Both menus show the choice, whichever wrote it.
    QVERIFY(window.card()
                ->workspace()
                ->rail()
                ->appearanceMenu()
                ->choice("appearance", "dark")
                ->isChecked());

    menu->choice("skin", "warm")->trigger();
    QCOMPARE(defaults.text("skin"), QString("warm"));
    QAction *art = menu->choice("artFeedback");
    QCOMPARE(art->text(), QString("灵动反馈"));
    QVERIFY(art->isChecked());
    art->trigger();
    // The default passed here is true, so a false answer can come only from a stored value.
    QVERIFY(!defaults.boolValue("artFeedback", true));
    QCOMPARE(menu->appearancePicker()->title(), QString("外观"));
    QCOMPARE(menu->skinPicker()->title(), QString("皮肤"));
}

void WorkspaceTest::appearanceRule_data()
{
    QTest::addColumn<QString>("appearance");
    QTest::addColumn<int>("scheme"); // -1 follows the desktop
    QTest::newRow("system") << "system" << -1;
    QTest::newRow("light") << "light" << int(platform::ColorScheme::Light);
    QTest::newRow("dark") << "dark" << int(platform::ColorScheme::Dark);
    // Texts other than the known words fall back to light, and case counts: "Dark" in the next row
    // is not "dark".
    QTest::newRow("unexpected") << "auto" << int(platform::ColorScheme::Light);
    QTest::newRow("capitalised") << "Dark" << int(platform::ColorScheme::Light);
}

void WorkspaceTest::appearanceRule()
{
    QFETCH(QString, appearance);
    QFETCH(int, scheme);
    // The rule gives no value for the system setting, which is written as -1 to fit the int
    // column.
    const auto rule = NativeCard::schemeForAppearance(appearance);
    QCOMPARE(rule ? int(*rule) : -1, scheme);
}

void WorkspaceTest::menuArrow()
{
    // In a frame of 20 by 10 the outline starts at the bottom left. The point in the middle is
    // inside, while (2, 2) lies above the slope and outside.
    const QPainterPath path = MenuArrow::path(QRectF(0, 0, 20, 10));
    QCOMPARE(path.elementAt(0).x, 0.0);
    QCOMPARE(path.elementAt(0).y, 10.0);
    QVERIFY(path.contains(QPointF(10, 5)));
    QVERIFY(!path.contains(QPointF(2, 2)));
    QCOMPARE(path.boundingRect().top(), 0.0); // the tip's curve stays inside the frame

    MenuCalculatorView popover(*m_session, {});
    m_session->setMenuArrowX(232);
    // The session's x is where the tip points, so an arrow 20 wide starts 10 to its left: 232 - 10
    // = 222.
    QCOMPARE(popover.arrowRect(), QRectF(222, 0, 20, 10));
}

void WorkspaceTest::cardFillsItsOutline_data()
{
    QTest::addColumn<QString>("skin");
    // The plain card is filled in one colour, the others through a layer of the skin: both
    // fill the same outline, the window background where the skin leaves it.
    QTest::newRow("plain") << QStringLiteral("plain");
    QTest::newRow("warm") << QStringLiteral("warm");
}

void WorkspaceTest::cardFillsItsOutline()
{
    QFETCH(QString, skin);
    platform::Defaults::standard().setText("skin", skin);
    platform::Defaults::standard().setText("appearance", "light");
    MenuCalculatorView popover(*m_session, {});
    popover.resize(popover.sizeHint());
    NativeCard *card = popover.card();
    card->applyScheme(platform::ColorScheme::Light);
    QImage image(card->size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    card->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    const QColor background = Palette::forScheme(platform::ColorScheme::Light).windowBackground;
    // Outside the rounded corners nothing; inside, at the bottom edge clear of the keys, the
    // card. The plain skin is the background itself.
    QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
    QCOMPARE(image.pixelColor(image.width() - 1, image.height() - 1).alpha(), 0);
    // Six pixels at twice the size are three points above the bottom edge, halfway across.
    const QColor inside = image.pixelColor(image.width() / 2, image.height() - 6);
    QCOMPARE(inside.alpha(), 255);
    if (skin == QLatin1String("plain"))
        QCOMPARE(inside, background);
    // The corner's curve is smooth: partly covered pixels along it.
    int partly = 0;
    // Steps up the diagonal from the bottom left. 40 pixels are 20 points, the corner's radius, so
    // the walk crosses the curve, about 12 pixels in.
    for (int x = 0; x < 40; ++x) {
        const int alpha = image.pixelColor(x, image.height() - 1 - x).alpha();
        partly += alpha > 0 && alpha < 255;
    }
    QVERIFY(partly > 0);
}

void WorkspaceTest::menuArrowStaysOnTheCard_data()
{
    QTest::addColumn<double>("menuArrowX");
    QTest::addColumn<double>("tipX");
    // The card is 320 wide with corners of 20: its straight top edge runs from 20 to 300, the
    // arrow is 20 wide.
    QTest::newRow("centred") << 160.0 << 160.0;
    QTest::newRow("icon near the right end") << 290.0 << 290.0;
    // The shell moves the card as far as the screen lets it; the rest the corner makes room for.
    QTest::newRow("over the right corner") << 308.0 << 308.0;
    // The tip is held half an arrow's width inside the card: 320 - 10 = 310.
    QTest::newRow("icon beyond the card") << 332.0 << 310.0;
    QTest::newRow("over the left corner") << 12.0 << 12.0;
}

void WorkspaceTest::menuArrowStaysOnTheCard()
{
    QFETCH(double, menuArrowX);
    QFETCH(double, tipX);
    MenuCalculatorView popover(*m_session, {});
    popover.resize(popover.sizeHint());
    QCOMPARE(popover.width(), 320);
    m_session->setMenuArrowX(menuArrowX);
    QCOMPARE(popover.arrowRect().center().x(), tipX);
    // Its base stands on the card's top edge: the corner under it is rounded less, or not at
    // all, and the other corners keep their radius.
    const QRectF card(popover.card()->rect());
    const QPainterPath outline = NativeCard::outline(card, tipX);
    const QRectF arrow = popover.arrowRect();
    // A hundredth of a point inside the arrow's ends, right under the top edge. Where the arrow
    // stands over a corner, the usual rounding of 20 would leave one of these points outside.
    QVERIFY(outline.contains(QPointF(arrow.left() + 0.01, 0.01)));
    QVERIFY(outline.contains(QPointF(arrow.right() - 0.01, 0.01)));
    QVERIFY(outline.contains(QPointF(card.width() / 2, 0.01)));
    for (const QPointF &corner :
        { QPointF(1, card.height() - 1), QPointF(card.width() - 1, card.height() - 1) })
        QVERIFY(!outline.contains(corner));
    // Beyond 20 + 10 the arrow's left end is clear of the left corner, which must then keep its
    // rounding. At 12 it is not, and the check is skipped; the next one does the same for the
    // right corner, skipped from 290 on.
    if (tipX > NativeCard::cornerRadius + 10)
        QVERIFY(!outline.contains(QPointF(1, 1)));
    if (tipX < card.width() - NativeCard::cornerRadius - 10)
        QVERIFY(!outline.contains(QPointF(card.width() - 1, 1)));
    // The session keeps the place the arrow points at.
    QCOMPARE(m_session->menuArrowX(), menuArrowX);
}

void WorkspaceTest::aboutFaceTexts()
{
    QCOMPARE(AboutFace::versionLine(QString("1.2")), QString("版本 1.2"));
    // A missing version and an empty one both fall back to the same built-in number.
    QCOMPARE(AboutFace::versionLine(std::nullopt), QString("版本 0.4.0"));
    QCOMPARE(AboutFace::versionLine(QString()), QString("版本 0.4.0"));
    AboutFace face;
    QVERIFY(!face.version().isEmpty());
    const QStringList texts = face.texts();
    QCOMPARE(texts.first(), QString("珠格"));
    QCOMPARE(texts[2], QString("珠格轻点，继续手头的事。"));
    const QStringList features = texts[3].split('\n');
    QCOMPARE(features.size(), 4);
    for (const QString &line : features)
        QVERIFY(line.startsWith("• "));
    QCOMPARE(texts.last(), QString("点击右侧版本图标返回计算器"));
    // Read line by line, in the order drawn: the face itself is no label of its own.
    QAccessibleInterface *element = QAccessible::queryAccessibleInterface(&face);
    QVERIFY(element->text(QAccessible::Name).isEmpty());
    QStringList read;
    for (int i = 0; i < element->childCount(); ++i) {
        QCOMPARE(element->child(i)->role(), QAccessible::StaticText);
        read << element->child(i)->text(QAccessible::Name);
    }
    QStringList lines = texts;
    lines.replace(3, features.join('\n'));
    QCOMPARE(read.join('\n'), lines.join('\n'));
    // The feature list is one text but four children, three more than the texts.
    QCOMPARE(read.size(), texts.size() + 3);
    // Laid out once the face has a size: each line below the one before, inside the face.
    face.resize(280, 345);
    face.show();
    qreal top = -1;
    for (int i = 0; i < element->childCount(); ++i) {
        // Accessible rectangles are in screen coordinates; taking off the face's own corner makes
        // them relative to it.
        const QRect rect = element->child(i)->rect().translated(-element->rect().topLeft());
        QVERIFY2(QRect(QPoint(), face.size()).contains(rect), qPrintable(read[i]));
        QVERIFY2(rect.top() >= top, qPrintable(read[i]));
        top = rect.top();
    }
}

void WorkspaceTest::aboutFaceBullets()
{
    // Each feature line starts with a bullet a reader can see: a dot of about a third of the
    // type's 12 points, not a speck.
    AboutFace face;
    face.resize(280, 345);
    QImage image(face.size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::white);
    face.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // Reaches up from the bottom of the list over four lines of 16, three gaps of 8 and 8 to
    // spare, 96 points in all, then doubles to pixels. Starting lower could cut off the first
    // bullet.
    const int top = int((face.featureListBottom() - 4 * 16 - 3 * 8 - 8) * 2);
    const int bottom = int(face.featureListBottom() * 2);
    QList<QRect> dots;
    for (int y = std::max(0, top); y < bottom; ++y) {
        QRect ink;
        // Looks at the leftmost 16 pixels, which are 8 points, and gathers the dark ones of this
        // row into one rectangle.
        for (int x = 0; x < 16; ++x) {
            if (qGray(image.pixel(x, y)) < 200)
                ink |= QRect(x, y, 1, 1);
        }
        if (ink.isNull())
            continue;
        // Inked rows that touch belong to one dot; a row without ink in between starts a new one.
        // Four feature lines should therefore leave four rectangles.
        if (!dots.isEmpty() && dots.last().bottom() >= y - 1)
            dots.last() |= ink;
        else
            dots << ink;
    }
    QCOMPARE(dots.size(), 4);
    for (const QRect &dot : std::as_const(dots)) {
        // In device pixels at twice the size: at least 3.5 points across.
        QVERIFY2(dot.width() >= 7 && dot.height() >= 7,
            qPrintable(QStringLiteral("%1×%2").arg(dot.width()).arg(dot.height())));
        // Width and height may differ by one pixel, so a dash or a stroke of text is turned down.
        QVERIFY(std::abs(dot.width() - dot.height()) <= 1);
    }
}

// A short face keeps 26 points between the feature list and the row below. With 400 points more
// height, over 100 of them must go above the row, so the spare room is not simply left at the
// bottom.
void WorkspaceTest::aboutFaceSpacer()
{
    AboutFace face;
    face.resize(280, 200);
    const qreal shortTop = face.groupRowTop();
    QCOMPARE(shortTop, face.featureListBottom() + 26);
    face.resize(280, 600);
    QVERIFY(face.groupRowTop() > shortTop + 100);
}

void WorkspaceTest::cardRepaintsAPartAsTheWhole_data()
{
    QTest::addColumn<QString>("skin");
    QTest::addColumn<QRect>("part");
    for (const char *skin : { "plain", "warm", "cool" }) {
        QTest::addRow("%s, a key", skin) << skin << QRect(20, 190, 64, 48);
        QTest::addRow("%s, a rounded corner", skin) << skin << QRect(0, 0, 37, 29);
        QTest::addRow("%s, across the card", skin) << skin << QRect(3, 101, 317, 7);
        QTest::addRow("%s, the display", skin) << skin << QRect(20, 80, 280, 50);
        // Starts at 20, where a corner of radius 20 has just ended; the next row starts one point
        // higher and so takes in the last of the curve.
        QTest::addRow("%s, an edge below a corner", skin) << skin << QRect(0, 20, 30, 40);
        QTest::addRow("%s, just into a corner", skin) << skin << QRect(0, 19, 30, 40);
    }
}

void WorkspaceTest::cardRepaintsAPartAsTheWhole()
{
    QFETCH(QString, skin);
    QFETCH(QRect, part);
    platform::Defaults::standard().setText("skin", skin);
    MainView window(*m_session, {});
    window.resize(window.sizeHint());
    QImage whole(window.size(), QImage::Format_ARGB32_Premultiplied);
    // The header's symbols may come only with a later frame than the first.
    for (int frame = 0; frame < 2; ++frame) {
        // Cleared before each pass, as half-transparent pixels would otherwise add up.
        whole.fill(Qt::transparent);
        window.render(&whole, {}, {}, QWidget::DrawChildren);
    }
    // The skin drawn for the part alone lies where the whole card's does.
    QImage alone(window.size(), QImage::Format_ARGB32_Premultiplied);
    alone.fill(Qt::transparent);
    // render() puts the region's top left at the given offset, so passing the part's own corner
    // keeps it in its place and the two pictures can be compared at the same rectangle.
    window.render(&alone, part.topLeft(), QRegion(part), QWidget::DrawChildren);
    QCOMPARE(alone.copy(part), whole.copy(part));
}

void WorkspaceTest::plainCardRepaintsAPartAsTheWhole_data()
{
    QTest::addColumn<QRect>("part");
    QTest::addColumn<qreal>("dpr");
    for (qreal dpr : { 1.0, 2.0 }) {
        QTest::addRow("a key %gx", dpr) << QRect(20, 190, 64, 48) << dpr;
        QTest::addRow("the display %gx", dpr) << QRect(20, 80, 280, 50) << dpr;
        QTest::addRow("a rounded corner %gx", dpr) << QRect(0, 0, 37, 29) << dpr;
        QTest::addRow("an edge below a corner %gx", dpr) << QRect(0, 20, 30, 40) << dpr;
        QTest::addRow("just into a corner %gx", dpr) << QRect(0, 19, 30, 40) << dpr;
        // Ends at 320 by 408, the far corner of the closed card.
        QTest::addRow("the bottom right corner %gx", dpr) << QRect(290, 380, 30, 28) << dpr;
    }
}

void WorkspaceTest::plainCardRepaintsAPartAsTheWhole()
{
    // The card alone, without a window's clip: its own corners must stay clear in a part.
    QFETCH(QRect, part);
    QFETCH(qreal, dpr);
    platform::Defaults::standard().setText("skin", "plain");
    MenuCalculatorView popover(*m_session, {});
    popover.resize(popover.sizeHint());
    NativeCard *card = popover.card();
    card->applyScheme(platform::ColorScheme::Light);
    QImage whole(card->size() * dpr, QImage::Format_ARGB32_Premultiplied);
    whole.setDevicePixelRatio(dpr);
    whole.fill(Qt::transparent);
    // DrawWindowBackground without DrawChildren paints the card itself and leaves out its child
    // widgets, so a difference can come only from the card's own painting.
    card->render(&whole, {}, {}, QWidget::DrawWindowBackground);
    QImage alone(whole.size(), QImage::Format_ARGB32_Premultiplied);
    alone.setDevicePixelRatio(dpr);
    alone.fill(Qt::transparent);
    card->render(&alone, part.topLeft(), QRegion(part), QWidget::DrawWindowBackground);
    // copy() counts in device pixels while the part is in points, so a key at 20, 190 is found at
    // 40, 380 at twice the size.
    const QRect pixels(part.topLeft() * dpr, part.size() * dpr);
    QCOMPARE(alone.copy(pixels), whole.copy(pixels));
}

// Writes pictures of both views for both appearances: three skins with the strips closed, then the
// warm skin with both open, and the window with the about face. Beyond the open sizes and which
// face is shown, the test does not judge what the pictures look like.
void WorkspaceTest::screenshots()
{
    platform::Defaults &defaults = platform::Defaults::standard();
    // Works out 12 + 7 = 19 and 19 × 3 = 57, then starts 5 +, so the pictures have finished
    // records and a formula under way.
    for (const char *key : { "1", "2", "+", "7", "=", "×", "3", "=", "5", "+" })
        m_session->press(key);
    settle();
    for (const QString &appearance : { QString("light"), QString("dark") }) {
        defaults.setText("appearance", appearance);
        for (const QString &skin : { QString("plain"), QString("warm"), QString("cool") }) {
            defaults.setText("skin", skin);
            MainView window(*m_session, {});
            MenuCalculatorView popover(*m_session, {});
            save(&window, QString("window-%1-%2").arg(appearance, skin));
            save(&popover, QString("popover-%1-%2").arg(appearance, skin));
        }
        defaults.setText("skin", "warm");
        m_session->press("翻转");
        m_session->toggleSettings();
        settle();
        {
            MainView window(*m_session, {});
            MenuCalculatorView popover(*m_session, {});
            QCOMPARE(window.sizeHint(), QSize(594, 418));
            QCOMPARE(popover.sizeHint(), QSize(594, 408));
            save(&window, QString("window-%1-open").arg(appearance));
            save(&popover, QString("popover-%1-open").arg(appearance));
            m_session->setShowingAbout(true);
            settle();
            const CalculatorPanel *panel = window.card()->workspace()->panel();
            // isHidden() tells whether a widget was hidden explicitly; isVisible() would be false
            // for both faces, since this window is not shown.
            QVERIFY(panel->calculatorFace()->isHidden());
            QVERIFY(!panel->aboutFace()->isHidden());
            save(&window, QString("window-%1-about").arg(appearance));
        }
        // Closes the strips again. Without it the history key and toggleSettings() of the second
        // pass would close them instead of opening them, and the 594 widths would fail.
        m_session->resetPresentation();
    }
}

SCREENSHOT_TEST_MAIN(WorkspaceTest)
#include "tst_workspace.moc"
