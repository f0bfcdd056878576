// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppWindows.h"
#include "TestDesktop.h"
#include "TestEnvironment.h"
#include "TestProcesses.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

// The tray app among other programs on a real X server (openbox, a tint2 panel with an XEmbed
// tray, another program's window): focus moving away, double clicks, the keyboard shortcut's
// --toggle, the app's dark appearance in menus and tooltips, and a tray that goes away.

namespace {

/// Where the calculator column of a card window starts: the window may keep room for a closed
/// sidebar at its left.
QPoint calculatorOf(const QRect &frame)
{
    return QPoint(frame.right() + 1 - 320, frame.top());
}

const QString program = QStringLiteral(BEADGRID_PROGRAM);
constexpr int screenWidth = 1440;
constexpr int screenHeight = 900;
// Must agree with panel_size in the tint2rc written by initTestCase: it decides what counts as the
// tray icon and where the work area starts.
constexpr int panelHeight = 30;
// Offsets from the top left corner of the 418 pixel high window, to be added to its frame before
// clicking.
const QPoint key7(52, 217);
const QPoint key8(123, 217);
const QPoint keyTimes(267, 217);
const QPoint keyEquals(267, 375);
const QPoint dragHandle(160, 20);
// Longer than any double-click interval: what must stay, stays at least this long.
constexpr int settleMs = 1000;

} // namespace

class TrayLifeTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void doubleClickIsOneToggle();
    void toggleShortcut();
    void anotherProgramTakesTheFocus_data();
    void anotherProgramTakesTheFocus();
    void menusAndTooltipsAreDark();
    void trayGoesAwayWhileHidden();
    void clickOnThePanelCloses();
    void popoverClosesWithItsTray();
    void trayGoesAway();

private:
    std::optional<XWindow> window() const { return m_desktop->window(appwindows::window()); }
    std::optional<XWindow> popover() const { return m_desktop->window(appwindows::popover()); }
    std::optional<XWindow> trayIcon() const { return m_desktop->window(appwindows::trayIcon()); }
    std::optional<XWindow> other() const;
    QString activeWindow() const;
    bool launch(const QStringList &arguments);
    void showWindow();
    /// Where the popover opens: hanging from the panel under the icon.
    QPoint expectedPopover() const;
    QImage screenshot(const QString &name) const;

    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<TestDesktop> m_desktop;
    QProcess *m_tray = nullptr;
    QProcess *m_app = nullptr;
    QRect m_icon;
};

std::optional<XWindow> TrayLifeTest::other() const
{
    const QList<XWindow> windows = m_desktop->visibleWindows(QStringLiteral("xmessage"));
    return windows.isEmpty() ? std::nullopt : std::optional(windows.first());
}

QString TrayLifeTest::activeWindow() const
{
    return m_desktop->activeWindow();
}

// Runs the program again beside the instance in m_app. exitCode starts at -1, so only a stored 0
// counts as success.
bool TrayLifeTest::launch(const QStringList &arguments)
{
    int exitCode = -1;
    m_desktop->run(program, arguments, &exitCode);
    return exitCode == 0;
}

void TrayLifeTest::showWindow()
{
    QVERIFY(launch({}));
    QTRY_VERIFY_WITH_TIMEOUT(window().has_value(), 10000);
    // Only a window that held the focus can lose it.
    QTRY_COMPARE_WITH_TIMEOUT(activeWindow(), window()->id, 10000);
}

QPoint TrayLifeTest::expectedPopover() const
{
    const double iconX = m_icon.x() + m_icon.width() / 2.0;
    const int centerX = qMin(int(iconX), screenWidth - 212);
    // Moved right as far as the screen allows where the arrow would leave the straight part of
    // the card's top edge (20 + 10 from its end), with the room of the sidebar kept to the
    // calculator's left.
    const int left = std::clamp(int(std::ceil(iconX)) - 290, centerX - 160, screenWidth - 320);
    return QPoint(left - 230, qMax(panelHeight, m_icon.y() + m_icon.height()));
}

QImage TrayLifeTest::screenshot(const QString &name) const
{
    const QString dir = qEnvironmentVariable("BEADGRID_SCREENSHOT_DIR", m_env->root());
    return m_desktop->screenshot(
        dir + QStringLiteral("/traylife-") + name + QStringLiteral(".png"));
}

void TrayLifeTest::initTestCase()
{
    for (const char *tool :
        { "Xvfb", "openbox", "tint2", "xdotool", "xwininfo", "xprop", "xmessage", "import" }) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            QSKIP(qPrintable(QStringLiteral("needs %1 (scripts/deps test)").arg(tool)));
    }
    m_env = std::make_unique<TestEnvironment>();
    QVERIFY(m_env->isValid());
    QVERIFY(QDir().mkpath(m_env->runtimeDir()));
    QFile::setPermissions(m_env->runtimeDir(),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The app in its dark appearance, whatever the desktop's.
    QVERIFY(QDir().mkpath(m_env->configHome() + QStringLiteral("/beadgrid")));
    QFile settings(m_env->configHome() + QStringLiteral("/beadgrid/beadgrid.conf"));
    QVERIFY(settings.open(QIODevice::WriteOnly));
    settings.write("[General]\nappearance=dark\n");
    settings.close();

    m_desktop = std::make_unique<TestDesktop>();
    m_desktop->isolate(m_env->root());
    QVERIFY2(m_desktop->startDisplay(QSize(screenWidth, screenHeight)), "Xvfb did not start");
    QVERIFY(m_desktop->startWindowManager());
    m_tray = m_desktop->startTray();
    QVERIFY(m_tray);

    m_desktop->startDaemon(
        QStringLiteral("xmessage"), { "-geometry", "+40+700", "another program" });
    QTRY_VERIFY_WITH_TIMEOUT(other().has_value(), 20000);

    m_app = m_desktop->startProgram(program);
    QVERIFY(m_app->waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(window().has_value(), 15000);
    QTRY_VERIFY2_WITH_TIMEOUT(
        trayIcon().has_value(), qPrintable(m_desktop->describeWindows()), 10000);
    m_icon = trayIcon()->frame;
}

void TrayLifeTest::cleanupTestCase()
{
    m_desktop.reset();
}

void TrayLifeTest::anotherProgramTakesTheFocus_data()
{
    QTest::addColumn<bool>("inPopover");
    QTest::newRow("window") << false;
    QTest::newRow("popover") << true;
}

void TrayLifeTest::anotherProgramTakesTheFocus()
{
    QFETCH(bool, inPopover);
    if (inPopover) {
        QVERIFY(!window().has_value());
        QVERIFY(m_desktop->click(m_icon.center()));
        QTRY_VERIFY_WITH_TIMEOUT(popover().has_value(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(activeWindow(), popover()->id, 10000);
    } else {
        showWindow();
    }
    screenshot(inPopover ? QStringLiteral("popover") : QStringLiteral("window"));

    const std::optional<XWindow> another = other();
    QVERIFY2(another, qPrintable(m_desktop->describeWindows()));
    QVERIFY(m_desktop->click(another->frame.center()));
    QTRY_VERIFY_WITH_TIMEOUT(!popover().has_value() && !window().has_value(), 5000);
    QVERIFY(trayIcon().has_value());
}

void TrayLifeTest::doubleClickIsOneToggle()
{
    // From the window shown at launch.
    QVERIFY(!popover().has_value());
    QVERIFY(m_desktop->click(m_icon.center(), 1, 2));
    QTRY_VERIFY_WITH_TIMEOUT(popover().has_value(), 5000);
    QVERIFY(!window().has_value());
    QVERIFY2(holdsFor(settleMs, [this] { return popover().has_value(); }),
        "the second click of the double click closed the popover");
    QVERIFY(m_desktop->click(m_icon.center(), 1, 2));
    QTRY_VERIFY_WITH_TIMEOUT(!popover().has_value(), 5000);
    QVERIFY(holdsFor(settleMs, [this] { return !popover().has_value(); }));
}

void TrayLifeTest::toggleShortcut()
{
    // Nothing shown: the popover, where a click would open it.
    QVERIFY(!popover().has_value() && !window().has_value());
    QVERIFY(launch({ "--toggle" }));
    QTRY_VERIFY_WITH_TIMEOUT(popover().has_value(), 5000);
    QCOMPARE(popover()->frame.topLeft(), expectedPopover());
    QVERIFY(launch({ "--toggle" }));
    QTRY_VERIFY_WITH_TIMEOUT(!popover().has_value(), 5000);

    // The window shown: hidden into the tray, then the popover again.
    showWindow();
    QVERIFY(launch({ "--toggle" }));
    QTRY_VERIFY_WITH_TIMEOUT(!window().has_value(), 5000);
    QVERIFY(!popover().has_value());
    QVERIFY(launch({ "--toggle" }));
    QTRY_VERIFY_WITH_TIMEOUT(popover().has_value(), 5000);
    QVERIFY(launch({ "--toggle" }));
    QTRY_VERIFY_WITH_TIMEOUT(!popover().has_value(), 5000);
    QCOMPARE(m_app->state(), QProcess::Running);
}

void TrayLifeTest::menusAndTooltipsAreDark()
{
    const auto menu = [this] { return m_desktop->window(appwindows::menu()); };
    const auto tooltip = [this] { return m_desktop->window(appwindows::tooltip()); };
    auto darkness = [](const QImage &shot, const QRect &frame) {
        int dark = 0;
        int all = 0;
        for (int y = frame.top() + 2; y < frame.bottom() - 2; y += 2) {
            for (int x = frame.left() + 2; x < frame.right() - 2; x += 2) {
                ++all;
                dark += qGray(shot.pixel(x, y)) < 90;
            }
        }
        return all ? double(dark) / all : 0.0;
    };

    QVERIFY(m_desktop->click(m_icon.center(), 3));
    QTRY_VERIFY2_WITH_TIMEOUT(menu().has_value(), qPrintable(m_desktop->describeWindows()), 5000);
    const QRect menuFrame = menu()->frame;
    QImage shot = screenshot(QStringLiteral("menu"));
    QVERIFY2(darkness(shot, menuFrame) > 0.8,
        qPrintable(QStringLiteral("menu %1 dark").arg(darkness(shot, menuFrame))));
    QVERIFY(m_desktop->xdotool({ "key", "Escape" }));
    QTRY_VERIFY_WITH_TIMEOUT(!menu().has_value(), 5000);

    // Resting on the icon shows its tooltip.
    QVERIFY(m_desktop->xdotool({ "mousemove", QString::number(m_icon.center().x() - 1),
        QString::number(m_icon.center().y()) }));
    QTRY_VERIFY2_WITH_TIMEOUT(
        tooltip().has_value(), qPrintable(m_desktop->describeWindows()), 10000);
    const QRect tip = tooltip()->frame;
    shot = screenshot(QStringLiteral("tooltip"));
    QVERIFY2(darkness(shot, tip) > 0.7,
        qPrintable(QStringLiteral("tooltip %1 dark").arg(darkness(shot, tip))));
    QVERIFY(m_desktop->xdotool({ "mousemove", "700", "600" }));
    QTRY_VERIFY_WITH_TIMEOUT(!tooltip().has_value(), 10000);
}

void TrayLifeTest::trayGoesAwayWhileHidden()
{
    // Put away into the tray, the app shows nothing: when the tray goes, the window is the
    // only way back, and it comes without anything asking for it.
    showWindow();
    QVERIFY(launch({ "--toggle" }));
    QTRY_VERIFY_WITH_TIMEOUT(!window().has_value(), 5000);
    m_desktop->stopDaemon(m_tray);
    m_tray = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT(window().has_value(), 5000);
    m_tray = m_desktop->startTray();
    QVERIFY(m_tray);
    QTRY_VERIFY_WITH_TIMEOUT(trayIcon().has_value(), 10000);
    m_icon = trayIcon()->frame;
}

void TrayLifeTest::clickOnThePanelCloses()
{
    QVERIFY(!popover().has_value());
    QVERIFY(m_desktop->click(m_icon.center()));
    QTRY_VERIFY_WITH_TIMEOUT(popover().has_value(), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(activeWindow(), popover()->id, 10000);
    // Openbox moves the focus away from the popover on a click on tint2's taskbar; the app
    // closes the popover then, or on the click itself.
    const QPoint emptyPanel(screenWidth / 2, panelHeight / 2);
    QVERIFY(!m_icon.contains(emptyPanel));
    QVERIFY(m_desktop->click(emptyPanel));
    QTRY_VERIFY_WITH_TIMEOUT(!popover().has_value(), 5000);
    // The icon still opens it, as it would after any other click elsewhere.
    QVERIFY(holdsFor(settleMs, [this] { return !popover().has_value(); }));
    QVERIFY(m_desktop->click(m_icon.center()));
    QTRY_VERIFY_WITH_TIMEOUT(popover().has_value(), 5000);
    QVERIFY(holdsFor(settleMs, [this] { return popover().has_value(); }));
    QVERIFY(m_desktop->click(m_icon.center()));
    QTRY_VERIFY_WITH_TIMEOUT(!popover().has_value(), 5000);
    QVERIFY(holdsFor(settleMs, [this] { return !popover().has_value(); }));
}

void TrayLifeTest::popoverClosesWithItsTray()
{
    QVERIFY(m_desktop->click(m_icon.center()));
    QTRY_VERIFY_WITH_TIMEOUT(popover().has_value(), 5000);
    m_desktop->stopDaemon(m_tray);
    m_tray = nullptr;
    // Nothing left to hang under: it closes, and the window, the only way back, shows.
    QTRY_VERIFY_WITH_TIMEOUT(!popover().has_value(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(window().has_value(), 5000);
    m_tray = m_desktop->startTray();
    QVERIFY(m_tray);
    QTRY_VERIFY_WITH_TIMEOUT(trayIcon().has_value(), 10000);
    m_icon = trayIcon()->frame;
}

void TrayLifeTest::trayGoesAway()
{
    showWindow();
    const QPoint origin = calculatorOf(window()->frame);
    for (const QPoint &key : { key7, keyTimes, key8, keyEquals })
        QVERIFY(m_desktop->click(origin + key));

    m_desktop->stopDaemon(m_tray);
    m_tray = nullptr;
    // Nothing to hide into now: another program's focus leaves the window...
    const std::optional<XWindow> another = other();
    QVERIFY2(another, qPrintable(m_desktop->describeWindows()));
    QVERIFY(m_desktop->click(another->frame.center()));
    QTRY_VERIFY2_WITH_TIMEOUT(activeWindow() == another->id,
        qPrintable(QStringLiteral("active %1; windows:\n%2")
                       .arg(activeWindow(), m_desktop->describeWindows())),
        5000);
    QVERIFY(window().has_value());
    // ...and docking minimises it to the taskbar, it does not vanish.
    const QRect before = window()->frame;
    const QPoint grab = calculatorOf(before) + dragHandle;
    QVERIFY(m_desktop->xdotool(
        { "mousemove", QString::number(grab.x()), QString::number(grab.y()), "mousedown", "1" }));
    for (int step = 1; step <= 5; ++step) {
        QVERIFY(m_desktop->xdotool({ "mousemove", QString::number(grab.x()),
            QString::number(grab.y() - (before.top() - 2) * step / 5) }));
    }
    QVERIFY(m_desktop->xdotool({ "mouseup", "1" }));
    const QString id = window() ? window()->id : QString();
    QTRY_COMPARE_WITH_TIMEOUT(m_desktop->windowState(id), QStringLiteral("Iconic"), 5000);
    screenshot(QStringLiteral("minimised"));

    // A later launch brings it back; a tray that comes back gets the icon again.
    QVERIFY(launch({}));
    QTRY_VERIFY_WITH_TIMEOUT(window().has_value(), 5000);
    QCOMPARE(m_desktop->windowState(id), QStringLiteral("Normal"));
    m_tray = m_desktop->startTray();
    QVERIFY(m_tray);
    QTRY_VERIFY_WITH_TIMEOUT(trayIcon().has_value(), 10000);

    // The tray goes while the window is shown, and the user closes the window: that quits,
    // saving the last calculation, rather than leave the app with no way back.
    m_desktop->stopDaemon(m_tray);
    m_tray = nullptr;
    QVERIFY(m_desktop->click(calculatorOf(window()->frame) + dragHandle));
    QTRY_COMPARE_WITH_TIMEOUT(activeWindow(), window()->id, 5000);
    QVERIFY(m_desktop->xdotool({ "key", "alt+F4" }));
    QTRY_COMPARE_WITH_TIMEOUT(m_app->state(), QProcess::NotRunning, 10000);
    QCOMPARE(m_app->exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_app->exitCode(), 0);
    QFile saved(m_env->dataHome() + QStringLiteral("/beadgrid/nativeCalculator.json"));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QVERIFY(saved.readAll().contains("\"56\""));
}

// The test opens no window itself, so a QCoreApplication is enough and no display is needed before
// initTestCase starts one.
QTEST_GUILESS_MAIN(TrayLifeTest)
#include "tst_traylife.moc"
