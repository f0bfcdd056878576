// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestDesktop.h"
#include "TrayWatcher.h"

#include <QDBusConnection>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

// The tray watcher on a real X server and a private session bus, with trays made by the test:
// an XEmbed tray is a window owning the manager selection, a StatusNotifierItem host's watcher
// a name on the bus. Each comes, is heard, and goes in one of the ways a tray goes.

namespace {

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

int main(int argc, char **argv)
{
    // The watcher listens on the application's own X connection: the server comes first.
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()) {
        std::puts("SKIP: needs Xvfb (scripts/deps test)");
        return 0;
    }
    TestDesktop desktop;
    QProcessEnvironment &environment = desktop.environment();
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    if (!desktop.startDisplay(QSize(640, 480)))
        return 1;
    if (!QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
        desktop.startSessionBus();
    for (const char *name : { "DISPLAY", "DBUS_SESSION_BUS_ADDRESS" }) {
        const QString value = environment.value(QString::fromLatin1(name));
        if (value.isEmpty())
            qunsetenv(name);
        else
            qputenv(name, value.toLocal8Bit());
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    qunsetenv("WAYLAND_DISPLAY");
    QGuiApplication app(argc, argv);
    TrayWatcherTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_traywatcher.moc"
