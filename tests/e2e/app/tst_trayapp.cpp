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

// Where the keys are, from the calculator column's left edge and the window's top.
const QPoint key7(52, 217);
const QPoint key8(123, 217);
const QPoint keyTimes(267, 217);
const QPoint keyEquals(267, 375);
const QPoint display(270, 108);
const QPoint historyButton(23, 23);
// Between the header's two buttons: background, which drags the window.
const QPoint dragHandle(160, 20);

struct Window
{
    QString id;
    QRect frame;
    /// Where the calculator column starts: the window may keep room for a closed sidebar at
    /// its left while shown.
    QPoint calculator() const { return QPoint(frame.right() + 1 - 320, frame.top()); }
};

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
    QProcessEnvironment environment() const;
    QString run(const QString &name, const QStringList &arguments, int *exitCode = nullptr)
    {
        return m_desktop->run(name, arguments, exitCode);
    }
    void xdotool(const QStringList &arguments);
    void click(QPoint at, int button = 1);
    /// Returns once a click would no longer make a double click with the last one.
    void waitOutDoubleClick();
    QList<Window> visibleWindows();
    std::optional<Window> visibleWindow(int height);
    std::optional<Window> trayIcon();
    std::optional<Window> menu();
    QImage screenshot(const QString &name);
    /// The window that a click at point would reach (the pointer is moved there).
    QString windowUnder(QPoint point);
    QString rootWindow();
    QString clipboard();
    CornerReadings watchCorners(
        const QRect &card, const QList<QPoint> &corners, const std::function<void()> &show);
    QRect available() const
    {
        return QRect(0, panelHeight, screenWidth, screenHeight - panelHeight);
    }

    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<TestDesktop> m_desktop;
    QProcess *m_app = nullptr;
    TestDisplay m_display;
    QRect m_icon;
    QElapsedTimer m_sinceClick;
};

QProcessEnvironment TrayAppTest::environment() const
{
    QProcessEnvironment environment = m_display.environment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("HOME"), m_env->root());
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    return environment;
}

void TrayAppTest::xdotool(const QStringList &arguments)
{
    int exitCode = 0;
    run(QStringLiteral("xdotool"), arguments, &exitCode);
    QCOMPARE(exitCode, 0);
}

void TrayAppTest::click(QPoint at, int button)
{
    xdotool({ "mousemove", QString::number(at.x()), QString::number(at.y()) });
    QTest::qWait(80);
    xdotool({ "click", QString::number(button) });
    m_sinceClick.start();
    QTest::qWait(150);
}

void TrayAppTest::waitOutDoubleClick()
{
    QTRY_VERIFY_WITH_TIMEOUT(!m_sinceClick.isValid() || m_sinceClick.hasExpired(doubleClickGapMs),
        doubleClickGapMs + 1000);
}

QList<Window> TrayAppTest::visibleWindows()
{
    QList<Window> windows;
    const QStringList ids
        = run(QStringLiteral("xdotool"), { "search", "--onlyvisible", "--classname", "beadgrid" })
              .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &id : ids) {
        const QString info = run(QStringLiteral("xwininfo"), { "-id", id });
        auto field = [&](const QString &name) {
            const qsizetype at = info.indexOf(name);
            return at < 0
                ? -1
                : info.mid(at + name.size()).section(QLatin1Char('\n'), 0, 0).trimmed().toInt();
        };
        if (!info.contains(QStringLiteral("IsViewable")))
            continue;
        windows.append({ id,
            QRect(field(QStringLiteral("Absolute upper-left X:")),
                field(QStringLiteral("Absolute upper-left Y:")), field(QStringLiteral("Width:")),
                field(QStringLiteral("Height:"))) });
    }
    return windows;
}

std::optional<Window> TrayAppTest::visibleWindow(int height)
{
    for (const Window &window : visibleWindows()) {
        if (window.frame.height() == height)
            return window;
    }
    return std::nullopt;
}

std::optional<Window> TrayAppTest::trayIcon()
{
    for (const Window &window : visibleWindows()) {
        if (window.frame.width() <= 64 && window.frame.height() <= 64
            && window.frame.bottom() < panelHeight)
            return window;
    }
    return std::nullopt;
}

std::optional<Window> TrayAppTest::menu()
{
    for (const Window &window : visibleWindows()) {
        const QSize size = window.frame.size();
        if (window.frame.bottom() < panelHeight)
            continue; // the tray icon
        if (size.height() > 20 && size.height() < 120 && size.width() > 40 && size.width() < 300)
            return window;
    }
    return std::nullopt;
}

QString TrayAppTest::windowUnder(QPoint point)
{
    xdotool({ "mousemove", QString::number(point.x()), QString::number(point.y()) });
    const QString location = run(QStringLiteral("xdotool"), { "getmouselocation", "--shell" });
    const qsizetype at = location.indexOf(QStringLiteral("WINDOW="));
    return at < 0 ? QString() : location.mid(at + 7).section(QLatin1Char('\n'), 0, 0).trimmed();
}

QString TrayAppTest::rootWindow()
{
    // "xwininfo: Window id: 0x50d (the root window) ..."
    const QString info = run(QStringLiteral("xwininfo"), { "-root" });
    const qsizetype at = info.indexOf(QStringLiteral("Window id: "));
    bool ok = false;
    const uint id = info.mid(at + 11).section(QLatin1Char(' '), 0, 0).toUInt(&ok, 16);
    return at >= 0 && ok ? QString::number(id) : QStringLiteral("no root");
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
    ScreenReader screen(m_display.name());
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

QString TrayAppTest::clipboard()
{
    return run(
        QStringLiteral("xclip"), { "-o", "-selection", "clipboard", "-target", "UTF8_STRING" });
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

    QVERIFY2(m_display.start(QSize(screenWidth, screenHeight)), "Xvfb did not start");
    m_desktop = std::make_unique<TestDesktop>();
    m_desktop->environment() = environment();

    const QString tint2rc = m_env->root() + QStringLiteral("/tint2rc");
    QFile rc(tint2rc);
    QVERIFY(rc.open(QIODevice::WriteOnly));
    // A top panel: taskbar, system tray, clock.
    rc.write("panel_items = TSC\n"
             "panel_position = top center horizontal\n"
             "panel_size = 100% 30\n"
             "panel_layer = top\n"
             "strut_policy = follow_size\n"
             "systray_padding = 4 3 4\n"
             "systray_icon_size = 24\n"
             "time1_format = %H:%M\n");
    rc.close();

    m_desktop->startDaemon(QStringLiteral("openbox"), {});
    m_desktop->startDaemon(QStringLiteral("xcompmgr"), { "-c" });
    m_desktop->startDaemon(QStringLiteral("tint2"), { "-c", tint2rc });
    // The tray must be up before the app looks for it (it would find it later too, but then
    // the launch would not be what a desktop session sees).
    QTRY_VERIFY_WITH_TIMEOUT(
        !run(QStringLiteral("xdotool"), { "search", "--onlyvisible", "--classname", "tint2" })
             .isEmpty(),
        20000);
    // ... and the window manager must have set the panel's room aside, as in a session.
    QTRY_VERIFY_WITH_TIMEOUT(run(QStringLiteral("xprop"), { "-root", "_NET_WORKAREA" })
                                 .contains(QStringLiteral("= 0, %1,").arg(panelHeight)),
        20000);
}

void TrayAppTest::cleanupTestCase()
{
    if (m_app)
        stopProcess(*m_app);
    m_desktop.reset();
    m_display.stop();
}

void TrayAppTest::launchShowsCentredWindow()
{
    // The pointer is somewhere on the screen, not over where the window will be.
    xdotool({ "mousemove", "200", "700" });
    m_app = new QProcess(this);
    m_app->setProcessEnvironment(environment());
    m_app->setProcessChannelMode(QProcess::ForwardedChannels);
    dieWithTest(*m_app);
    // Under the compositor, nothing shows outside the card's rounded corners: no frame
    // background, no shadow of a square window. A compositor that runs behind the map may
    // show one for its first frames (see FramelessSurface::shapeForMap), never after.
    const QRect card(560, 256, 320, 418);
    const CornerReadings corners = watchCorners(card, outsideCorners(card.size()), [this] {
        m_app->start(program, {});
        m_app->waitForStarted();
    });
    qInfo("corners read %d times, %d of them before the first frame; something showed in %d "
          "while the card was new, in %d later",
        corners.readings, corners.beforeDrawn, corners.early, corners.late);
    QVERIFY(corners.drawn);
    QVERIFY2(corners.late == 0, qPrintable(corners.firstLate));

    QTRY_VERIFY_WITH_TIMEOUT(visibleWindow(418).has_value(), 15000);
    const Window window = *visibleWindow(418);
    // The calculator centred on the area below the panel: (1440 − 320) / 2, 30 + (870 − 418) / 2;
    // the window keeps the room of the sidebar to its left while it is shown.
    QCOMPARE(window.frame, QRect(560 - 230, 256, 550, 418));
    QVERIFY(!visibleWindow(408).has_value());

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
    const QRect expected(left, qMax(panelHeight, m_icon.y() + m_icon.height()), 320, 408);
    // With the room of the sidebar kept to its left.
    const QRect expectedFrame = expected.adjusted(-230, 0, 0, 0);
    // The card's lower corners stay clear from its first frame on, as the window's do; the
    // click comes from a child process while the screen is read.
    QList<QPoint> lower = outsideCorners(expected.size());
    lower.removeIf([&](QPoint point) { return point.y() < expected.height() / 2; });
    xdotool({ "mousemove", QString::number(m_icon.center().x()),
        QString::number(m_icon.center().y()) });
    QProcess clicker;
    clicker.setProcessEnvironment(environment());
    dieWithTest(clicker);
    const CornerReadings corners = watchCorners(expected, lower, [&] {
        clicker.start(QStringLiteral("xdotool"), { "click", "1" });
        clicker.waitForStarted();
    });
    QVERIFY(clicker.waitForFinished());
    m_sinceClick.start();
    qInfo("popover corners read %d times; something showed in %d while the card was new, in %d "
          "later",
        corners.readings, corners.early, corners.late);
    QVERIFY(corners.drawn);
    QVERIFY2(corners.late == 0, qPrintable(corners.firstLate));

    QTRY_VERIFY_WITH_TIMEOUT(visibleWindow(408).has_value(), 5000);
    const QRect popover = visibleWindow(408)->frame;
    QCOMPARE(popover, expectedFrame);
    // The window made way for it.
    QTRY_VERIFY(!visibleWindow(418).has_value());

    // The arrow's tip is drawn at the icon: light there, clear beside it.
    const QImage shot = screenshot(QStringLiteral("popover"));
    QVERIFY(!shot.isNull());
    const int tipX = int(iconX);
    const int arrowMid = popover.top() + 7;
    QVERIFY2(qGray(shot.pixel(tipX, arrowMid)) > 200, "no arrow towards the icon");
    QVERIFY2(
        qGray(shot.pixel(tipX - 14, popover.top() + 2)) < 200, "the arrow is wider than its base");
    // Joined to the card: no gap between the arrow's base and the card's edge.
    QVERIFY2(qGray(shot.pixel(tipX, popover.top() + 10)) > 200, "a gap under the arrow");
    // The card below is there too.
    QVERIFY(qGray(shot.pixel(popover.center().x(), popover.top() + 60)) > 200);
}

void TrayAppTest::secondLeftClickHidesPopover()
{
    QVERIFY(visibleWindow(408).has_value());
    waitOutDoubleClick();
    click(m_icon.center());
    QTRY_VERIFY_WITH_TIMEOUT(!visibleWindow(408).has_value(), 5000);
    QVERIFY(!visibleWindow(418).has_value());

    // And the next click opens it again.
    waitOutDoubleClick();
    click(m_icon.center());
    QTRY_VERIFY_WITH_TIMEOUT(visibleWindow(408).has_value(), 5000);
}

void TrayAppTest::rightClickShowsMenu()
{
    QVERIFY(visibleWindow(408).has_value());
    click(m_icon.center(), 3);
    QTRY_VERIFY_WITH_TIMEOUT(menu().has_value(), 5000);
    const QRect frame = menu()->frame;
    // Two items and a separator, next to the icon.
    QVERIFY2(frame.height() < 70, qPrintable(QStringLiteral("menu %1 high").arg(frame.height())));
    QVERIFY(frame.top() >= m_icon.top() && frame.top() <= m_icon.bottom() + 20);
    screenshot(QStringLiteral("menu"));
    // The popover is neither opened nor closed by it.
    QVERIFY(visibleWindow(408).has_value());
}

void TrayAppTest::menuOpensWindow()
{
    QVERIFY(menu().has_value());
    const QRect frame = menu()->frame;
    click(QPoint(frame.center().x(), frame.top() + 10)); // "打开独立窗口"
    QTRY_VERIFY_WITH_TIMEOUT(visibleWindow(418).has_value(), 5000);
    QCOMPARE(visibleWindow(418)->frame, QRect(330, 256, 550, 418));
    QTRY_VERIFY(!visibleWindow(408).has_value());
    QVERIFY(!menu().has_value());
}

void TrayAppTest::keysComputeAndDisplayCopies()
{
    const std::optional<Window> window = visibleWindow(418);
    QVERIFY(window.has_value());
    const QPoint origin = window->calculator();
    for (const QPoint &key : { key7, keyTimes, key8, keyEquals })
        click(origin + key);
    click(origin + display);
    QTRY_COMPARE_WITH_TIMEOUT(clipboard(), QStringLiteral("56"), 5000);
}

void TrayAppTest::historyOpensIntoTheRoomToTheLeft()
{
    // Shown, the window keeps the room of the sidebar to the calculator's left: clear, and
    // taking no clicks, until the sidebar opens into it. Nothing moves on screen.
    const Window before = *visibleWindow(418);
    QCOMPARE(before.frame.width(), 550);
    const QPoint calculator = before.calculator();
    const QPoint room = before.frame.topLeft() + QPoint(100, 200);
    QCOMPARE(windowUnder(room), rootWindow());
    click(calculator + historyButton);
    QTRY_VERIFY_WITH_TIMEOUT(windowUnder(room) != rootWindow(), 5000);
    QCOMPARE(visibleWindow(418)->frame, before.frame);
    screenshot(QStringLiteral("history"));

    // The calculator is where it was: its keys still compute at the old places.
    for (const QPoint &key : { key8, keyTimes, key8, keyEquals })
        click(calculator + key);
    click(calculator + display);
    QTRY_COMPARE_WITH_TIMEOUT(clipboard(), QStringLiteral("64"), 5000);

    // Closed, the sidebar leaves its room to the window; the room takes no clicks again, and
    // the calculator computes where it was.
    click(before.frame.topLeft() + historyButton);
    QTRY_COMPARE_WITH_TIMEOUT(windowUnder(room), rootWindow(), 5000);
    QCOMPARE(visibleWindow(418)->frame, before.frame);
    for (const QPoint &key : { key7, keyEquals })
        click(calculator + key);
    click(calculator + display);
    QTRY_COMPARE_WITH_TIMEOUT(clipboard(), QStringLiteral("7"), 5000);
}

void TrayAppTest::dropBelowDockZoneStays()
{
    const QRect before = visibleWindow(418)->frame;
    const QPoint grab = visibleWindow(418)->calculator() + dragHandle;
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
    QTest::qWait(400);
    xdotool({ "mouseup", "1" });
    const QPoint target(before.left() + 40, targetTop);
    QTRY_COMPARE_WITH_TIMEOUT(visibleWindow(418).value_or(Window {}).frame.topLeft(), target, 5000);
    const QPoint origin = visibleWindow(418)->calculator();
    // Released, it is left where it was dropped, however late the app settles the drag: a
    // click on the display still lands on the visible window.
    for (const QPoint &key : { key8, keyEquals })
        click(origin + key);
    click(origin + display);
    QTRY_COMPARE_WITH_TIMEOUT(clipboard(), QStringLiteral("8"), 5000);
    QVERIFY2(visibleWindow(418).has_value(), "docked although 15 points below the top");
    QCOMPARE(visibleWindow(418)->frame.topLeft(), target);
}

void TrayAppTest::dragToTopDocks()
{
    const QRect before = visibleWindow(418)->frame;
    const QPoint grab = visibleWindow(418)->calculator() + dragHandle;
    const int targetTop = available().top() + 5;
    xdotool({ "mousemove", QString::number(grab.x()), QString::number(grab.y()) });
    xdotool({ "mousedown", "1" });
    for (int step = 1; step <= 5; ++step) {
        const int y = grab.y() + (targetTop - before.top()) * step / 5;
        xdotool({ "mousemove", QString::number(grab.x()), QString::number(y) });
        QTest::qWait(20);
    }
    // Holding the button in the dock zone does not dock yet.
    QTest::qWait(700);
    QVERIFY2(visibleWindow(418).has_value(), "docked while the button was held");
    QCOMPARE(visibleWindow(418)->frame.top(), targetTop);
    xdotool({ "mouseup", "1" });
    QTRY_VERIFY_WITH_TIMEOUT(!visibleWindow(418).has_value(), 3000);
    QVERIFY(!visibleWindow(408).has_value());
    QVERIFY(trayIcon().has_value());
}

void TrayAppTest::secondLaunchShowsWindow()
{
    QVERIFY(!visibleWindow(418).has_value());
    xdotool({ "mousemove", "700", "600" });
    QProcess second;
    second.setProcessEnvironment(environment());
    second.setProcessChannelMode(QProcess::ForwardedChannels);
    dieWithTest(second);
    second.start(program, {});
    QVERIFY(second.waitForFinished(15000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(m_app->state(), QProcess::Running);
    // The first one shows its window, centred again.
    QTRY_VERIFY_WITH_TIMEOUT(visibleWindow(418).has_value(), 5000);
    QCOMPARE(visibleWindow(418)->frame, QRect(330, 256, 550, 418));
    QCOMPARE(visibleWindows().size(), 2); // the window and the tray icon, nothing of the second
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
