// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileSizeLimit.h"
#include "GnomeShell.h"
#include "TestDesktop.h"
#include "TestEnvironment.h"
#include "TestProcesses.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <csignal>
#include <memory>
#include <optional>
#include <sys/prctl.h>

// The tray app on GNOME Shell 43, Debian's default desktop: headless on a virtual monitor,
// the app on its XWayland. With the AppIndicator extension the app's item sits in the top bar
// (the extension opens the item's menu on a click and activates it on a double click); without
// it GNOME has no tray, and the app lives in its window. The app and its desktop entry come
// from an installation into a folder of the test's own, so the shell matches them as it
// matches an installed package.

namespace {

const QString buildDir = QStringLiteral(BEADGRID_BUILD_DIR);
// The installed desktop entry, named by the application id.
const QString desktopEntry = QString::fromLatin1(BEADGRID_APP_ID ".desktop");
constexpr QSize screen(1440, 900);
#if BEADGRID_APPINDICATOR
constexpr bool withTray = true;
#else
constexpr bool withTray = false;
#endif

// Where the keys are, from the calculator column's left edge and the window's top.
const QPoint key2(123, 323);
const QPoint key3(195, 323);
const QPoint keyPlus(267, 323);
const QPoint keyEquals(267, 375);

} // namespace

class GnomeShellTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void windowMatchesItsDesktopEntry();
    void itemShowsInTheTopBar();
    void toggleShowsAndHides();
    void dragToTheTopBarDocks();
    void clickElsewhereHides();
    void iconOpensPopoverUnderIt();
    void calculatesAndSavesAtQuit();

private:
    std::optional<ShellWindow> appWindow() const;
    bool clickKey(const ShellWindow &window, QPoint key) const;
    /// The window class of the window with the keyboard focus.
    QString focusedClass() const;
    int runBeadgrid(const QStringList &arguments) const;
    QString shot(const QString &name) const;

    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<TestDesktop> m_desktop;
    std::unique_ptr<GnomeShell> m_shell;
    std::unique_ptr<QProcess> m_app;
    QString m_prefix;
    QRect m_icon;
};

std::optional<ShellWindow> GnomeShellTest::appWindow() const
{
    for (const ShellWindow &window : m_shell->windows()) {
        if (window.wmClass == QLatin1String("beadgrid") && window.showing)
            return window;
    }
    return std::nullopt;
}

bool GnomeShellTest::clickKey(const ShellWindow &window, QPoint key) const
{
    // The calculator column is the window's right 320 points; the popover's arrow adds its
    // height above the card.
    const int top = window.frame.bottom() + 1 - 418;
    return m_shell->click(QPoint(window.frame.right() + 1 - 320 + key.x(), top + key.y()));
}

QString GnomeShellTest::focusedClass() const
{
    return m_shell
        ->eval(QStringLiteral(
            "global.display.focus_window ? global.display.focus_window.get_wm_class() : ''"))
        .value_or(QString())
        .remove(QLatin1Char('"'));
}

int GnomeShellTest::runBeadgrid(const QStringList &arguments) const
{
    int exitCode = -1;
    m_desktop->run(m_prefix + QStringLiteral("/bin/beadgrid"), arguments, &exitCode);
    return exitCode;
}

QString GnomeShellTest::shot(const QString &name) const
{
    const QString dir = qEnvironmentVariable("BEADGRID_SCREENSHOT_DIR", m_env->root());
    const QString path = dir + QStringLiteral("/gnome-") + (withTray ? "tray-" : "plain-") + name
        + QStringLiteral(".png");
    m_shell->screenshot(path);
    return path;
}

void GnomeShellTest::initTestCase()
{
    const QString reason = GnomeShell::unavailableReason();
    if (!reason.isEmpty())
        QSKIP(qPrintable(QStringLiteral("GNOME Shell cannot run here: ") + reason));
    QVERIFY(::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0);
    m_env = std::make_unique<TestEnvironment>();
    QVERIFY(m_env->isValid());
    QVERIFY(QDir().mkpath(m_env->runtimeDir()));
    QFile::setPermissions(m_env->runtimeDir(),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    // Installed as a package installs it: programs, desktop entries, icons.
    m_prefix = m_env->root() + QStringLiteral("/prefix");
    const ProcessRun install = runHeadless(QStringLiteral("cmake"),
        { QStringLiteral("--install"), buildDir, QStringLiteral("--prefix"), m_prefix });
    QVERIFY2(install.exitCode == 0, install.err.constData());

    m_desktop = std::make_unique<TestDesktop>();
    QProcessEnvironment &environment = m_desktop->environment();
    environment.insert(QStringLiteral("HOME"), m_env->root());
    environment.insert(QStringLiteral("XDG_DATA_DIRS"),
        m_prefix + QStringLiteral("/share:/usr/local/share:/usr/share"));
    // The shell matches only entries whose program it finds on the PATH.
    environment.insert(QStringLiteral("PATH"),
        m_prefix + QStringLiteral("/bin:") + environment.value(QStringLiteral("PATH")));
    environment.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.remove(QStringLiteral("SESSION_MANAGER"));
    m_shell = std::make_unique<GnomeShell>(*m_desktop);
    // A shell that cannot start here says why; the app is not to blame for it.
    if (!m_shell->start(screen, withTray))
        QSKIP(qPrintable(QStringLiteral("GNOME Shell cannot run here: ") + m_shell->error()));

    m_app = std::make_unique<QProcess>();
    m_app->setProcessEnvironment(environment);
    m_app->setProcessChannelMode(QProcess::ForwardedChannels);
    dieWithTest(*m_app);
    // A small disk: the settings (85 bytes) and the lock's note fit, the first document with
    // a calculation (196) does not, and says so. (This modifier takes the place of
    // dieWithTest()'s, so it does that one's part too.)
    if (!withTray) {
        m_app->setChildProcessModifier([] {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            FileSizeLimit::applyInChild(160);
        });
    }
    m_app->start(m_prefix + QStringLiteral("/bin/beadgrid"), {});
    QVERIFY(m_app->waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(appWindow().has_value(), 20000);
}

void GnomeShellTest::cleanupTestCase()
{
    if (m_app)
        stopProcess(*m_app);
    if (m_shell)
        m_shell->stop();
    if (m_desktop)
        m_desktop->stopAll();
}

void GnomeShellTest::windowMatchesItsDesktopEntry()
{
    const std::optional<ShellWindow> window = appWindow();
    QVERIFY(window.has_value());
    // The card, with room kept beside it on X11 for the history sidebar.
    QCOMPARE(window->frame.height(), 418);
    QVERIFY(window->frame.width() >= 320);
    // The window tracker matched the window to the installed entry, not to a made-up
    // "window:N" app: the dash and alt-tab then show the entry's name and icon.
    QCOMPARE(window->app, desktopEntry);
    const std::optional<QString> icon
        = m_shell->eval(QStringLiteral("imports.gi.Shell.AppSystem.get_default().lookup_app('%1')"
                                       ".create_icon_texture(64).gicon.to_string()")
                            .arg(desktopEntry));
    QVERIFY(icon.has_value());
    QVERIFY2(icon->contains(QLatin1String("beadgrid")), qPrintable(*icon));
    // At the dash's and alt-tab's sizes the icon is a PNG, which loads also where GdkPixbuf
    // has no SVG loader.
    for (int size : { 32, 48, 64, 128 }) {
        const std::optional<QString> file = m_shell->eval(QStringLiteral(
            "const info = imports.gi.Gtk.IconTheme.get_default().lookup_icon("
            "'beadgrid', %1, 0); info ? (info.load_icon(), info.get_filename()) : ''")
                                                              .arg(size));
        QVERIFY2(file && file->endsWith(QLatin1String(".png\"")),
            qPrintable(QStringLiteral("at %1: %2").arg(size).arg(file.value_or(QString()))));
    }
}

void GnomeShellTest::itemShowsInTheTopBar()
{
    if (!withTray) {
        // No tray: nothing in the top bar, and clicking elsewhere keeps the window.
        QVERIFY(!m_shell->statusIcon(QStringLiteral("appindicator-")).isValid());
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(
        (m_icon = m_shell->statusIcon(QStringLiteral("appindicator-"))).isValid(), 20000);
    QVERIFY(m_shell->topBar().contains(m_icon.center()));
    shot(QStringLiteral("item"));
}

void GnomeShellTest::iconOpensPopoverUnderIt()
{
    if (!withTray)
        QSKIP("no tray icon without the AppIndicator extension");
    QVERIFY(m_icon.isValid());
    // XWayland does not see the pointer over the top bar: only the place the extension gives
    // with the activation tells where the icon is.
    if (appWindow()) {
        QVERIFY(runBeadgrid({ QStringLiteral("--toggle") }) == 0);
        QTRY_VERIFY_WITH_TIMEOUT(!appWindow().has_value(), 10000);
    }
    // The extension activates an item on a double click; one click opens its menu.
    QVERIFY(m_shell->click(m_icon.center(), 2));
    QTRY_VERIFY_WITH_TIMEOUT(appWindow().has_value(), 10000);
    const ShellWindow popover = *appWindow();
    shot(QStringLiteral("popover"));
    QCOMPARE(popover.frame.top(), m_shell->topBar().bottom() + 1);
    QVERIFY2(
        popover.frame.left() <= m_icon.center().x() && popover.frame.right() >= m_icon.center().x(),
        qPrintable(QStringLiteral("popover at %1..%2, icon at %3")
                       .arg(popover.frame.left())
                       .arg(popover.frame.right())
                       .arg(m_icon.center().x())));
}

void GnomeShellTest::clickElsewhereHides()
{
    QVERIFY(appWindow().has_value());
    // GNOME keeps the focus where it is on a click on the bare background: the app loses it
    // to another program's window.
    m_desktop->startDaemon(QStringLiteral("xmessage"),
        { QStringLiteral("-geometry"), QStringLiteral("+40+600"),
            QStringLiteral("another program") });
    QRect other;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            for (const ShellWindow &window : m_shell->windows()) {
                if (window.wmClass == QLatin1String("Xmessage") && window.showing)
                    other = window.frame;
            }
            return other.isValid();
        }(),
        10000);
    QVERIFY(m_shell->click(other.center()));
    if (withTray) {
        QTRY_VERIFY_WITH_TIMEOUT(!appWindow().has_value(), 10000);
    } else {
        QVERIFY2(holdsFor(1000, [this] { return appWindow().has_value(); }),
            "without a tray the window hid, with no way back but a new start");
    }
    shot(QStringLiteral("deactivated"));
}

void GnomeShellTest::toggleShowsAndHides()
{
    const bool shown = appWindow().has_value();
    QCOMPARE(runBeadgrid({ QStringLiteral("--toggle") }), 0);
    QTRY_COMPARE_WITH_TIMEOUT(appWindow().has_value(), !shown, 10000);
    QCOMPARE(runBeadgrid({ QStringLiteral("--toggle") }), 0);
    QTRY_COMPARE_WITH_TIMEOUT(appWindow().has_value(), shown, 10000);
    if (!appWindow()) {
        QCOMPARE(runBeadgrid({ QStringLiteral("--toggle") }), 0);
        QTRY_VERIFY_WITH_TIMEOUT(appWindow().has_value(), 10000);
    }
}

void GnomeShellTest::dragToTheTopBarDocks()
{
    if (!appWindow()) {
        QCOMPARE(runBeadgrid({ QStringLiteral("--toggle") }), 0);
        QTRY_VERIFY_WITH_TIMEOUT(appWindow().has_value(), 10000);
    }
    const std::optional<ShellWindow> window = appWindow();
    QVERIFY(window.has_value());
    // The standalone window, not the popover: only the window is dragged.
    QCOMPARE(window->frame.height(), 418);
    const QRect bar = m_shell->topBar();
    QVERIFY(bar.isValid());
    // The window's background between the header's two buttons, above the calculator column.
    const QPoint from(window->frame.right() + 1 - 320 + 160, window->frame.top() + 20);
    // The top bar is GNOME's panel: a top edge within the dock zone below it docks.
    const QPoint to(from.x(), bar.bottom() + 1 + 5 + 20);
    QVERIFY(window->frame.top() > bar.bottom() + 1 + 10);
    QVERIFY(m_shell->drag(from, to, 12));
    if (withTray) {
        QTRY_VERIFY_WITH_TIMEOUT(!appWindow().has_value(), 10000);
        QVERIFY2(holdsFor(1000, [this] { return !appWindow().has_value(); }),
            "the docked window came back by itself");
    } else {
        // No tray to dock into: the window goes to the dash, minimised.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (const ShellWindow &each : m_shell->windows()) {
                    if (each.wmClass == QLatin1String("beadgrid") && each.minimized)
                        return true;
                }
                return false;
            }(),
            10000);
    }
    shot(QStringLiteral("docked"));
    QCOMPARE(runBeadgrid({ QStringLiteral("--toggle") }), 0);
    QTRY_VERIFY_WITH_TIMEOUT(appWindow().has_value(), 10000);
}

void GnomeShellTest::calculatesAndSavesAtQuit()
{
    if (!appWindow()) {
        QCOMPARE(runBeadgrid({ QStringLiteral("--toggle") }), 0);
        QTRY_VERIFY_WITH_TIMEOUT(appWindow().has_value(), 10000);
    }
    const std::optional<ShellWindow> window = appWindow();
    QVERIFY(window.has_value());
    // The window has the keyboard before its keys are clicked: the shell gives it, as its
    // window switcher does. (A click on it leaves the focus where it is on GNOME Shell 43, and
    // a second launch, which brings no activation token, may or may not take it from the
    // program clicked last: GNOME's focus stealing prevention goes by the times of the two.)
    if (focusedClass() != QLatin1String("beadgrid")) {
        QVERIFY(m_shell->eval(
            QStringLiteral("global.get_window_actors().map(a => a.meta_window).filter(w => "
                           "w.get_wm_class() === 'beadgrid').forEach(w => "
                           "w.activate(global.get_current_time()))")));
        QTRY_COMPARE_WITH_TIMEOUT(focusedClass(), QStringLiteral("beadgrid"), 10000);
    }
    for (const QPoint key : { key2, keyPlus, key3, keyEquals })
        QVERIFY(clickKey(*window, key));
    shot(QStringLiteral("calculated"));
    const QString document = m_env->dataHome() + QStringLiteral("/beadgrid/nativeCalculator.json");
    if (withTray) {
        // Quit from the item's menu, which the extension draws in the top bar.
        QVERIFY(m_shell->click(m_icon.center()));
        QRect quit;
        QTRY_VERIFY_WITH_TIMEOUT(
            (quit = m_shell->menuItem(QStringLiteral("appindicator-"), QStringLiteral("退出珠格")))
                .isValid(),
            10000);
        shot(QStringLiteral("menu"));
        QVERIFY(m_shell->click(quit.center()));
    } else {
        // A save that fails reaches GNOME's notification list.
        // (The shell has notes of its own there, such as one on running as root.)
        QTRY_VERIFY_WITH_TIMEOUT(
            m_shell->notifications().filter(QStringLiteral("珠格无法保存")).size() == 1, 15000);
        // Without a tray, closing the window quits.
        QVERIFY(m_shell->eval(QStringLiteral(
            "global.get_window_actors().map(a => a.meta_window).filter(w => "
            "w.get_wm_class() === 'beadgrid').forEach(w => w.delete(global.get_current_time()))")));
    }
    QTRY_COMPARE_WITH_TIMEOUT(m_app->state(), QProcess::NotRunning, 15000);
    QCOMPARE(m_app->exitStatus(), QProcess::NormalExit);
    if (withTray) {
        QCOMPARE(m_app->exitCode(), 0);
        QFile saved(document);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        const QByteArray text = saved.readAll();
        QVERIFY2(text.contains("\"5\""), text.left(400).constData());
    }
}

QTEST_GUILESS_MAIN(GnomeShellTest)
#include "tst_gnomeshell.moc"
