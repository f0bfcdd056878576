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
#include <memory>
#include <optional>

// The tray app under a StatusNotifierItem host: an xfce4-panel whose tray plugin shows items
// over D-Bus, on a private session bus and X server. Such a host tells the item nothing of
// where its icon is; the popover must still hang under the icon that was clicked, and the
// menu is the host's, drawn from what the app exports.

namespace {

const QString program = QStringLiteral(BEADGRID_PROGRAM);
constexpr int screenWidth = 1440;
constexpr int screenHeight = 900;
constexpr int settleMs = 1000;
// Longer than the double-click interval of Qt and of the host.
constexpr int doubleClickMs = 600;

// One top panel holding only the tray, in its middle.
const char panelChannel[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="30"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
        <value type="int" value="2"/>
        <value type="int" value="3"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="separator">
      <property name="expand" type="bool" value="true"/>
      <property name="style" type="uint" value="0"/>
    </property>
    <property name="plugin-2" type="string" value="systray"/>
    <property name="plugin-3" type="string" value="separator">
      <property name="expand" type="bool" value="true"/>
      <property name="style" type="uint" value="0"/>
    </property>
  </property>
</channel>
)";

} // namespace

class SniTrayTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void itemRegistersWithTheHost();
    void clickShowsPopoverUnderTheIcon();
    void doubleClickIsOneToggle();
    void clickOnThePanelCloses();
    void menuThroughTheHost();
    void popoverClosesWithItsHost();
    void quitThroughTheHost();

private:
    std::optional<XWindow> window() const { return m_desktop->window(appwindows::window()); }
    std::optional<XWindow> popover() const { return m_desktop->window(appwindows::popover()); }
    /// Whether the app shows windows of its own other than the window and the popover.
    bool othersOfOurs() const;
    /// The host's menu: a window of the panel's plugin below the panel.
    std::optional<XWindow> hostMenu() const;
    QImage screenshot(const QString &name) const;
    /// Clicks as a user clicks again: never so soon after the last click that the two would
    /// make a double click, or that the host's menu would still hold the pointer.
    bool click(QPoint at, int button = 1, int repeat = 1);
    bool clickIcon(int button = 1, int repeat = 1)
    {
        return click(m_icon.center(), button, repeat);
    }
    /// Right-clicks the icon until the host's menu opens (a click the host's closing menu
    /// swallowed is clicked again, as a user would).
    std::optional<XWindow> openHostMenu();

    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<TestDesktop> m_desktop;
    QProcess *m_app = nullptr;
    QProcess *m_host = nullptr;
    QRect m_panel;
    QRect m_icon;
    QElapsedTimer m_lastClick;
};

bool SniTrayTest::click(QPoint at, int button, int repeat)
{
    if (m_lastClick.isValid())
        QTest::qWait(qMax(0, doubleClickMs - int(m_lastClick.elapsed())));
    const bool clicked = m_desktop->click(at, button, repeat);
    m_lastClick.start();
    return clicked;
}

std::optional<XWindow> SniTrayTest::openHostMenu()
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (!clickIcon(3))
            return std::nullopt;
        // The menu found is the one returned: looking again could meet its windows going
        // away, which the search then reports as no window at all.
        std::optional<XWindow> menu;
        if (QTest::qWaitFor([&] { return (menu = hostMenu()).has_value(); }, 3000))
            return menu;
    }
    return std::nullopt;
}

bool SniTrayTest::othersOfOurs() const
{
    const QList<XWindow> ours = m_desktop->visibleWindows(appwindows::app);
    return std::any_of(ours.begin(), ours.end(), [](const XWindow &window) {
        return !appwindows::window().matches(window) && !appwindows::popover().matches(window);
    });
}

std::optional<XWindow> SniTrayTest::hostMenu() const
{
    const WindowQuery menu { .className = QStringLiteral("wrapper-2.0"),
        .type = QStringLiteral("popup_menu") };
    for (const XWindow &window : m_desktop->windows(menu)) {
        if (window.frame.top() >= m_panel.bottom())
            return window;
    }
    return std::nullopt;
}

QImage SniTrayTest::screenshot(const QString &name) const
{
    const QString dir = qEnvironmentVariable("BEADGRID_SCREENSHOT_DIR", m_env->root());
    return m_desktop->screenshot(dir + QStringLiteral("/sni-") + name + QStringLiteral(".png"));
}

void SniTrayTest::initTestCase()
{
    for (const char *tool : { "Xvfb", "openbox", "xfce4-panel", "dbus-daemon", "dbus-send", "xprop",
             "xdotool", "xwininfo", "import" }) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            QSKIP(qPrintable(QStringLiteral("needs %1 (scripts/deps test)").arg(tool)));
    }
    m_env = std::make_unique<TestEnvironment>();
    QVERIFY(m_env->isValid());
    QVERIFY(QDir().mkpath(m_env->runtimeDir()));
    QFile::setPermissions(m_env->runtimeDir(),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString channels
        = m_env->configHome() + QStringLiteral("/xfce4/xfconf/xfce-perchannel-xml");
    QVERIFY(QDir().mkpath(channels));
    QFile channel(channels + QStringLiteral("/xfce4-panel.xml"));
    QVERIFY(channel.open(QIODevice::WriteOnly));
    channel.write(panelChannel);
    channel.close();

    // The bus starts the panel's settings daemon; the desktop ends it with the bus.
    m_desktop = std::make_unique<TestDesktop>();
    m_desktop->isolate(m_env->root());
    m_desktop->environment().insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
    m_desktop->environment().remove(QStringLiteral("SESSION_MANAGER"));
    QVERIFY2(m_desktop->startDisplay(QSize(screenWidth, screenHeight)), "Xvfb did not start");
    QVERIFY2(m_desktop->startSessionBus(), "dbus-daemon did not start");
    QVERIFY(m_desktop->startWindowManager());
    m_host = m_desktop->startDaemon(QStringLiteral("xfce4-panel"), {});
    // The host is up once it owns the watcher's name.
    QTRY_VERIFY_WITH_TIMEOUT(
        m_desktop
            ->run(QStringLiteral("dbus-send"),
                { "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                    "/org/freedesktop/DBus", "org.freedesktop.DBus.ListNames" })
            .contains(QStringLiteral("org.kde.StatusNotifierWatcher")),
        20000);
    QTRY_VERIFY_WITH_TIMEOUT(
        [this] {
            for (const XWindow &window : m_desktop->visibleWindows(QStringLiteral("xfce4-panel"))) {
                if (window.frame.width() == screenWidth && window.frame.top() == 0) {
                    m_panel = window.frame;
                    return true;
                }
            }
            return false;
        }(),
        20000);
    // The app is placed in the work area: wait for the window manager to leave out the panel.
    QTRY_COMPARE_WITH_TIMEOUT(m_desktop->workArea().top(), m_panel.bottom() + 1, 20000);

    m_app = m_desktop->startProgram(program);
    QVERIFY(m_app->waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(window().has_value(), 15000);
}

void SniTrayTest::cleanupTestCase()
{
    m_desktop.reset();
}

void SniTrayTest::itemRegistersWithTheHost()
{
    QTRY_VERIFY_WITH_TIMEOUT(
        m_desktop
            ->run(QStringLiteral("dbus-send"),
                { "--session", "--print-reply", "--dest=org.kde.StatusNotifierWatcher",
                    "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties.Get",
                    "string:org.kde.StatusNotifierWatcher",
                    "string:RegisteredStatusNotifierItems" })
            .contains(QStringLiteral("/StatusNotifierItem")),
        10000);
    // No XEmbed icon of ours: the host draws the item.
    QVERIFY2(!othersOfOurs(), qPrintable(m_desktop->describeWindows()));

    // The icon's dark rim is the only ink on the panel: find it there.
    QTRY_VERIFY_WITH_TIMEOUT(
        [this] {
            const QImage shot = screenshot(QStringLiteral("launch"));
            QRect found;
            for (int y = m_panel.top(); y < m_panel.bottom(); ++y) {
                for (int x = 0; x < shot.width(); ++x) {
                    if (qGray(shot.pixel(x, y)) < 160)
                        found |= QRect(x, y, 1, 1);
                }
            }
            m_icon = found;
            return found.width() >= 8 && found.height() >= 12 && found.width() <= 40;
        }(),
        10000);
}

void SniTrayTest::clickShowsPopoverUnderTheIcon()
{
    QVERIFY(m_icon.isValid());
    const QPoint click = m_icon.center();
    QVERIFY(clickIcon());
    QTRY_VERIFY_WITH_TIMEOUT(popover().has_value(), 5000);
    const QRect card = popover()->frame;
    // Under the panel, the calculator centred on the click as far as the open sidebar and rail
    // allow; the pointer's pixel counts by its middle.
    QCOMPARE(card.top(), m_panel.bottom() + 1);
    // The calculator's left edge: the panel keeps the sidebar's room to its left.
    QCOMPARE(
        card.right() + 1 - 320, qRound(qBound(398.0, click.x() + 0.5, screenWidth - 212.0) - 160));
    QTRY_VERIFY(!window().has_value());
    // The arrow points at the icon.
    const QImage shot = screenshot(QStringLiteral("popover"));
    QVERIFY2(qGray(shot.pixel(click.x(), card.top() + 7)) > 200, "no arrow under the icon");

    QVERIFY(clickIcon());
    QTRY_VERIFY_WITH_TIMEOUT(!popover().has_value(), 5000);
}

void SniTrayTest::doubleClickIsOneToggle()
{
    QVERIFY(!popover().has_value());
    QVERIFY(clickIcon(1, 2));
    QTRY_VERIFY_WITH_TIMEOUT(popover().has_value(), 5000);
    QVERIFY2(holdsFor(settleMs, [this] { return popover().has_value(); }),
        "the second click of the double click closed the popover");
    QVERIFY(clickIcon(1, 2));
    QTRY_VERIFY_WITH_TIMEOUT(!popover().has_value(), 5000);
}

void SniTrayTest::clickOnThePanelCloses()
{
    QVERIFY(!popover().has_value());
    QVERIFY(clickIcon());
    QTRY_VERIFY_WITH_TIMEOUT(popover().has_value(), 5000);
    const QString shown = popover()->id;
    QTRY_COMPARE_WITH_TIMEOUT(m_desktop->activeWindow(), shown, 10000);
    // An empty part of the panel, which takes no focus: only the click itself tells the app.
    const QPoint emptyPanel(m_panel.left() + 200, m_panel.center().y());
    QVERIFY(click(emptyPanel));
    QTRY_VERIFY_WITH_TIMEOUT(!popover().has_value(), 5000);
}

void SniTrayTest::menuThroughTheHost()
{
    const std::optional<XWindow> opened = openHostMenu();
    QVERIFY(opened.has_value());
    const QRect menu = opened->frame;
    screenshot(QStringLiteral("menu"));
    // Two items and a separator, next to the icon; no menu window of our own.
    QVERIFY2(menu.height() < 90, qPrintable(QStringLiteral("menu %1 high").arg(menu.height())));
    QVERIFY(qAbs(menu.center().x() - m_icon.center().x()) < 200);
    QVERIFY2(!othersOfOurs(), qPrintable(m_desktop->describeWindows()));

    QVERIFY(click(QPoint(menu.center().x(), menu.top() + 14))); // "打开独立窗口"
    QTRY_VERIFY_WITH_TIMEOUT(window().has_value(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!hostMenu().has_value(), 5000);
}

void SniTrayTest::popoverClosesWithItsHost()
{
    if (window()) {
        int exitCode = -1;
        m_desktop->run(program, { "--toggle" }, &exitCode);
        QCOMPARE(exitCode, 0);
        QTRY_VERIFY_WITH_TIMEOUT(!window().has_value(), 5000);
    }
    QVERIFY(clickIcon());
    QTRY_VERIFY_WITH_TIMEOUT(popover().has_value(), 5000);
    m_desktop->stopDaemon(m_host);
    m_host = nullptr;
    // The watcher's name goes with the host: the popover closes at once, and the window, the
    // only way back left, shows.
    QTRY_VERIFY_WITH_TIMEOUT(!popover().has_value(), 3000);
    QTRY_VERIFY_WITH_TIMEOUT(window().has_value(), 3000);

    // A host that comes back gets the item again, at the same place in the panel.
    m_host = m_desktop->startDaemon(QStringLiteral("xfce4-panel"), {});
    QTRY_VERIFY_WITH_TIMEOUT(
        m_desktop
            ->run(QStringLiteral("dbus-send"),
                { "--session", "--print-reply", "--dest=org.kde.StatusNotifierWatcher",
                    "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties.Get",
                    "string:org.kde.StatusNotifierWatcher",
                    "string:RegisteredStatusNotifierItems" })
            .contains(QStringLiteral("/StatusNotifierItem")),
        20000);
    QTRY_VERIFY_WITH_TIMEOUT(
        [this] {
            // The icon's dark rim, where it was.
            const QImage shot = screenshot(QStringLiteral("host-back"));
            int ink = 0;
            for (int y = m_icon.top(); y <= m_icon.bottom(); ++y) {
                for (int x = m_icon.left(); x <= m_icon.right(); ++x)
                    ink += qGray(shot.pixel(x, y)) < 160;
            }
            return ink >= 20;
        }(),
        10000);
}

void SniTrayTest::quitThroughTheHost()
{
    const std::optional<XWindow> opened = openHostMenu();
    QVERIFY(opened.has_value());
    const QRect menu = opened->frame;
    QVERIFY(click(QPoint(menu.center().x(), menu.bottom() - 14))); // "退出珠格"
    QTRY_COMPARE_WITH_TIMEOUT(m_app->state(), QProcess::NotRunning, 10000);
    QCOMPARE(m_app->exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_app->exitCode(), 0);
}

QTEST_GUILESS_MAIN(SniTrayTest)
#include "tst_snitray.moc"
