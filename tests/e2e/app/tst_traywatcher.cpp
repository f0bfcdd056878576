// SPDX-License-Identifier: GPL-3.0-or-later
#include "TrayWatcher.h"

#include <QDBusConnection>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <xcb/xcb.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

// The tray watcher on a real X server and a private session bus, with trays made by the test:
// an XEmbed tray is a window owning the manager selection, a StatusNotifierItem host's watcher
// a name on the bus. Each comes, is heard, and goes in one of the ways a tray goes.

namespace {

std::vector<pid_t> servers;

/// Starts program, which prints where to reach it on the descriptor named by "{fd}" in its
/// arguments; empty when it did not. It dies with the test, if not ended before.
std::string startServer(const char *program, std::vector<std::string> arguments)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        close(fds[0]);
        std::vector<char *> argv { const_cast<char *>(program) };
        for (std::string &argument : arguments) {
            if (const auto at = argument.find("{fd}"); at != std::string::npos)
                argument.replace(at, 4, std::to_string(fds[1]));
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        execvp(program, argv.data());
        _exit(127);
    }
    close(fds[1]);
    if (pid > 0)
        servers.push_back(pid);
    char buffer[512] = {};
    const ssize_t n = pid > 0 ? read(fds[0], buffer, sizeof buffer - 1) : -1;
    close(fds[0]);
    if (n <= 0)
        return {};
    return std::string(buffer, buffer + n - (buffer[n - 1] == '\n'));
}

/// An XEmbed tray as far as a watcher can tell: a window of its own client owning the
/// selection.
class XEmbedTray
{
public:
    XEmbedTray()
    {
        int screenNumber = 0;
        m_connection = xcb_connect(nullptr, &screenNumber);
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
        for (int i = 0; i < screenNumber; ++i)
            xcb_screen_next(&screens);
        m_window = xcb_generate_id(m_connection);
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, screens.data->root, 0, 0, 1,
            1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(screenNumber);
        xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(m_connection,
            xcb_intern_atom(m_connection, 0, uint16_t(name.size()), name.c_str()), nullptr);
        m_selection = atom ? atom->atom : 0;
        free(atom);
        setOwner(m_window);
    }
    ~XEmbedTray() { quit(); }

    void release() { setOwner(XCB_NONE); }
    void quit()
    {
        if (m_connection)
            xcb_disconnect(std::exchange(m_connection, nullptr));
    }

private:
    void setOwner(xcb_window_t owner)
    {
        xcb_set_selection_owner(m_connection, owner, m_selection, XCB_CURRENT_TIME);
        xcb_flush(m_connection);
    }

    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_window = 0;
    xcb_atom_t m_selection = 0;
};

enum class Tray { XEmbed, Notifier };
enum class Goes { Releases, Quits };

} // namespace

Q_DECLARE_METATYPE(Tray)
Q_DECLARE_METATYPE(Goes)

class TrayWatcherTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void hearsATrayComeAndGo_data();
    void hearsATrayComeAndGo();
};

void TrayWatcherTest::hearsATrayComeAndGo_data()
{
    QTest::addColumn<Tray>("tray");
    QTest::addColumn<Goes>("goes");
    QTest::newRow("XEmbed tray gives up its selection") << Tray::XEmbed << Goes::Releases;
    QTest::newRow("XEmbed tray quits") << Tray::XEmbed << Goes::Quits;
    QTest::newRow("notifier watcher gives up its name") << Tray::Notifier << Goes::Releases;
    QTest::newRow("notifier watcher quits") << Tray::Notifier << Goes::Quits;
}

void TrayWatcherTest::hearsATrayComeAndGo()
{
    QFETCH(Tray, tray);
    QFETCH(Goes, goes);
    const QString busName = QStringLiteral("tray host");
    if (tray == Tray::Notifier && !QDBusConnection::sessionBus().isConnected())
        QSKIP("needs dbus-daemon (scripts/deps test)");

    platform::TrayWatcher watcher;
    QSignalSpy changes(&watcher, &platform::TrayWatcher::changed);
    QVERIFY(!watcher.present());

    std::optional<XEmbedTray> xembed;
    if (tray == Tray::XEmbed) {
        xembed.emplace();
    } else {
        QDBusConnection host = QDBusConnection::connectToBus(
            qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"), busName);
        QVERIFY(host.registerService(platform::TrayWatcher::notifierWatcher));
    }
    QTRY_VERIFY_WITH_TIMEOUT(watcher.present(), 10000);
    QVERIFY(!changes.isEmpty());
    // A watcher made while the tray is there knows it at once.
    QVERIFY(platform::TrayWatcher().present());

    const qsizetype heard = changes.size();
    if (tray == Tray::XEmbed && goes == Goes::Releases)
        xembed->release();
    else if (tray == Tray::XEmbed)
        xembed->quit();
    else if (goes == Goes::Releases)
        QVERIFY(QDBusConnection(busName).unregisterService(platform::TrayWatcher::notifierWatcher));
    else
        QDBusConnection::disconnectFromBus(busName);
    QTRY_VERIFY_WITH_TIMEOUT(!watcher.present(), 10000);
    QVERIFY(changes.size() > heard);
    QVERIFY(!platform::TrayWatcher().present());
    QDBusConnection::disconnectFromBus(busName);
}

void stopServers()
{
    for (const pid_t pid : servers) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
}

int main(int argc, char **argv)
{
    // The watcher listens on the application's own X connection: the server comes first.
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()) {
        std::puts("SKIP: needs Xvfb (scripts/deps test)");
        return 0;
    }
    const std::string display = startServer("Xvfb",
        { "-displayfd", "{fd}", "-nolisten", "tcp", "-noreset", "-screen", "0", "640x480x24" });
    if (display.empty()) {
        stopServers();
        return 1;
    }
    setenv("DISPLAY", (":" + display).c_str(), 1);
    // The number comes before a loaded server always takes connections.
    for (int tries = 0;; ++tries) {
        xcb_connection_t *probe = xcb_connect(nullptr, nullptr);
        const bool up = !xcb_connection_has_error(probe);
        xcb_disconnect(probe);
        if (up)
            break;
        if (tries == 400) {
            stopServers();
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    if (!QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()) {
        const std::string bus
            = startServer("dbus-daemon", { "--session", "--nofork", "--print-address={fd}" });
        if (!bus.empty())
            setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
    }
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    unsetenv("WAYLAND_DISPLAY");
    int result = 0;
    {
        QGuiApplication app(argc, argv);
        TrayWatcherTest test;
        result = QTest::qExec(&test, argc, argv);
    }
    stopServers();
    return result;
}

#include "tst_traywatcher.moc"
