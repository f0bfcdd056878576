// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppWindows.h"
#include "FakeColourPortal.h"
#include "ScreenReader.h"
#include "TestDesktop.h"
#include "TestEnvironment.h"
#include "TestProcesses.h"

#include <QColor>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRect>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>

#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <poll.h>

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
// And, as a compositor that shows a window from its map on would show it, whether the window's
// own content is its settled frame from the map on: read at the map and whenever the server
// reports it drawn.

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

/// The window's own pixels as 0xRRGGBB, row by row (not what the screen shows under a
/// compositor: what the window holds); empty when the server refused.
std::vector<uint32_t> windowPixels(xcb_connection_t *connection, xcb_window_t window, QSize size)
{
    auto *reply = xcb_get_image_reply(connection,
        xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, uint16_t(size.width()),
            uint16_t(size.height()), ~0u),
        nullptr);
    std::vector<uint32_t> pixels;
    const size_t count = size_t(size.width()) * size_t(size.height());
    if (reply && xcb_get_image_data_length(reply) == int(count * 4)) {
        pixels.resize(count);
        std::memcpy(pixels.data(), xcb_get_image_data(reply), count * 4);
        for (uint32_t &pixel : pixels)
            pixel &= 0x00ffffff;
    }
    free(reply);
    return pixels;
}

QByteArray property(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t name)
{
    auto *reply = xcb_get_property_reply(connection,
        xcb_get_property(connection, 0, window, name, XCB_ATOM_STRING, 0, 256), nullptr);
    QByteArray value;
    if (reply)
        value = QByteArray(static_cast<const char *>(xcb_get_property_value(reply)),
            xcb_get_property_value_length(reply));
    free(reply);
    return value;
}

/// The app's standalone window (its role "window") at or under window, which the window
/// manager may have framed; none when it is not there.
std::optional<xcb_window_t> appWindowUnder(
    xcb_connection_t *connection, xcb_window_t window, xcb_atom_t role, int depth = 0)
{
    if (property(connection, window, role) == "window"
        && property(connection, window, XCB_ATOM_WM_CLASS).contains("beadgrid"))
        return window;
    if (depth == 3)
        return std::nullopt;
    auto *tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr);
    std::optional<xcb_window_t> found;
    if (tree) {
        const xcb_window_t *children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i)
            found = appWindowUnder(connection, children[i], role, depth + 1);
    }
    free(tree);
    return found;
}

} // namespace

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
    void mappedWindowHoldsItsFrame();

private:
    void xdotool(const QStringList &arguments);
    /// A second launch, which hands its request to the running app and ends.
    void launchAgain(const QStringList &arguments = {});
    /// What a keyboard shortcut does: a second launch with --toggle.
    void toggle() { launchAgain({ "--toggle" }); }
    void setCompositor(bool on);
    /// The popover or the standalone window, when shown.
    std::optional<XWindow> surface(bool popover) const
    {
        return m_desktop->window(popover ? appwindows::popover() : appwindows::window());
    }
    std::optional<QRect> trayIcon() const
    {
        const std::optional<XWindow> icon = m_desktop->window(appwindows::trayIcon());
        return icon ? std::optional(icon->frame) : std::nullopt;
    }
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
    int differingReadings(QPoint click, const QRect &watched, const QRect &area, bool popover,
        const QRect &frame, int *readings);

    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<TestDesktop> m_desktop;
    QProcess *m_compositor = nullptr;
    QProcess *m_app = nullptr;
    std::unique_ptr<ScreenReader> m_screen;
    xcb_window_t m_root = 0;
    std::unique_ptr<ColourPortalService> m_portal;
};

void UnfoldTest::xdotool(const QStringList &arguments)
{
    QVERIFY(m_desktop->xdotool(arguments));
}

void UnfoldTest::launchAgain(const QStringList &arguments)
{
    QProcess second;
    second.setProcessEnvironment(m_desktop->environment());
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
        m_compositor = m_desktop->startCompositor();
        QVERIFY(m_compositor);
    } else {
        QVERIFY(m_desktop->stopCompositor(m_compositor));
        m_compositor = nullptr;
    }
}

int UnfoldTest::differingReadings(QPoint click, const QRect &watched, const QRect &area,
    bool popover, const QRect &frame, int *readings)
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
    clicker.setProcessEnvironment(m_desktop->environment());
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
            const std::optional<XWindow> shown = surface(popover);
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
    m_desktop = std::make_unique<TestDesktop>();
    m_desktop->isolate(m_env->root());
    QVERIFY2(m_desktop->startDisplay(QSize(screenWidth, screenHeight)), "Xvfb did not start");
    m_screen = std::make_unique<ScreenReader>(m_desktop->displayName());
    QVERIFY(m_screen->isValid());
    m_root = m_screen->root();
    QVERIFY(m_desktop->startWindowManager());
    QVERIFY(m_desktop->startTray({ .height = panelHeight }));

    xdotool({ "mousemove", "200", "700" });
    m_app = m_desktop->startDaemon(program, {});
    QTRY_VERIFY_WITH_TIMEOUT(surface(false).has_value(), 20000);
}

void UnfoldTest::cleanupTestCase()
{
    m_portal.reset();
    m_screen.reset();
    m_desktop.reset();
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
    const int cardTop = popover ? 10 : 0;
    if (popover) {
        // A click on the tray icon opens the popover.
        if (!surface(true)) {
            QTRY_VERIFY_WITH_TIMEOUT(trayIcon().has_value(), 10000);
            const QPoint icon = trayIcon()->center();
            xdotool({ "mousemove", QString::number(icon.x()), QString::number(icon.y()), "click",
                "1" });
            QTRY_VERIFY_WITH_TIMEOUT(surface(true).has_value(), 10000);
        }
    } else if (!surface(false)) {
        // A second launch brings the window back.
        launchAgain();
        QTRY_VERIFY_WITH_TIMEOUT(surface(false).has_value(), 10000);
    }
    // Shown before with the sidebar closed, a surface may still keep the room it made for it.
    const QRect shown = surface(popover)->frame;
    const int height = shown.height();
    QVERIFY(shown.width() == 320 || shown.width() == 550);
    const QPoint calculator(shown.right() + 1 - 320, shown.top() + cardTop);
    const QRect open(calculator.x() - 230, shown.y(), 550, height);
    const QRect watched(open.x(), calculator.y(), open.width(), height - cardTop);
    const QRect area = keypad.translated(calculator);

    int readings = 0;
    const int opening
        = differingReadings(calculator + historyButton, watched, area, popover, open, &readings);
    QVERIFY2(opening >= 0,
        "the keypad never settled, the screen could not be read, or the sidebar did not finish "
        "opening");
    QVERIFY(readings > 15);
    QCOMPARE(opening, 0);

    // Closed while shown, the sidebar leaves its room to the surface: no frame moves.
    const QPoint button = calculator - QPoint(230, 0) + historyButton;
    const int closing = differingReadings(button, watched, area, popover, open, &readings);
    QVERIFY2(closing >= 0,
        "the keypad never settled, the screen could not be read, or the sidebar did not finish "
        "closing");
    QVERIFY(readings > 15);
    QCOMPARE(closing, 0);
}

void UnfoldTest::roomIsKeptFromTheShow()
{
    // The last row leaves the popover shown, with the room of its closed sidebar.
    const std::optional<XWindow> kept = surface(true);
    QVERIFY(kept.has_value());
    QCOMPARE(kept->frame.width(), 550);
    toggle();
    QTRY_VERIFY_WITH_TIMEOUT(!surface(true).has_value(), 10000);
    // Shown again, it keeps the room from its show on, the calculator where it was: the next
    // unfold moves no edge either.
    toggle();
    QTRY_VERIFY_WITH_TIMEOUT(surface(true).has_value(), 10000);
    QCOMPARE(surface(true)->frame, kept->frame);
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
    QTRY_VERIFY_WITH_TIMEOUT(!surface(false).has_value(), 10000);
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
            if (surface(false) && trayIcon())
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
        m_portal = std::make_unique<ColourPortalService>();
        QVERIFY(m_portal->start(
            m_desktop->environment().value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"))));
    }
    setCompositor(compositor);
    const auto cardOf = [](const QRect &frame) {
        return QRect(frame.right() + 1 - 320, frame.top(), 320, frame.height());
    };
    // A light run first, on the bus.
    if (m_app->state() != QProcess::NotRunning)
        quit();
    m_portal->portal().scheme = 2;
    m_app = m_desktop->startDaemon(program, {});
    QTRY_VERIFY_WITH_TIMEOUT(surface(false).has_value(), 60000);
    QTRY_VERIFY_WITH_TIMEOUT(trayIcon().has_value(), 60000);
    const QRect lightCard = cardOf(surface(false)->frame);
    const std::vector<uint32_t> light = settledGrab(lightCard);
    QVERIFY(!light.empty());
    quit();

    // The desktop turns dark while the app is not running. The window shows centred below the
    // panel, where the panel's room may still change meanwhile (tint2 starts anew with a
    // compositor): all of that column is read.
    m_portal->portal().scheme = 1;
    const QRect column((screenWidth - 320) / 2, 200, 320, 520);
    const std::vector<uint32_t> desktop = settledGrab(column);
    QVERIFY(!desktop.empty());
    const std::vector<std::vector<uint32_t>> shown = readStart(column);
    QVERIFY2(!shown.empty(), "the window never settled, or the screen could not be read");
    const std::vector<uint32_t> &drawn = shown.back();
    const std::optional<XWindow> dark = surface(false);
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
            && (point.y() < radius || point.y() >= card.height() - radius);
        return QRect(0, 0, 320, card.height()).contains(point) && !corner;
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

void UnfoldTest::mappedWindowHoldsItsFrame()
{
    // Only a compositor redirects the window into content of its own, which it may show from
    // the map on; without one the server shows what lies beneath until the window is drawn.
    setCompositor(true);
    if (m_app->state() != QProcess::NotRunning)
        quit();
    xcb_connection_t *connection = xcb_connect(qPrintable(m_desktop->displayName()), nullptr);
    const auto disconnect = qScopeGuard([connection] { xcb_disconnect(connection); });
    QVERIFY(!xcb_connection_has_error(connection));
    free(xcb_damage_query_version_reply(connection,
        xcb_damage_query_version(connection, XCB_DAMAGE_MAJOR_VERSION, XCB_DAMAGE_MINOR_VERSION),
        nullptr));
    const uint8_t damageEvent = xcb_get_extension_data(connection, &xcb_damage_id)->first_event;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
    const char roleName[] = "WM_WINDOW_ROLE";
    auto *roleReply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(strlen(roleName)), roleName), nullptr);
    QVERIFY(roleReply);
    const xcb_atom_t role = roleReply->atom;
    free(roleReply);
    xcb_flush(connection);

    m_app = m_desktop->startDaemon(program, {});
    xcb_window_t window = XCB_NONE;
    QSize size;
    std::vector<std::vector<uint32_t>> readings;
    const auto read = [&] {
        readings.push_back(windowPixels(connection, window, size));
        return !readings.back().empty();
    };
    // Until the app has put its icon in the tray, which it does after its first frame.
    const int fd = xcb_get_file_descriptor(connection);
    const QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired() && !(window && trayIcon())) {
        xcb_generic_event_t *event = xcb_poll_for_event(connection);
        if (!event) {
            QVERIFY(!xcb_connection_has_error(connection));
            pollfd wait { fd, POLLIN, 0 };
            poll(&wait, 1, 20);
            continue;
        }
        const auto freeEvent = qScopeGuard([event] { free(event); });
        const uint8_t type = event->response_type & 0x7f;
        if (type == XCB_CREATE_NOTIFY) {
            // Watched from its creation on (a frame, or the window itself), so that no drawing
            // goes unseen.
            auto *created = reinterpret_cast<xcb_create_notify_event_t *>(event);
            xcb_damage_create(connection, xcb_generate_id(connection), created->window,
                XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
            xcb_flush(connection);
        } else if (type == XCB_MAP_NOTIFY && !window) {
            auto *map = reinterpret_cast<xcb_map_notify_event_t *>(event);
            const std::optional<xcb_window_t> found = appWindowUnder(connection, map->window, role);
            auto *geometry = found
                ? xcb_get_geometry_reply(connection, xcb_get_geometry(connection, *found), nullptr)
                : nullptr;
            if (geometry) {
                window = *found;
                size = QSize(geometry->width, geometry->height);
                // What it holds from its map on, before the app has had the Expose.
                QVERIFY(read());
            }
            free(geometry);
        } else if (type == damageEvent + XCB_DAMAGE_NOTIFY) {
            auto *damage = reinterpret_cast<xcb_damage_notify_event_t *>(event);
            xcb_damage_subtract(connection, damage->damage, XCB_NONE, XCB_NONE);
            if (window && damage->drawable == window)
                QVERIFY(read());
        }
    }
    QVERIFY2(window, "the window was never mapped");
    QVERIFY2(trayIcon(), "no tray icon after the first frame");
    QVERIFY(!readings.empty());
    // Settled: read until the same a few times over.
    std::vector<uint32_t> settled;
    for (int same = 0; same < 50 && !deadline.hasExpired();) {
        std::vector<uint32_t> now = windowPixels(connection, window, size);
        QVERIFY(!now.empty());
        same = now == settled ? same + 1 : 0;
        settled = std::move(now);
    }
    QVERIFY2(!settled.empty(), "the window never settled");

    // The card at the right of the window (the sidebar's room is to its left), less its
    // anti-aliased corners.
    const QRect card(size.width() - 320, 0, 320, size.height());
    const int radius = 20;
    const auto differing = [&](const std::vector<uint32_t> &reading) {
        int count = 0;
        for (int y = card.top(); y <= card.bottom(); ++y) {
            for (int x = card.left(); x <= card.right(); ++x) {
                const bool corner = (x < card.left() + radius || x > card.right() - radius)
                    && (y < card.top() + radius || y > card.bottom() - radius);
                const size_t i = size_t(y) * size_t(size.width()) + size_t(x);
                count += !corner && reading[i] != settled[i];
            }
        }
        return count;
    };
    // The first reading, at the map, is already the settled frame: nothing else came before.
    const size_t centre
        = size_t(card.center().y()) * size_t(size.width()) + size_t(card.center().x());
    const int count = differing(readings.front());
    QVERIFY2(count == 0,
        qPrintable(QStringLiteral("at its map the window differs from its settled frame in %1 "
                                  "pixels (its centre is #%2)")
                       .arg(count)
                       .arg(readings.front()[centre], 6, 16, QLatin1Char('0'))));
}

QTEST_MAIN(UnfoldTest)
#include "tst_keypadstill.moc"
