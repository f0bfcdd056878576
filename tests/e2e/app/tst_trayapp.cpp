// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppWindows.h"
#include "ScreenReader.h"
#include "TestDesktop.h"
#include "TestEnvironment.h"
#include "TestProcesses.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QStandardPaths>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <functional>

#include <csignal>
#include <unistd.h>

#include <memory>
#include <optional>

// Drives the real beadgrid on its own X server with a window manager, a compositor and a tint2
// panel whose system tray embeds the icon. Everything is started here and ended in
// cleanupTestCase(); children also die with the test if it crashes.

namespace {

const QString program = QStringLiteral(BEADGRID_PROGRAM);
constexpr int screenWidth = 1440;
constexpr int screenHeight = 900;
constexpr int panelHeight = 30;
// Longer than Qt's double-click interval on X11 (400 ms).
constexpr int doubleClickGapMs = 600;

// The card sizes this suite checks; the other suites find the windows by their roles.
const QSize windowSize(320, 418);
const QSize popoverSize(320, 408);
// Where the window's card opens: centred on the area below the panel. The window keeps the
// room of the sidebar, 230 wide, to its left while it is shown.
const QRect centred(QPoint((screenWidth - windowSize.width()) / 2,
                        panelHeight + (screenHeight - panelHeight - windowSize.height()) / 2),
    windowSize);
const QRect centredWindow = centred.adjusted(-230, 0, 0, 0);

// Where the keys are, from the calculator column's left edge and the window's top.
const QPoint key7(52, 217);
const QPoint key8(123, 217);
const QPoint keyTimes(267, 217);
const QPoint keyEquals(267, 375);
const QPoint display(270, 108);
const QPoint historyButton(23, 23);
// Between the header's two buttons: background, which drags the window.
const QPoint dragHandle(160, 20);

/// Where the calculator column starts: the window may keep room for a closed sidebar at its
/// left while shown.
QPoint calculatorOf(const XWindow &window)
{
    return QPoint(window.frame.right() + 1 - 320, window.frame.top());
}

/// The pixels of a card of size, with corners of radius 20, that lie clearly outside it:
/// whatever the card is doing, the desktop behind it shows there.
QList<QPoint> outsideCorners(const QSize &size)
{
    constexpr int radius = 20;
    QList<QPoint> points;
    for (int y = 0; y < radius; ++y) {
        for (int x = 0; x < radius; ++x) {
            // A pixel and a half beyond the arc, clear of its anti-aliasing.
            if (std::hypot(radius - (x + 0.5), radius - (y + 0.5)) < radius + 1.5)
                continue;
            const int right = size.width() - 1 - x;
            const int bottom = size.height() - 1 - y;
            points << QPoint(x, y) << QPoint(right, y) << QPoint(x, bottom)
                   << QPoint(right, bottom);
        }
    }
    return points;
}

/// What the screen showed of a card's corners from before its window mapped until two seconds
/// after its first frame.
struct CornerReadings
{
    int readings = 0;
    int beforeDrawn = 0;
    bool drawn = false;
    // Readings that showed something at a corner within the first second and a quarter of the
    // card on screen (a compositor behind the map may show a shadow until it hears again that
    // the window is opaque), and later; the first of the later ones.
    int early = 0;
    int late = 0;
    QString firstLate;
};

} // namespace

class TrayAppTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void launchShowsCentredWindow();
    void leftClickShowsPopoverUnderIcon();
    void secondLeftClickHidesPopover();
    void rightClickShowsMenu();
    void menuOpensWindow();
    void keysComputeAndDisplayCopies();
    void historyOpensIntoTheRoomToTheLeft();
    void dropBelowDockZoneStays();
    void dragToTopDocks();
    void secondLaunchShowsWindow();
    void quitFromMenu();

private:
    QString run(const QString &name, const QStringList &arguments, int *exitCode = nullptr)
    {
        return m_desktop->run(name, arguments, exitCode);
    }
    void xdotool(const QStringList &arguments);
    void click(QPoint at, int button = 1);
    /// Returns once a click would no longer make a double click with the last one.
    void waitOutDoubleClick();
    std::optional<XWindow> window() const { return m_desktop->window(appwindows::window()); }
    std::optional<XWindow> popover() const { return m_desktop->window(appwindows::popover()); }
    std::optional<XWindow> trayIcon() const { return m_desktop->window(appwindows::trayIcon()); }
    std::optional<XWindow> menu() const { return m_desktop->window(appwindows::menu()); }
    QImage screenshot(const QString &name);
    CornerReadings watchCorners(
        const QRect &card, const QList<QPoint> &corners, const std::function<void()> &show);
    QRect available() const
    {
        return QRect(0, panelHeight, screenWidth, screenHeight - panelHeight);
    }

    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<TestDesktop> m_desktop;
    QProcess *m_app = nullptr;
    QRect m_icon;
    QElapsedTimer m_sinceClick;
};

void TrayAppTest::xdotool(const QStringList &arguments)
{
    int exitCode = 0;
    run(QStringLiteral("xdotool"), arguments, &exitCode);
    QCOMPARE(exitCode, 0);
}

void TrayAppTest::click(QPoint at, int button)
{
    QVERIFY(m_desktop->click(at, button));
    m_sinceClick.start();
}

void TrayAppTest::waitOutDoubleClick()
{
    QTRY_VERIFY_WITH_TIMEOUT(!m_sinceClick.isValid() || m_sinceClick.hasExpired(doubleClickGapMs),
        doubleClickGapMs + 1000);
}

QImage TrayAppTest::screenshot(const QString &name)
{
    const QString path = m_env->root() + QLatin1Char('/') + name + QStringLiteral(".png");
    run(QStringLiteral("import"), { "-window", "root", path });
    return QImage(path);
}

CornerReadings TrayAppTest::watchCorners(
    const QRect &card, const QList<QPoint> &corners, const std::function<void()> &show)
{
    CornerReadings result;
    ScreenReader screen(m_desktop->displayName());
    if (!screen.isValid())
        return result;
    const auto at = [&](const std::vector<uint32_t> &pixels, QPoint point) {
        return pixels[size_t(point.y()) * size_t(card.width()) + size_t(point.x())];
    };
    const std::vector<uint32_t> desktop = screen.grab(card);
    const QPoint centre(card.width() / 2, card.height() / 2);
    show();
    // As fast as the server answers, so that the first frames on screen are among them.
    QElapsedTimer sinceDrawn;
    const QDeadlineTimer deadline(15000);
    while (!deadline.hasExpired() && !(result.drawn && sinceDrawn.elapsed() > 2000)) {
        const std::vector<uint32_t> now = screen.grab(card);
        if (now.size() != desktop.size())
            break;
        ++result.readings;
        if (!result.drawn && at(now, centre) != at(desktop, centre)) {
            result.drawn = true;
            sinceDrawn.start();
        }
        if (!result.drawn)
            ++result.beforeDrawn;
        const auto wrong = std::find_if(corners.begin(), corners.end(),
            [&](QPoint point) { return at(now, point) != at(desktop, point); });
        if (wrong == corners.end())
            continue;
        if (result.drawn && sinceDrawn.elapsed() < 1250) {
            ++result.early;
            continue;
        }
        if (result.late++ == 0)
            result.firstLate = QStringLiteral("reading %1: #%2 at (%3, %4), the desktop #%5")
                                   .arg(result.readings)
                                   .arg(at(now, *wrong), 6, 16, QLatin1Char('0'))
                                   .arg(wrong->x())
                                   .arg(wrong->y())
                                   .arg(at(desktop, *wrong), 6, 16, QLatin1Char('0'));
    }
    return result;
}

void TrayAppTest::initTestCase()
{
    for (const char *tool :
        { "Xvfb", "openbox", "tint2", "xcompmgr", "xdotool", "xwininfo", "xclip", "import" }) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            QSKIP(qPrintable(QStringLiteral("needs %1 (scripts/deps test)").arg(tool)));
    }
    m_env = std::make_unique<TestEnvironment>();
    QVERIFY(m_env->isValid());
    QDir().mkpath(m_env->runtimeDir());
    QFile::setPermissions(m_env->runtimeDir(),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    m_desktop = std::make_unique<TestDesktop>();
    m_desktop->isolate(m_env->root());
    QVERIFY2(m_desktop->startDisplay(QSize(screenWidth, screenHeight)), "Xvfb did not start");
    QVERIFY(m_desktop->startWindowManager());
    QVERIFY(m_desktop->startCompositor());
    // The tray is up before the app looks for it (it would find it later too, but then the
    // launch would not be what a desktop session sees), with a clock beside it.
    QVERIFY(m_desktop->startTray({ .height = panelHeight, .clock = true }));
}

void TrayAppTest::cleanupTestCase()
{
    m_desktop.reset();
}

void TrayAppTest::launchShowsCentredWindow()
{
    // The pointer is somewhere on the screen, not over where the window will be.
    xdotool({ "mousemove", "200", "700" });
    // Under the compositor, nothing shows outside the card's rounded corners: no frame
    // background, no shadow of a square window. A compositor that runs behind the map may
    // show one for its first frames (see FramelessSurface::shapeForMap), never after.
    const QRect card = centred;
    const CornerReadings corners = watchCorners(
        card, outsideCorners(card.size()), [this] { m_app = m_desktop->startProgram(program); });
    qInfo("corners read %d times, %d of them before the first frame; something showed in %d "
          "while the card was new, in %d later",
        corners.readings, corners.beforeDrawn, corners.early, corners.late);
    QVERIFY(corners.drawn);
    QVERIFY2(corners.late == 0, qPrintable(corners.firstLate));

    QTRY_VERIFY_WITH_TIMEOUT(window().has_value(), 15000);
    QCOMPARE(window()->frame, centredWindow);
    QVERIFY(!popover().has_value());

    QTRY_VERIFY_WITH_TIMEOUT(trayIcon().has_value(), 10000);
    m_icon = trayIcon()->frame;
    screenshot(QStringLiteral("launch"));
}

void TrayAppTest::leftClickShowsPopoverUnderIcon()
{
    QVERIFY(m_icon.isValid());
    // Hanging from the panel under the icon, pulled left so that the open rail would fit, but
    // no further than the arrow's tip can stand on the straight part of the card's top edge
    // (20 + 10 from its end) while the card stays on screen.
    const double iconX = m_icon.x() + m_icon.width() / 2.0;
    const int centerX = qMin(int(iconX), screenWidth - 212);
    const int left = std::clamp(int(std::ceil(iconX)) - 290, centerX - 160, screenWidth - 320);
    const QRect expected(left, qMax(panelHeight, m_icon.y() + m_icon.height()), popoverSize.width(),
        popoverSize.height());
    // With the room of the sidebar kept to its left.
    const QRect expectedFrame = expected.adjusted(-230, 0, 0, 0);
    // The card's lower corners stay clear from its first frame on, as the window's do; the
    // click comes from a child process while the screen is read.
    QList<QPoint> lower = outsideCorners(expected.size());
    lower.removeIf([&](QPoint point) { return point.y() < expected.height() / 2; });
    xdotool({ "mousemove", QString::number(m_icon.center().x()),
        QString::number(m_icon.center().y()) });
    QProcess clicker;
    clicker.setProcessEnvironment(m_desktop->environment());
    dieWithTest(clicker);
    const CornerReadings corners = watchCorners(expected, lower, [&] {
        clicker.start(QStringLiteral("xdotool"), { "click", "1" });
        clicker.waitForStarted();
    });
    QVERIFY(clicker.waitForFinished());
    m_sinceClick.start();
    qInfo("card corners read %d times; something showed in %d while the card was new, in %d "
          "later",
        corners.readings, corners.early, corners.late);
    QVERIFY(corners.drawn);
    QVERIFY2(corners.late == 0, qPrintable(corners.firstLate));

    QTRY_VERIFY_WITH_TIMEOUT(popover().has_value(), 5000);
    const QRect card = popover()->frame;
    QCOMPARE(card, expectedFrame);
    // The window made way for it.
    QTRY_VERIFY(!window().has_value());

    // The arrow's tip is drawn at the icon: light there, clear beside it.
    const QImage shot = screenshot(QStringLiteral("popover"));
    QVERIFY(!shot.isNull());
    const int tipX = int(iconX);
    const int arrowMid = card.top() + 7;
    QVERIFY2(qGray(shot.pixel(tipX, arrowMid)) > 200, "no arrow towards the icon");
    QVERIFY2(
        qGray(shot.pixel(tipX - 14, card.top() + 2)) < 200, "the arrow is wider than its base");
    // Joined to the card: no gap between the arrow's base and the card's edge.
    QVERIFY2(qGray(shot.pixel(tipX, card.top() + 10)) > 200, "a gap under the arrow");
    // The card below is there too.
    QVERIFY(qGray(shot.pixel(card.center().x(), card.top() + 60)) > 200);
}

void TrayAppTest::secondLeftClickHidesPopover()
{
    QVERIFY(popover().has_value());
    waitOutDoubleClick();
    click(m_icon.center());
    QTRY_VERIFY_WITH_TIMEOUT(!popover().has_value(), 5000);
    QVERIFY(!window().has_value());

    // And the next click opens it again.
    waitOutDoubleClick();
    click(m_icon.center());
    QTRY_VERIFY_WITH_TIMEOUT(popover().has_value(), 5000);
}

void TrayAppTest::rightClickShowsMenu()
{
    QVERIFY(popover().has_value());
    click(m_icon.center(), 3);
    QTRY_VERIFY_WITH_TIMEOUT(menu().has_value(), 5000);
    const QRect frame = menu()->frame;
    // Two items and a separator, next to the icon.
    QVERIFY2(frame.height() < 70, qPrintable(QStringLiteral("menu %1 high").arg(frame.height())));
    QVERIFY(frame.top() >= m_icon.top() && frame.top() <= m_icon.bottom() + 20);
    screenshot(QStringLiteral("menu"));
    // The popover is neither opened nor closed by it.
    QVERIFY(popover().has_value());
}

void TrayAppTest::menuOpensWindow()
{
    QVERIFY(menu().has_value());
    const QRect frame = menu()->frame;
    click(QPoint(frame.center().x(), frame.top() + 10)); // "打开独立窗口"
    QTRY_VERIFY_WITH_TIMEOUT(window().has_value(), 5000);
    QCOMPARE(window()->frame, centredWindow);
    QTRY_VERIFY(!popover().has_value());
    QVERIFY(!menu().has_value());
}

void TrayAppTest::keysComputeAndDisplayCopies()
{
    const std::optional<XWindow> shown = window();
    QVERIFY(shown.has_value());
    const QPoint origin = calculatorOf(*shown);
    for (const QPoint &key : { key7, keyTimes, key8, keyEquals })
        click(origin + key);
    click(origin + display);
    QTRY_COMPARE_WITH_TIMEOUT(m_desktop->clipboard(), QStringLiteral("56"), 5000);
}

void TrayAppTest::historyOpensIntoTheRoomToTheLeft()
{
    // Shown, the window keeps the room of the sidebar to the calculator's left: clear, and
    // taking no clicks, until the sidebar opens into it. Nothing moves on screen.
    const XWindow before = *window();
    QCOMPARE(before.frame.width(), 550);
    const QPoint calculator = calculatorOf(before);
    const QPoint room = before.frame.topLeft() + QPoint(100, 200);
    QCOMPARE(m_desktop->windowUnder(room), m_desktop->rootWindow());
    click(calculator + historyButton);
    QTRY_VERIFY_WITH_TIMEOUT(m_desktop->windowUnder(room) != m_desktop->rootWindow(), 5000);
    QCOMPARE(window()->frame, before.frame);
    screenshot(QStringLiteral("history"));

    // The calculator is where it was: its keys still compute at the old places.
    for (const QPoint &key : { key8, keyTimes, key8, keyEquals })
        click(calculator + key);
    click(calculator + display);
    QTRY_COMPARE_WITH_TIMEOUT(m_desktop->clipboard(), QStringLiteral("64"), 5000);

    // Closed, the sidebar leaves its room to the window; the room takes no clicks again, and
    // the calculator computes where it was.
    click(before.frame.topLeft() + historyButton);
    QTRY_COMPARE_WITH_TIMEOUT(m_desktop->windowUnder(room), m_desktop->rootWindow(), 5000);
    QCOMPARE(window()->frame, before.frame);
    for (const QPoint &key : { key7, keyEquals })
        click(calculator + key);
    click(calculator + display);
    QTRY_COMPARE_WITH_TIMEOUT(m_desktop->clipboard(), QStringLiteral("7"), 5000);
}

void TrayAppTest::dropBelowDockZoneStays()
{
    const QRect before = window()->frame;
    const QPoint grab = calculatorOf(*window()) + dragHandle;
    // Drag so that the top edge ends 15 points below the top of the available area.
    const int targetTop = available().top() + 15;
    xdotool({ "mousemove", QString::number(grab.x()), QString::number(grab.y()) });
    xdotool({ "mousedown", "1" });
    for (int step = 1; step <= 10; ++step) {
        const int y = grab.y() + (targetTop - before.top()) * step / 10;
        xdotool({ "mousemove", QString::number(grab.x() + 40 * step / 10), QString::number(y) });
        QTest::qWait(20);
    }
    // Held still in the dock zone's neighbourhood for longer than the app waits for a drag to
    // settle: nothing happens yet.
    QVERIFY(holdsFor(400, [this] { return window().has_value(); }));
    xdotool({ "mouseup", "1" });
    const QPoint target(before.left() + 40, targetTop);
    QTRY_COMPARE_WITH_TIMEOUT(window().value_or(XWindow {}).frame.topLeft(), target, 5000);
    const QPoint origin = calculatorOf(*window());
    // Released, it is left where it was dropped, however late the app settles the drag: a
    // click on the display still lands on the visible window.
    for (const QPoint &key : { key8, keyEquals })
        click(origin + key);
    click(origin + display);
    QTRY_COMPARE_WITH_TIMEOUT(m_desktop->clipboard(), QStringLiteral("8"), 5000);
    QVERIFY2(window().has_value(), "docked although 15 points below the top");
    QCOMPARE(window()->frame.topLeft(), target);
}

void TrayAppTest::dragToTopDocks()
{
    const QRect before = window()->frame;
    const QPoint grab = calculatorOf(*window()) + dragHandle;
    const int targetTop = available().top() + 5;
    xdotool({ "mousemove", QString::number(grab.x()), QString::number(grab.y()) });
    xdotool({ "mousedown", "1" });
    for (int step = 1; step <= 5; ++step) {
        const int y = grab.y() + (targetTop - before.top()) * step / 5;
        xdotool({ "mousemove", QString::number(grab.x()), QString::number(y) });
        QTest::qWait(20);
    }
    // Holding the button in the dock zone does not dock yet.
    QVERIFY2(
        holdsFor(700, [this] { return window().has_value(); }), "docked while the button was held");
    QTRY_COMPARE_WITH_TIMEOUT(window().value_or(XWindow {}).frame.top(), targetTop, 5000);
    xdotool({ "mouseup", "1" });
    QTRY_VERIFY_WITH_TIMEOUT(!window().has_value(), 3000);
    QVERIFY(!popover().has_value());
    QVERIFY(trayIcon().has_value());
}

void TrayAppTest::secondLaunchShowsWindow()
{
    QVERIFY(!window().has_value());
    xdotool({ "mousemove", "700", "600" });
    QProcess second;
    second.setProcessEnvironment(m_desktop->environment());
    second.setProcessChannelMode(QProcess::ForwardedChannels);
    dieWithTest(second);
    second.start(program, {});
    QVERIFY(second.waitForFinished(15000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(m_app->state(), QProcess::Running);
    // The first one shows its window, centred again.
    QTRY_VERIFY_WITH_TIMEOUT(window().has_value(), 5000);
    QCOMPARE(window()->frame, centredWindow);
    // The window and the tray icon, nothing of the second.
    QCOMPARE(m_desktop->visibleWindows(appwindows::app).size(), 2);
}

void TrayAppTest::quitFromMenu()
{
    click(m_icon.center(), 3);
    QTRY_VERIFY_WITH_TIMEOUT(menu().has_value(), 5000);
    const QRect frame = menu()->frame;
    click(QPoint(frame.center().x(), frame.bottom() - 10)); // "退出珠格"
    QTRY_COMPARE_WITH_TIMEOUT(m_app->state(), QProcess::NotRunning, 10000);
    QCOMPARE(m_app->exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_app->exitCode(), 0);
    // The last calculation was saved on the way out.
    QFile saved(m_env->dataHome() + QStringLiteral("/beadgrid/nativeCalculator.json"));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QVERIFY(saved.readAll().contains("\"64\""));
}

QTEST_GUILESS_MAIN(TrayAppTest)
#include "tst_trayapp.moc"
