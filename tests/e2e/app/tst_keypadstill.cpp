#include "ScreenReader.h"
#include "TestDesktop.h"
#include "TestEnvironment.h"
#include "TestProcesses.h"

#include <QColor>
#include <QDBusConnection>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRect>
#include <QStandardPaths>
#include <QTest>
#include <QThread>

#include <xcb/xcb.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

// Whether the keypad stands still on screen while the history sidebar unfolds to its left and
// folds away: the real beadgrid on its own X server with openbox and a tint2 tray, with and
// without a compositor, in the window and in the popover. The screen is read as fast as the
// server gives it during each animation, and every reading of the keypad must equal the one
// before the click. Each differing reading is logged with its pixel count and where it lies.
// Then whether a start shows, from its first frame on, the window as the desktop's colour
// scheme has it now (a portal on a private session bus turns it dark between two runs), with
// the clock and the gear: every reading of the window's place is the desktop or that window.

namespace {

const QString program = QStringLiteral(BEADGRID_PROGRAM);
constexpr int screenWidth = 1440;
constexpr int screenHeight = 900;
constexpr int panelHeight = 30;

// Measured from the calculator column's left edge and the card's top.
const QPoint historyButton(23, 23);
// The display and the keys, below the header whose history button changes its tint.
const QRect keypad(10, 60, 300, 315);
const QPoint sevenKey(52, 218);

struct Surface
{
    xcb_window_t window = 0;
    QRect frame;
};

} // namespace

/// The desktop portal's colour scheme, answered from a thread of its own: the test reads the
/// screen meanwhile without running its event loop.
class ColourPortal : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    /// The portal's "color-scheme": 1 dark, 2 light.
    std::atomic<uint> scheme = 2;

public Q_SLOTS:
    QDBusVariant Read(const QString &group, const QString &key)
    {
        QVariant value = true; // enable-animations, and whatever else is asked
        if (group == QLatin1String("org.freedesktop.appearance")
            && key == QLatin1String("color-scheme"))
            value = uint(scheme);
        // A variant holding the variant, as the real portal answers.
        return QDBusVariant(QVariant::fromValue(QDBusVariant(value)));
    }
};

class UnfoldTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void keypadStandsStill_data();
    void keypadStandsStill();
    void roomIsKeptFromTheShow();
    void firstFrameFollowsTheDesktop_data();
    void firstFrameFollowsTheDesktop();

private:
    QProcessEnvironment environment() const;
    void xdotool(const QStringList &arguments);
    /// A second launch, which hands its request to the running app and ends.
    void launchAgain(const QStringList &arguments = {});
    /// What a keyboard shortcut does: a second launch with --toggle.
    void toggle() { launchAgain({ "--toggle" }); }
    void setCompositor(bool on);
    std::optional<Surface> surface(int height);
    std::optional<QRect> trayIcon();
    std::vector<uint32_t> grab(const QRect &area) { return m_screen->grab(area); }
    /// Reads area until it has stayed the same for a while; empty when it never did.
    std::vector<uint32_t> settledGrab(const QRect &area);
    /// Starts the app and reads card from then on until it has stayed still once the app has
    /// put its icon in the tray, which it does after its first frame: every distinct reading in
    /// order, the last the settled window. Empty when the screen could not be read.
    std::vector<std::vector<uint32_t>> readStart(const QRect &card);
    /// Quits the app as a logout does, and waits for its window to go.
    void quit();
    /// Clicks at point once the watched region has settled, and reads it until the surface
    /// has reached frame and the region has changed and then stayed still for a while; returns
    /// how many readings of the keypad area inside it differed from the one before the click,
    /// or -1 when it never settled or the screen could not be read.
    int differingReadings(QPoint click, const QRect &watched, const QRect &area, int height,
        const QRect &frame, int *readings);

    std::unique_ptr<TestEnvironment> m_env;
    TestDisplay m_display;
    std::unique_ptr<TestDesktop> m_desktop;
    QProcess *m_compositor = nullptr;
    QProcess *m_app = nullptr;
    std::unique_ptr<ScreenReader> m_screen;
    xcb_connection_t *m_x = nullptr;
    xcb_window_t m_root = 0;
    ColourPortal *m_portal = nullptr;
    QThread m_portalThread;
};

QProcessEnvironment UnfoldTest::environment() const
{
    QProcessEnvironment environment = m_display.environment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("HOME"), m_env->root());
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    return environment;
}

void UnfoldTest::xdotool(const QStringList &arguments)
{
    QVERIFY(m_desktop->xdotool(arguments));
}

void UnfoldTest::launchAgain(const QStringList &arguments)
{
    QProcess second;
    second.setProcessEnvironment(environment());
    dieWithTest(second);
    second.start(program, arguments);
    QVERIFY(second.waitForFinished(15000));
    QCOMPARE(second.exitCode(), 0);
}

void UnfoldTest::setCompositor(bool on)
{
    if (on == (m_compositor != nullptr))
        return;
    if (on) {
        m_compositor = m_desktop->startDaemon(QStringLiteral("xcompmgr"), { "-c" });
    } else {
        m_desktop->stopDaemon(m_compositor);
        m_compositor = nullptr;
    }
    // The compositor owns this selection while it runs.
    xcb_intern_atom_reply_t *atom
        = xcb_intern_atom_reply(m_x, xcb_intern_atom(m_x, 0, 13, "_NET_WM_CM_S0"), nullptr);
    QVERIFY(atom);
    const xcb_atom_t selection = atom->atom;
    free(atom);
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            xcb_get_selection_owner_reply_t *owner = xcb_get_selection_owner_reply(
                m_x, xcb_get_selection_owner(m_x, selection), nullptr);
            const bool owned = owner && owner->owner != XCB_NONE;
            free(owner);
            return owned == on;
        }(),
        10000);
}

std::optional<Surface> UnfoldTest::surface(int height)
{
    // The app's top-level windows are the children of the window manager's frames.
    std::optional<Surface> found;
    xcb_query_tree_reply_t *tree = xcb_query_tree_reply(m_x, xcb_query_tree(m_x, m_root), nullptr);
    if (!tree)
        return found;
    const xcb_window_t *frames = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
        xcb_get_window_attributes_reply_t *attributes = xcb_get_window_attributes_reply(
            m_x, xcb_get_window_attributes(m_x, frames[i]), nullptr);
        const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        free(attributes);
        xcb_get_geometry_reply_t *geometry
            = xcb_get_geometry_reply(m_x, xcb_get_geometry(m_x, frames[i]), nullptr);
        if (viewable && geometry && geometry->height == height && geometry->width >= 320
            && geometry->y >= panelHeight)
            found = Surface { frames[i],
                QRect(geometry->x, geometry->y, geometry->width, geometry->height) };
        free(geometry);
    }
    free(tree);
    return found;
}

std::optional<QRect> UnfoldTest::trayIcon()
{
    QProcess search;
    search.setProcessEnvironment(environment());
    dieWithTest(search);
    search.start(
        QStringLiteral("xdotool"), { "search", "--onlyvisible", "--classname", "beadgrid" });
    search.waitForFinished(15000);
    const QStringList ids = QString::fromUtf8(search.readAllStandardOutput())
                                .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &id : ids) {
        const xcb_window_t window = id.toUInt();
        xcb_get_geometry_reply_t *geometry
            = xcb_get_geometry_reply(m_x, xcb_get_geometry(m_x, window), nullptr);
        xcb_translate_coordinates_reply_t *at = xcb_translate_coordinates_reply(
            m_x, xcb_translate_coordinates(m_x, window, m_root, 0, 0), nullptr);
        std::optional<QRect> icon;
        if (geometry && at && geometry->width <= 64 && geometry->height <= 64
            && at->dst_y < panelHeight)
            icon = QRect(at->dst_x, at->dst_y, geometry->width, geometry->height);
        free(geometry);
        free(at);
        if (icon)
            return icon;
    }
    return std::nullopt;
}

int UnfoldTest::differingReadings(QPoint click, const QRect &watched, const QRect &area, int height,
    const QRect &frame, int *readings)
{
    // The keypad's pixels within a reading of the watched region.
    const auto keypadOf = [&](const std::vector<uint32_t> &all) {
        std::vector<uint32_t> part;
        part.reserve(size_t(area.width()) * size_t(area.height()));
        const QPoint at = area.topLeft() - watched.topLeft();
        for (int y = at.y(); y < at.y() + area.height(); ++y) {
            const auto row = all.begin() + qsizetype(y) * watched.width() + at.x();
            part.insert(part.end(), row, row + area.width());
        }
        return part;
    };
    // What the keypad shows once the surface has settled from whatever came before.
    const std::vector<uint32_t> settledReading = settledGrab(watched);
    if (settledReading.empty())
        return -1;
    const std::vector<uint32_t> before = keypadOf(settledReading);
    // Clicked by a child process, read meanwhile.
    QProcess clicker;
    clicker.setProcessEnvironment(environment());
    dieWithTest(clicker);
    clicker.start(QStringLiteral("xdotool"),
        { "mousemove", QString::number(click.x()), QString::number(click.y()), "click", "1" });
    int differing = 0;
    int still = 0;
    *readings = 0;
    std::vector<uint32_t> last = settledReading;
    const QDeadlineTimer deadline(10000);
    bool reached = false;
    bool changed = false;
    while (!deadline.hasExpired() && still < 200) {
        const std::vector<uint32_t> all = grab(watched);
        if (all.empty())
            return -1;
        const std::vector<uint32_t> now = keypadOf(all);
        ++*readings;
        changed = changed || all != settledReading;
        if (now != before) {
            ++differing;
            // Where the reading differs, for the log of a failure.
            int count = 0;
            QRect where;
            for (size_t i = 0; i < now.size(); ++i) {
                if (now[i] != before[i]) {
                    ++count;
                    where |= QRect(
                        int(i % size_t(area.width())), int(i / size_t(area.width())), 1, 1);
                }
            }
            qWarning("reading %d of the keypad differs in %d pixels, within %d,%d %dx%d, on the "
                     "way to %d,%d %dx%d",
                *readings, count, where.x(), where.y(), where.width(), where.height(), frame.x(),
                frame.y(), frame.width(), frame.height());
        }
        if (!reached) {
            const std::optional<Surface> shown = surface(height);
            // No event loop runs here: ask the clicker directly whether it is done.
            const bool clicked
                = clicker.state() == QProcess::NotRunning || clicker.waitForFinished(0);
            reached = clicked && changed && shown && shown->frame == frame;
        }
        // Still: the surface has its final geometry, the sidebar has moved, and nothing in the
        // watched region has changed for a while.
        still = reached && all == last ? still + 1 : 0;
        last = all;
    }
    clicker.waitForFinished();
    return deadline.hasExpired() ? -1 : differing;
}

void UnfoldTest::initTestCase()
{
    for (const char *tool : { "Xvfb", "openbox", "tint2", "xcompmgr", "xdotool" }) {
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
    m_screen = std::make_unique<ScreenReader>(m_display.name());
    QVERIFY(m_screen->isValid());
    m_x = m_screen->connection();
    m_root = m_screen->root();

    const QString tint2rc = m_env->root() + QStringLiteral("/tint2rc");
    QFile rc(tint2rc);
    QVERIFY(rc.open(QIODevice::WriteOnly));
    rc.write("panel_items = TS\n"
             "panel_position = top center horizontal\n"
             "panel_size = 100% 30\n"
             "strut_policy = follow_size\n"
             "systray_icon_size = 24\n");
    rc.close();
    m_desktop->startDaemon(QStringLiteral("openbox"), {});
    m_desktop->startDaemon(QStringLiteral("tint2"), { "-c", tint2rc });

    xdotool({ "mousemove", "200", "700" });
    m_app = m_desktop->startDaemon(program, {});
    QTRY_VERIFY_WITH_TIMEOUT(surface(418).has_value(), 20000);
}

void UnfoldTest::cleanupTestCase()
{
    m_portalThread.quit();
    m_portalThread.wait();
    delete m_portal;
    m_desktop.reset();
    m_screen.reset();
    m_display.stop();
}

void UnfoldTest::keypadStandsStill_data()
{
    QTest::addColumn<bool>("popover");
    QTest::addColumn<bool>("compositor");
    QTest::newRow("window") << false << false;
    QTest::newRow("window, composited") << false << true;
    QTest::newRow("popover") << true << false;
    QTest::newRow("popover, composited") << true << true;
}

void UnfoldTest::keypadStandsStill()
{
    QFETCH(bool, popover);
    QFETCH(bool, compositor);
    setCompositor(compositor);
    const int height = popover ? 408 : 418;
    const int cardTop = popover ? 10 : 0;
    if (popover) {
        // A click on the tray icon opens the popover.
        if (!surface(408)) {
            QTRY_VERIFY_WITH_TIMEOUT(trayIcon().has_value(), 10000);
            const QPoint icon = trayIcon()->center();
            xdotool({ "mousemove", QString::number(icon.x()), QString::number(icon.y()), "click",
                "1" });
            QTRY_VERIFY_WITH_TIMEOUT(surface(408).has_value(), 10000);
        }
    } else if (!surface(418)) {
        // A second launch brings the window back.
        launchAgain();
        QTRY_VERIFY_WITH_TIMEOUT(surface(418).has_value(), 10000);
    }
    // Shown before with the sidebar closed, a surface may still keep the room it made for it.
    const QRect shown = surface(height)->frame;
    QVERIFY(shown.width() == 320 || shown.width() == 550);
    const QPoint calculator(shown.right() + 1 - 320, shown.top() + cardTop);
    const QRect open(calculator.x() - 230, shown.y(), 550, height);
    const QRect watched(open.x(), calculator.y(), open.width(), height - cardTop);
    const QRect area = keypad.translated(calculator);

    int readings = 0;
    const int opening
        = differingReadings(calculator + historyButton, watched, area, height, open, &readings);
    QVERIFY2(opening >= 0,
        "the keypad never settled, the screen could not be read, or the sidebar did not finish "
        "opening");
    QVERIFY(readings > 15);
    QCOMPARE(opening, 0);

    // Closed while shown, the sidebar leaves its room to the surface: no frame moves.
    const QPoint button = calculator - QPoint(230, 0) + historyButton;
    const int closing = differingReadings(button, watched, area, height, open, &readings);
    QVERIFY2(closing >= 0,
        "the keypad never settled, the screen could not be read, or the sidebar did not finish "
        "closing");
    QVERIFY(readings > 15);
    QCOMPARE(closing, 0);
}

void UnfoldTest::roomIsKeptFromTheShow()
{
    // The last row leaves the popover shown, with the room of its closed sidebar.
    const std::optional<Surface> kept = surface(408);
    QVERIFY(kept.has_value());
    QCOMPARE(kept->frame.width(), 550);
    toggle();
    QTRY_VERIFY_WITH_TIMEOUT(!surface(408).has_value(), 10000);
    // Shown again, it keeps the room from its show on, the calculator where it was: the next
    // unfold moves no edge either.
    toggle();
    QTRY_VERIFY_WITH_TIMEOUT(surface(408).has_value(), 10000);
    QCOMPARE(surface(408)->frame, kept->frame);
}

std::vector<uint32_t> UnfoldTest::settledGrab(const QRect &area)
{
    std::vector<uint32_t> last = grab(area);
    const QDeadlineTimer deadline(10000);
    for (int same = 0; same < 200 && !deadline.hasExpired();) {
        std::vector<uint32_t> now = grab(area);
        same = now == last ? same + 1 : 0;
        last.swap(now);
    }
    return deadline.hasExpired() ? std::vector<uint32_t>() : last;
}

void UnfoldTest::quit()
{
    m_app->terminate();
    QVERIFY(m_app->waitForFinished(15000));
    QCOMPARE(m_app->exitCode(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!surface(418).has_value(), 10000);
}

std::vector<std::vector<uint32_t>> UnfoldTest::readStart(const QRect &card)
{
    std::vector<std::vector<uint32_t>> shown { grab(card) };
    m_app = m_desktop->startDaemon(program, {});
    const QDeadlineTimer deadline(20000);
    for (int same = 0; !deadline.hasExpired();) {
        std::vector<uint32_t> now = grab(card);
        if (now.size() != shown.front().size())
            return {};
        same = now == shown.back() ? same + 1 : 0;
        if (same == 0)
            shown.push_back(std::move(now));
        if (same >= 200) {
            if (surface(418) && trayIcon())
                return shown;
            same = 0;
        }
    }
    return {};
}

void UnfoldTest::firstFrameFollowsTheDesktop_data()
{
    QTest::addColumn<bool>("compositor");
    QTest::newRow("plain") << false;
    QTest::newRow("composited") << true;
}

void UnfoldTest::firstFrameFollowsTheDesktop()
{
    QFETCH(bool, compositor);
    if (!m_portal) {
        QVERIFY(m_desktop->startSessionBus());
        QDBusConnection bus = QDBusConnection::connectToBus(
            m_desktop->environment().value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")),
            QStringLiteral("portal"));
        QVERIFY(bus.isConnected());
        m_portal = new ColourPortal;
        m_portal->moveToThread(&m_portalThread);
        m_portalThread.start();
        QVERIFY(bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), m_portal,
            QDBusConnection::ExportAllSlots));
        QVERIFY(bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
    }
    setCompositor(compositor);
    const auto cardOf
        = [](const QRect &frame) { return QRect(frame.right() + 1 - 320, frame.top(), 320, 418); };
    // A light run first, on the bus.
    if (m_app->state() != QProcess::NotRunning)
        quit();
    m_portal->scheme = 2;
    m_app = m_desktop->startDaemon(program, {});
    QTRY_VERIFY_WITH_TIMEOUT(surface(418).has_value(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(trayIcon().has_value(), 20000);
    const QRect lightCard = cardOf(surface(418)->frame);
    const std::vector<uint32_t> light = settledGrab(lightCard);
    QVERIFY(!light.empty());
    quit();

    // The desktop turns dark while the app is not running. The window shows centred below the
    // panel, where the panel's room may still change meanwhile (tint2 starts anew with a
    // compositor): all of that column is read.
    m_portal->scheme = 1;
    const QRect column((screenWidth - 320) / 2, 200, 320, 520);
    const std::vector<uint32_t> desktop = settledGrab(column);
    QVERIFY(!desktop.empty());
    const std::vector<std::vector<uint32_t>> shown = readStart(column);
    QVERIFY2(!shown.empty(), "the window never settled, or the screen could not be read");
    const std::vector<uint32_t> &drawn = shown.back();
    const std::optional<Surface> dark = surface(418);
    QVERIFY(dark);
    const QRect card = cardOf(dark->frame);
    QVERIFY(column.contains(card));

    // Settled, the card is dark, and its header holds the clock and the gear.
    const auto lightAt = [&](QPoint point) {
        return QColor::fromRgb(light[size_t(point.y()) * 320 + size_t(point.x())]);
    };
    const auto at = [&](QPoint point) {
        const QPoint on = point + card.topLeft() - column.topLeft();
        return QColor::fromRgb(drawn[size_t(on.y()) * size_t(column.width()) + size_t(on.x())]);
    };
    const QPoint background(20, 60);
    QVERIFY2(lightAt(background).lightness() > 160, "the light run was not light");
    QVERIFY2(at(background).lightness() < 96, "the card is not dark");
    const auto inked = [&](QPoint centre) {
        const int ground = at(centre + QPoint(-14, -14)).lightness();
        int differing = 0;
        for (int y = -8; y <= 8; ++y)
            for (int x = -8; x <= 8; ++x)
                differing += std::abs(at(centre + QPoint(x, y)).lightness() - ground) > 40;
        return differing;
    };
    QVERIFY2(inked(historyButton) > 10, "no clock in the header");
    QVERIFY2(inked(QPoint(297, 23)) > 10, "no gear in the header");

    // Every reading from the start on showed the desktop or that window, nothing between.
    // Under the compositor, only the card less its corners: the compositor's shadows come and go
    // around it (the panel's too, as tint2 starts anew), and the corners' shadow is dropped
    // once the compositor hears the window is opaque (see FramelessSurface::shapeForMap).
    const auto compared = [&](size_t i) {
        if (!compositor)
            return true;
        const QPoint point = QPoint(int(i % 320), int(i / 320)) + column.topLeft() - card.topLeft();
        const int radius = 20;
        const bool corner = (point.x() < radius || point.x() >= 320 - radius)
            && (point.y() < radius || point.y() >= 418 - radius);
        return QRect(0, 0, 320, 418).contains(point) && !corner;
    };
    for (const std::vector<uint32_t> &reading : shown) {
        int fromDesktop = 0;
        int fromDrawn = 0;
        for (size_t i = 0; i < drawn.size(); ++i) {
            if (compared(i)) {
                fromDesktop += reading[i] != desktop[i];
                fromDrawn += reading[i] != drawn[i];
            }
        }
        if (fromDesktop > 0 && fromDrawn > 0)
            QFAIL(qPrintable(QStringLiteral("a reading shows neither the settled window (it "
                                            "differs in %1 pixels) nor the desktop")
                                 .arg(fromDrawn)));
    }
}

QTEST_MAIN(UnfoldTest)
#include "tst_keypadstill.moc"
