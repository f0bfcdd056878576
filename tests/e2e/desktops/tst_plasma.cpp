// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppWindows.h"
#include "TestDesktop.h"
#include "TestEnvironment.h"
#include "TestProcesses.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <memory>
#include <optional>
#include <sys/prctl.h>

// The tray app on KDE Plasma 5.27: plasmashell on kwin_x11 on a private X server and session
// bus, as a Plasma session starts them (kded5 with its StatusNotifierWatcher module, which
// Plasma's system tray hosts items through). The item shows in the tray of Plasma's bottom
// panel; Plasma activates it on a left click, telling where, and draws its menu itself.

namespace {

const QString program = QStringLiteral(BEADGRID_PROGRAM);
constexpr QSize screen(1440, 900);
// Where the keys are, from the calculator column's left edge and the card's top.
const QPoint key2(123, 323);
const QPoint key3(195, 323);
const QPoint keyPlus(267, 323);
const QPoint keyEquals(267, 375);
// Longer than the double-click interval: clicks this far apart are single clicks.
constexpr int doubleClickMs = 600;

} // namespace

class PlasmaTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void itemShowsInPlasmasTray();
    void leftClickOpensPopoverAtTheIcon();
    void calculates();
    void anotherProgramTakesTheFocus();
    void menuIsPlasmasAndQuits();

private:
    /// The app's shown window (popover or standalone), leaving out menus and tooltips.
    std::optional<XWindow> appWindow() const;
    QString activeWindow() const;
    QImage screenshot(const QString &name) const;
    bool click(QPoint at, int button = 1);
    QDBusMessage callSession(const QString &service, const QString &path, const QString &interface,
        const QString &method, const QVariantList &arguments) const;

    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<TestDesktop> m_desktop;
    std::unique_ptr<QProcess> m_app;
    QRect m_panel;
    QRect m_icon;
    QElapsedTimer m_lastClick;
};

std::optional<XWindow> PlasmaTest::appWindow() const
{
    if (std::optional<XWindow> shown = m_desktop->window(appwindows::window()))
        return shown;
    return m_desktop->window(appwindows::popover());
}

QString PlasmaTest::activeWindow() const
{
    return m_desktop->run(QStringLiteral("xdotool"), { "getactivewindow" }).trimmed();
}

QImage PlasmaTest::screenshot(const QString &name) const
{
    const QString dir = qEnvironmentVariable("BEADGRID_SCREENSHOT_DIR", m_env->root());
    return m_desktop->screenshot(dir + QStringLiteral("/plasma-") + name + QStringLiteral(".png"));
}

bool PlasmaTest::click(QPoint at, int button)
{
    if (m_lastClick.isValid())
        QTest::qWait(qMax(0, doubleClickMs - int(m_lastClick.elapsed())));
    const bool clicked = m_desktop->click(at, button);
    m_lastClick.start();
    return clicked;
}

QDBusMessage PlasmaTest::callSession(const QString &service, const QString &path,
    const QString &interface, const QString &method, const QVariantList &arguments) const
{
    const QString address
        = m_desktop->environment().value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("plasma-probe"));
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
    call.setArguments(arguments);
    return bus.call(call, QDBus::Block, 10000);
}

void PlasmaTest::initTestCase()
{
    for (const char *tool : { "Xvfb", "kwin_x11", "kded5", "plasmashell", "dbus-daemon", "xdotool",
             "xwininfo", "xprop", "xmessage", "import" }) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            QSKIP(qPrintable(QStringLiteral("KDE Plasma cannot run here: needs %1 (scripts/deps "
                                            "test)")
                                 .arg(QLatin1String(tool))));
    }
    if (!QFileInfo::exists(QStringLiteral("/usr/share/plasma/shells/org.kde.plasma.desktop")))
        QSKIP("KDE Plasma cannot run here: needs plasma-desktop, its desktop shell (scripts/deps "
              "test)");
    QVERIFY(::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0);
    m_env = std::make_unique<TestEnvironment>();
    QVERIFY(m_env->isValid());
    QVERIFY(QDir().mkpath(m_env->runtimeDir()));
    QFile::setPermissions(m_env->runtimeDir(),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    m_desktop = std::make_unique<TestDesktop>();
    QVERIFY2(m_desktop->startDisplay(screen), "Xvfb did not start");
    QProcessEnvironment &environment = m_desktop->environment();
    environment.insert(QStringLiteral("HOME"), m_env->root());
    environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("KDE"));
    environment.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("x11"));
    environment.insert(QStringLiteral("KDE_FULL_SESSION"), QStringLiteral("true"));
    environment.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("SESSION_MANAGER"));
    QVERIFY2(m_desktop->startSessionBus(), "dbus-daemon did not start");

    m_desktop->startDaemon(QStringLiteral("kwin_x11"), {});
    m_desktop->startDaemon(QStringLiteral("kded5"), {});
    // A Plasma session has kded load the watcher; here it is asked for it by name. A shell that
    // does not come up says so: the app is not to blame for it.
    if (!QTest::qWaitFor(
            [this] {
                return callSession(QStringLiteral("org.kde.kded5"), QStringLiteral("/kded"),
                    QStringLiteral("org.kde.kded5"), QStringLiteral("loadModule"),
                    { QStringLiteral("statusnotifierwatcher") })
                    .arguments()
                    .value(0)
                    .toBool();
            },
            30000))
        QSKIP("KDE Plasma cannot run here: kded5 did not load its StatusNotifierWatcher");
    m_desktop->startDaemon(QStringLiteral("plasmashell"), { QStringLiteral("--no-respawn") });
    // Up once its panel is mapped and the work area leaves it out.
    if (!QTest::qWaitFor(
            [this] {
                for (const XWindow &window :
                    m_desktop->visibleWindows(QStringLiteral("plasmashell"))) {
                    if (window.frame.width() == screen.width()
                        && window.frame.bottom() == screen.height() - 1
                        && window.frame.height() < 100) {
                        m_panel = window.frame;
                        return true;
                    }
                }
                return false;
            },
            60000))
        QSKIP("KDE Plasma cannot run here: plasmashell showed no panel within a minute");
    QTRY_COMPARE_WITH_TIMEOUT(m_desktop->workArea().bottom(), m_panel.top() - 1, 20000);

    m_app = std::make_unique<QProcess>();
    m_app->setProcessEnvironment(environment);
    m_app->setProcessChannelMode(QProcess::ForwardedChannels);
    dieWithTest(*m_app);
    m_app->start(program, {});
    QVERIFY(m_app->waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(appWindow().has_value(), 20000);
}

void PlasmaTest::cleanupTestCase()
{
    if (m_app)
        stopProcess(*m_app);
    if (m_desktop)
        m_desktop->stopAll();
}

void PlasmaTest::itemShowsInPlasmasTray()
{
    QTRY_VERIFY_WITH_TIMEOUT(
        callSession(QStringLiteral("org.kde.StatusNotifierWatcher"),
            QStringLiteral("/StatusNotifierWatcher"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
            { QStringLiteral("org.kde.StatusNotifierWatcher"),
                QStringLiteral("RegisteredStatusNotifierItems") })
                .arguments()
                .value(0)
                .value<QDBusVariant>()
                .variant()
                .toStringList()
                .filter(QStringLiteral("/StatusNotifierItem"))
                .size()
            == 1,
        20000);
    // Plasma's tray draws its own icons in the theme's dark symbolic strokes; ours is the light
    // neutral body among them.
    QTRY_VERIFY_WITH_TIMEOUT(
        [this] {
            const QImage shot = screenshot(QStringLiteral("tray"));
            QRect found;
            for (int y = m_panel.top(); y <= m_panel.bottom(); ++y) {
                for (int x = m_panel.center().x(); x <= m_panel.right(); ++x) {
                    const QRgb pixel = shot.pixel(x, y);
                    if (qRed(pixel) == qGreen(pixel) && qGreen(pixel) == qBlue(pixel)
                        && qRed(pixel) >= 235)
                        found |= QRect(x, y, 1, 1);
                }
            }
            m_icon = found;
            return found.width() >= 8 && found.width() <= 48 && found.height() >= 8;
        }(),
        20000);
}

void PlasmaTest::leftClickOpensPopoverAtTheIcon()
{
    QVERIFY(m_icon.isValid());
    if (appWindow()) {
        int exitCode = -1;
        m_desktop->run(program, { "--toggle" }, &exitCode);
        QCOMPARE(exitCode, 0);
        QTRY_VERIFY_WITH_TIMEOUT(!appWindow().has_value(), 10000);
    }
    QVERIFY(click(m_icon.center()));
    QTRY_VERIFY_WITH_TIMEOUT(appWindow().has_value(), 10000);
    const QRect popover = appWindow()->frame;
    screenshot(QStringLiteral("popover"));
    // Above the bottom panel, over the icon.
    QVERIFY2(popover.bottom() < m_panel.top() && popover.bottom() > m_panel.top() - 40,
        qPrintable(QStringLiteral("popover %1..%2, panel from %3")
                       .arg(popover.top())
                       .arg(popover.bottom())
                       .arg(m_panel.top())));
    QVERIFY2(popover.left() <= m_icon.center().x() && popover.right() >= m_icon.center().x(),
        qPrintable(QStringLiteral("popover %1..%2, icon at %3")
                       .arg(popover.left())
                       .arg(popover.right())
                       .arg(m_icon.center().x())));
    QTRY_COMPARE_WITH_TIMEOUT(activeWindow(), appWindow()->id, 10000);
}

void PlasmaTest::calculates()
{
    const std::optional<XWindow> popover = appWindow();
    QVERIFY(popover.has_value());
    // The calculator column is the frame's right 320 points; the arrow above the card makes
    // the popover 10 points short of the window's 418.
    const QPoint card(popover->frame.right() + 1 - 320, popover->frame.bottom() + 1 - 418);
    for (const QPoint &key : { key2, keyPlus, key3, keyEquals })
        QVERIFY(click(card + key));
    screenshot(QStringLiteral("calculated"));
}

void PlasmaTest::anotherProgramTakesTheFocus()
{
    QVERIFY(appWindow().has_value());
    QProcess *other = m_desktop->startDaemon(QStringLiteral("xmessage"),
        { QStringLiteral("-geometry"), QStringLiteral("+40+100"),
            QStringLiteral("another program") });
    std::optional<XWindow> found;
    QTRY_VERIFY_WITH_TIMEOUT((found = [this]() -> std::optional<XWindow> {
        const QList<XWindow> windows = m_desktop->visibleWindows(QStringLiteral("xmessage"));
        return windows.isEmpty() ? std::nullopt : std::optional(windows.first());
    }())
                                 .has_value(),
        10000);
    QVERIFY(click(found->frame.center()));
    QTRY_VERIFY_WITH_TIMEOUT(!appWindow().has_value(), 10000);
    m_desktop->stopDaemon(other);
}

void PlasmaTest::menuIsPlasmasAndQuits()
{
    QVERIFY(click(m_icon.center(), 3));
    // Plasma draws the menu from what the item exports: a small window of plasmashell's at the
    // icon, two items and a separator high, and none of ours.
    std::optional<XWindow> menu;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            for (const XWindow &window : m_desktop->visibleWindows(QStringLiteral("plasmashell"))) {
                if (window.frame.top() < m_panel.top() && window.frame.width() < 400
                    && window.frame.height() > 30 && window.frame.height() < 100)
                    menu = window;
            }
            return menu.has_value();
        }(),
        10000);
    screenshot(QStringLiteral("menu"));
    QVERIFY(!appWindow().has_value());
    // Up takes the last item, "退出珠格".
    QVERIFY(m_desktop->xdotool({ "key", "Up", "Return" }));
    QTRY_COMPARE_WITH_TIMEOUT(m_app->state(), QProcess::NotRunning, 15000);
    QCOMPARE(m_app->exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_app->exitCode(), 0);
    QFile saved(m_env->dataHome() + QStringLiteral("/beadgrid/nativeCalculator.json"));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QByteArray text = saved.readAll();
    QVERIFY2(text.contains("\"5\""), text.left(400).constData());
}

QTEST_GUILESS_MAIN(PlasmaTest)
#include "tst_plasma.moc"
