// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestDesktop.h"
#include "TestEnvironment.h"
#include "TestProcesses.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>
#include <unistd.h>
#include <utility>

// The app on a Wayland session as GNOME gives one: no tray, XWayland beside the compositor.
// The compositor is sway, nested in a private Xvfb through wlroots' X11 backend (its headless
// backend has no input devices to click with), so xdotool on the outer server is the user's
// pointer and the compositor places and focuses the windows. Screenshots come from grim. sway
// refuses to run as root: run as root, the test runs the compositor as "nobody", which lets
// root's programs into its XWayland.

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
constexpr uid_t compositorUser = 65534;
const QPoint key7(52, 217);
const QPoint key8(123, 217);
const QPoint key9(194, 217);
const QPoint keyTimes(267, 217);
const QPoint keyEquals(267, 375);
const QPoint historyButton(23, 23);
// Between the header's two buttons: background, which drags the window.
const QPoint dragHandle(160, 20);

const char swayConfig[] = "output X11-1 resolution 1440x900 position 0,0\n"
                          "xwayland enable\n"
                          "default_border none\n"
                          // XWayland's windows float where the compositor puts them, as on
                          // GNOME; native ones are tiled unless they ask to float themselves.
                          "for_window [class=\".*\"] floating enable\n";

struct SwayWindow
{
    QString shell;
    QRect frame;
    bool floating = false;
};

} // namespace

class WaylandTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void throughXWaylandTheWindowOpens();
    void throughXWaylandKeysWork();
    void throughXWaylandDockingMinimises();
    void throughXWaylandClosingQuitsAndSaves();
    void nativeWaylandWindowFloatsAndKeysWork();
    void nativeWaylandToggleHidesAndShows();
    void nativeWaylandHistoryResizesTheFloatingWindow();
    void nativeWaylandDragMovesThroughTheCompositor();
    void nativeWaylandClosingQuits();

private:
    /// The compositor's command line, as the compositor's user.
    QStringList asCompositorUser(const QStringList &command) const;
    void startApp(const QProcessEnvironment &environment);
    std::optional<SwayWindow> appWindow() const;
    QString swaymsg(const QStringList &arguments) const;
    QImage grim(const QString &name) const;
    /// Waits until the window's keys are drawn: the compositor lists a window before its
    /// first frame is on screen, and a click before that frame is lost.
    void waitUntilDrawn(const SwayWindow &window, const QString &name);
    /// Waits until two screenshots in a row are the same: no animation runs.
    void waitUntilSettled() const;
    QString saved() const;
    void clickKeys(const QList<QPoint> &keys);

    std::unique_ptr<TestEnvironment> m_env;
    QTemporaryDir m_compositorHome;
    std::unique_ptr<TestDesktop> m_desktop;
    QProcess *m_app = nullptr;
    QString m_wayland;
    QString m_xwayland;
    QString m_swaySocket;
    QImage m_emptyScreen;
};

// Under root, prefixes the command with setpriv, which drops user, group and extra groups before
// it executes the command in its own place. For other users the command comes back unchanged.
QStringList WaylandTest::asCompositorUser(const QStringList &command) const
{
    if (::geteuid() != 0)
        return command;
    return QStringList { QStringLiteral("setpriv"),
        QStringLiteral("--reuid=%1").arg(compositorUser),
        QStringLiteral("--regid=%1").arg(compositorUser), QStringLiteral("--clear-groups") }
    + command;
}

// The socket is named outright, since SWAYSOCK is taken out of the environment and this process's
// runtime folder is not sway's.
QString WaylandTest::swaymsg(const QStringList &arguments) const
{
    return m_desktop->run(
        QStringLiteral("swaymsg"), QStringList { QStringLiteral("-s"), m_swaySocket } + arguments);
}

std::optional<SwayWindow> WaylandTest::appWindow() const
{
    const QJsonDocument tree = QJsonDocument::fromJson(swaymsg({ "-t", "get_tree" }).toUtf8());
    QList<QJsonObject> nodes { tree.object() };
    while (!nodes.isEmpty()) {
        const QJsonObject node = nodes.takeLast();
        if (node.value(QStringLiteral("name")).toString() == QStringLiteral("珠格")
            && node.value(QStringLiteral("visible")).toBool()) {
            const QJsonObject rect = node.value(QStringLiteral("rect")).toObject();
            return SwayWindow { node.value(QStringLiteral("shell")).toString(),
                QRect(rect.value(QStringLiteral("x")).toInt(),
                    rect.value(QStringLiteral("y")).toInt(),
                    rect.value(QStringLiteral("width")).toInt(),
                    rect.value(QStringLiteral("height")).toInt()),
                node.value(QStringLiteral("type")).toString() == QStringLiteral("floating_con") };
        }
        for (const QString &key : { QStringLiteral("nodes"), QStringLiteral("floating_nodes") }) {
            for (const QJsonValue &child : node.value(key).toArray())
                nodes.append(child.toObject());
        }
    }
    return std::nullopt;
}

QImage WaylandTest::grim(const QString &name) const
{
    const QString dir = qEnvironmentVariable("BEADGRID_SCREENSHOT_DIR", m_env->root());
    const QString path = dir + QStringLiteral("/wayland-") + name + QStringLiteral(".png");
    const QString shot = m_env->root() + QStringLiteral("/shot.png");
    // Removed first, so that a failed grim yields a null image and not the previous screenshot.
    QFile::remove(shot);
    m_desktop->run(QStringLiteral("grim"), { shot });
    // QFile::copy does not overwrite, so an older picture of that name has to go.
    QFile::remove(path);
    QFile::copy(shot, path);
    return QImage(shot);
}

// An empty string stands for a file that cannot be opened, which lets callers poll before the app
// has first saved.
QString WaylandTest::saved() const
{
    QFile file(m_env->dataHome() + QStringLiteral("/beadgrid/nativeCalculator.json"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void WaylandTest::clickKeys(const QList<QPoint> &keys)
{
    const std::optional<SwayWindow> window = appWindow();
    QVERIFY(window.has_value());
    for (const QPoint &key : keys)
        QVERIFY(m_desktop->click(calculatorOf(window->frame) + key));
}

void WaylandTest::startApp(const QProcessEnvironment &environment)
{
    if (m_app)
        m_desktop->stopDaemon(m_app);
    m_app = m_desktop->startProgram(program, {}, environment);
    QVERIFY(m_app->waitForStarted());
}

void WaylandTest::initTestCase()
{
    for (const char *tool :
        { "Xvfb", "sway", "swaymsg", "grim", "Xwayland", "xdotool", "xev", "xprop", "xhost" }) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            QSKIP(qPrintable(QStringLiteral("needs %1 (scripts/deps test)").arg(tool)));
    }
    m_env = std::make_unique<TestEnvironment>();
    QVERIFY(m_env->isValid());
    for (const QString &dir : { m_env->runtimeDir(), m_env->configHome(), m_env->dataHome() })
        QVERIFY(QDir().mkpath(dir));
    QFile::setPermissions(m_env->runtimeDir(),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The compositor's own folder: its configuration, and its sockets as its runtime folder.
    QVERIFY(m_compositorHome.isValid());
    const QString swayConf = m_compositorHome.filePath(QStringLiteral("sway.conf"));
    QFile config(swayConf);
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write(swayConfig);
    config.close();
    if (::geteuid() == 0) {
        QVERIFY(::chown(qPrintable(m_compositorHome.path()), compositorUser, compositorUser) == 0);
        QVERIFY(::chown(qPrintable(swayConf), compositorUser, compositorUser) == 0);
    }

    // The compositor and XWayland, which it starts as a grandchild, stay in the process
    // group of their own that the desktop ends; as "nobody" they no longer die with the test
    // by themselves.
    m_desktop = std::make_unique<TestDesktop>();
    m_desktop->isolate(m_env->root());
    QProcessEnvironment &environment = m_desktop->environment();
    environment.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("x11"));
    environment.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
    QVERIFY2(m_desktop->startDisplay(QSize(screenWidth, screenHeight)), "Xvfb did not start");
    const QStringList sway = asCompositorUser(
        { QStringLiteral("env"), QStringLiteral("XDG_RUNTIME_DIR=") + m_compositorHome.path(),
            QStringLiteral("HOME=") + m_compositorHome.path(), QStringLiteral("sway"),
            QStringLiteral("-c"), swayConf });
    m_desktop->startDaemon(sway.first(), sway.mid(1));
    QTRY_VERIFY_WITH_TIMEOUT(
        [this] {
            const QDir runtime(m_compositorHome.path());
            const QStringList ipc = runtime.entryList({ "sway-ipc.*.sock" }, QDir::System);
            const QStringList wayland = runtime.entryList({ "wayland-*" }, QDir::System);
            if (ipc.isEmpty() || !wayland.contains(QStringLiteral("wayland-1")))
                return false;
            m_swaySocket = runtime.filePath(ipc.first());
            m_wayland = runtime.filePath(QStringLiteral("wayland-1"));
            return true;
        }(),
        20000);
    // XWayland's display is what the compositor hands its children; one of them lets our
    // user in when that is not the compositor's.
    const QString displayFile = m_compositorHome.filePath(QStringLiteral("xwayland-display"));
    const QString grant
        = ::geteuid() == 0 ? QStringLiteral("xhost +si:localuser:root && ") : QString();
    swaymsg({ QStringLiteral("exec"), grant + QStringLiteral("echo $DISPLAY > ") + displayFile });
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            QFile file(displayFile);
            m_xwayland = file.open(QIODevice::ReadOnly)
                ? QString::fromUtf8(file.readAll()).trimmed()
                : QString();
            return m_xwayland.startsWith(QLatin1Char(':'));
        }(),
        10000);
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), m_wayland);
}

void WaylandTest::cleanupTestCase()
{
    m_desktop.reset();
}

void WaylandTest::throughXWaylandTheWindowOpens()
{
    // What a GNOME session sets: the app chooses XWayland by itself.
    QProcessEnvironment environment = m_desktop->environment();
    environment.insert(QStringLiteral("DISPLAY"), m_xwayland);
    environment.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    startApp(environment);
    QTRY_VERIFY_WITH_TIMEOUT(appWindow().has_value(), 15000);
    const SwayWindow window = *appWindow();
    QCOMPARE(window.shell, QStringLiteral("xwayland"));
    // As an X11 client it keeps the sidebar's room to the calculator's left; sway centres the
    // whole window, as it places every window itself.
    QCOMPARE(window.frame, QRect(445, 241, 550, 418));
    // The card is drawn (once its first frame is up): the orange equals key.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            const QImage shot = grim(QStringLiteral("xwayland"));
            const QColor equals = shot.size() == QSize(screenWidth, screenHeight)
                ? shot.pixelColor(calculatorOf(window.frame) + keyEquals)
                : QColor();
            return equals.red() > 200 && equals.blue() < 80;
        }(),
        10000);
}

void WaylandTest::throughXWaylandKeysWork()
{
    clickKeys({ key7, keyTimes, key8, keyEquals });
    QTRY_VERIFY_WITH_TIMEOUT(saved().contains(QStringLiteral("\"result\":\"56\"")), 5000);
    grim(QStringLiteral("xwayland-keys"));
}

void WaylandTest::throughXWaylandDockingMinimises()
{
    // There is no tray: docking (here by the keyboard shortcut's --toggle) asks the window
    // manager to minimise the window. sway has no minimised state and keeps it shown, so the
    // test listens for the request on XWayland's root window.
    QProcess listener;
    QProcessEnvironment environment = m_desktop->environment();
    environment.insert(QStringLiteral("DISPLAY"), m_xwayland);
    listener.setProcessEnvironment(environment);
    dieWithTest(listener);
    listener.start(QStringLiteral("xev"), { "-root", "-event", "structure", "-event", "property" });
    QVERIFY(listener.waitForStarted());
    // It listens once it hears a message of our own on the root window.
    QByteArray seen;
    // Goes through env because the shared environment's DISPLAY is the outer server, while the
    // mark must land on XWayland's root window.
    const QStringList mark { QStringLiteral("DISPLAY=") + m_xwayland, QStringLiteral("xprop"),
        QStringLiteral("-root"), QStringLiteral("-f"), QStringLiteral("BEADGRID_TEST_MARK"),
        QStringLiteral("8s"), QStringLiteral("-set"), QStringLiteral("BEADGRID_TEST_MARK"),
        QStringLiteral("1") };
    // The mark is set again on each try, as a change made before xev listens is never reported.
    // Output is collected in seen because each read empties the buffer and a name may arrive in
    // two pieces.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            m_desktop->run(QStringLiteral("env"), mark);
            return (seen += listener.readAllStandardOutput()).contains("BEADGRID_TEST_MARK");
        }(),
        10000);

    int exitCode = -1;
    m_desktop->run(program, { "--toggle" }, &exitCode);
    QCOMPARE(exitCode, 0);
    // WM_CHANGE_STATE is the client message by which an X11 program asks the window manager to
    // iconify its window.
    QTRY_VERIFY_WITH_TIMEOUT(
        (seen += listener.readAllStandardOutput()).contains("WM_CHANGE_STATE"), 5000);
    stopProcess(listener);
    QCOMPARE(m_app->state(), QProcess::Running);
}

void WaylandTest::throughXWaylandClosingQuitsAndSaves()
{
    // sway's kill asks the window to close, as a user would, so the app gets to save and end with
    // code 0.
    swaymsg({ QStringLiteral("[title=\"珠格\"] kill") });
    QTRY_COMPARE_WITH_TIMEOUT(m_app->state(), QProcess::NotRunning, 10000);
    QCOMPARE(m_app->exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_app->exitCode(), 0);
    QVERIFY(saved().contains(QStringLiteral("\"result\":\"56\"")));
    QVERIFY(!appWindow().has_value());
}

void WaylandTest::waitUntilDrawn(const SwayWindow &window, const QString &name)
{
    const QPoint probe = window.frame.topLeft() + key9;
    QTRY_VERIFY_WITH_TIMEOUT(grim(name).pixel(probe) != m_emptyScreen.pixel(probe), 15000);
}

void WaylandTest::waitUntilSettled() const
{
    QImage last;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            const QImage now = grim(QStringLiteral("settled"));
            return !now.isNull() && std::exchange(last, now) == now;
        }(),
        10000);
}

void WaylandTest::nativeWaylandWindowFloatsAndKeysWork()
{
    QProcessEnvironment environment = m_desktop->environment();
    // Wayland alone: the app opens it by itself, with no platform chosen for it.
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    m_emptyScreen = grim(QStringLiteral("native-empty"));
    startApp(environment);
    QTRY_VERIFY_WITH_TIMEOUT(appWindow().has_value(), 15000);
    const SwayWindow window = *appWindow();
    QCOMPARE(window.shell, QStringLiteral("xdg_shell"));
    // No rule makes it float: its fixed size does, at that size, where sway centres it.
    QVERIFY(window.floating);
    QCOMPARE(window.frame,
        QRect(QPoint((screenWidth - 320) / 2, (screenHeight - 418) / 2), QSize(320, 418)));
    waitUntilDrawn(window, QStringLiteral("native-first"));
    clickKeys({ key9, keyTimes, key9, keyEquals });
    QTRY_VERIFY_WITH_TIMEOUT(saved().contains(QStringLiteral("\"result\":\"81\"")), 5000);
    grim(QStringLiteral("native"));
}

void WaylandTest::nativeWaylandToggleHidesAndShows()
{
    // No tray, and sway keeps no minimised windows: the toggle hides the window for real.
    for (const bool shown : { false, true }) {
        int exitCode = -1;
        m_desktop->run(program, { "--toggle" }, &exitCode);
        QCOMPARE(exitCode, 0);
        QTRY_COMPARE_WITH_TIMEOUT(appWindow().has_value(), shown, 10000);
    }
    QCOMPARE(m_app->state(), QProcess::Running);
    const SwayWindow window = *appWindow();
    QVERIFY(window.floating);
    QCOMPARE(window.frame.size(), QSize(320, 418));
    // Back with its keys drawn and working.
    waitUntilDrawn(window, QStringLiteral("native-toggled"));
    clickKeys({ key7, keyTimes, key9, keyEquals });
    QTRY_VERIFY_WITH_TIMEOUT(saved().contains(QStringLiteral("\"result\":\"63\"")), 5000);
}

void WaylandTest::nativeWaylandHistoryResizesTheFloatingWindow()
{
    // The fixed size follows the sidebar as it opens and closes: the window takes each size
    // and stays floating. Each click waits for the screen to settle: one that came while the
    // sidebar unfolded was seen lost.
    for (const int width : { 550, 320 }) {
        waitUntilSettled();
        QVERIFY(m_desktop->click(appWindow()->frame.topLeft() + historyButton));
        QTRY_COMPARE_WITH_TIMEOUT(
            appWindow().value_or(SwayWindow {}).frame.size(), QSize(width, 418), 5000);
        QVERIFY(appWindow()->floating);
    }
    grim(QStringLiteral("native-history-closed"));
}

void WaylandTest::nativeWaylandDragMovesThroughTheCompositor()
{
    // A program cannot move its own window on Wayland: the compositor moves it.
    const QRect before = appWindow()->frame;
    const QPoint grab = before.topLeft() + dragHandle;
    const QPoint by(-200, 120);
    QVERIFY(m_desktop->xdotool(
        { "mousemove", QString::number(grab.x()), QString::number(grab.y()), "mousedown", "1" }));
    for (int step = 1; step <= 10; ++step) {
        const QPoint at = grab + by * step / 10;
        QVERIFY(
            m_desktop->xdotool({ "mousemove", QString::number(at.x()), QString::number(at.y()) }));
    }
    QVERIFY(m_desktop->xdotool({ "mouseup", "1" }));
    QTRY_COMPARE_WITH_TIMEOUT(
        appWindow().value_or(SwayWindow {}).frame, before.translated(by), 5000);
    // Released, it stays a floating window of its own size where it was dropped.
    QVERIFY(appWindow()->floating);
    clickKeys({ key8, keyEquals });
    QTRY_VERIFY_WITH_TIMEOUT(saved().contains(QStringLiteral("\"display\":\"8\"")), 5000);
    QCOMPARE(appWindow()->frame, before.translated(by));
}

void WaylandTest::nativeWaylandClosingQuits()
{
    swaymsg({ QStringLiteral("[title=\"珠格\"] kill") });
    QTRY_COMPARE_WITH_TIMEOUT(m_app->state(), QProcess::NotRunning, 10000);
    QCOMPARE(m_app->exitCode(), 0);
}

QTEST_GUILESS_MAIN(WaylandTest)
#include "tst_wayland.moc"
