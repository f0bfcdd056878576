#include "ScreenReader.h"
#include "TestDesktop.h"
#include "TestEnvironment.h"
#include "TestProcesses.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRect>
#include <QStandardPaths>
#include <QTest>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

// Whether the keypad stands still on screen while the history sidebar unfolds to its left and
// folds away: the real beadgrid on its own X server with openbox and a tint2 tray, with and
// without a compositor, in the window and in the popover. The screen is read as fast as the
// server gives it during each animation, and every reading of the keypad must equal the one
// before the click. Run by hand (it needs Xvfb, openbox, tint2, xcompmgr and xdotool); it
// ends everything it starts. Not a CTest yet: when the left edge moves (the last step of a fold,
// the first of an unfold), openbox moves and resizes its frame and the window inside it in
// separate steps, and the server drops the window's pixels past the frame's new edge; until the
// app has drawn again, a reading can catch the keypad shifted or cut. Each differing reading is
// logged with its pixel count and where it lies.

namespace {

const QString program = QStringLiteral(BEADGRID_PROGRAM);
constexpr int screenWidth = 1440;
constexpr int screenHeight = 900;
constexpr int panelHeight = 30;

// Measured from the calculator column's left edge and the card's top.
const QPoint historyButton(23, 23);
// The display and the keys, below the header whose history button changes its tint.
const QRect keypad(10, 60, 300, 315);

struct Surface
{
    xcb_window_t window = 0;
    QRect frame;
};

} // namespace

class UnfoldTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void keypadStandsStill_data();
    void keypadStandsStill();

private:
    QProcessEnvironment environment() const;
    void xdotool(const QStringList &arguments);
    void setCompositor(bool on);
    std::optional<Surface> surface(int height);
    std::optional<QRect> trayIcon();
    std::vector<uint32_t> grab(const QRect &area) { return m_screen->grab(area); }
    /// Clicks at point once the keypad area has settled, and reads it until the surface has
    /// reached width and the area has stayed still for a while; returns how many readings
    /// differed from the one before the click, or -1 when it never settled.
    int differingReadings(QPoint click, const QRect &area, int height, int width, int *readings);

    std::unique_ptr<TestEnvironment> m_env;
    TestDisplay m_display;
    std::unique_ptr<TestDesktop> m_desktop;
    QProcess *m_compositor = nullptr;
    QProcess *m_app = nullptr;
    std::unique_ptr<ScreenReader> m_screen;
    xcb_connection_t *m_x = nullptr;
    xcb_window_t m_root = 0;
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

int UnfoldTest::differingReadings(
    QPoint click, const QRect &area, int height, int width, int *readings)
{
    // What the keypad shows once the surface has settled from whatever came before.
    std::vector<uint32_t> before = grab(area);
    const QDeadlineTimer settled(10000);
    for (int same = 0; same < 200 && !settled.hasExpired();) {
        std::vector<uint32_t> now = grab(area);
        same = now == before ? same + 1 : 0;
        before.swap(now);
    }
    if (settled.hasExpired())
        return -1;
    // Clicked by a child process, read meanwhile.
    QProcess clicker;
    clicker.setProcessEnvironment(environment());
    dieWithTest(clicker);
    clicker.start(QStringLiteral("xdotool"),
        { "mousemove", QString::number(click.x()), QString::number(click.y()), "click", "1" });
    int differing = 0;
    int still = 0;
    *readings = 0;
    std::vector<uint32_t> last = before;
    const QDeadlineTimer deadline(10000);
    bool reached = false;
    while (!deadline.hasExpired() && still < 200) {
        const std::vector<uint32_t> now = grab(area);
        ++*readings;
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
            qWarning(
                "reading %d of the keypad differs in %d pixels, within %d,%d %dx%d, on the way "
                "to width %d",
                *readings, count, where.x(), where.y(), where.width(), where.height(), width);
        }
        if (!reached) {
            const std::optional<Surface> shown = surface(height);
            // No event loop runs here: ask the clicker directly whether it is done.
            const bool clicked
                = clicker.state() == QProcess::NotRunning || clicker.waitForFinished(0);
            reached = clicked && shown && shown->frame.width() == width;
        }
        // Still: the surface has its final width and the keypad has not changed for a while.
        still = reached && now == last ? still + 1 : 0;
        last = now;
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
        QProcess again;
        again.setProcessEnvironment(environment());
        dieWithTest(again);
        again.start(program, {});
        QVERIFY(again.waitForFinished(15000));
        QTRY_VERIFY_WITH_TIMEOUT(surface(418).has_value(), 10000);
    }
    const QRect closed = surface(height)->frame;
    QCOMPARE(closed.width(), 320);
    const QPoint calculator = closed.topLeft() + QPoint(0, cardTop);
    const QRect area = keypad.translated(calculator);

    int readings = 0;
    const int opening = differingReadings(calculator + historyButton, area, height, 550, &readings);
    QVERIFY2(opening >= 0, "the keypad never settled, or the sidebar did not finish opening");
    QVERIFY(readings > 15);
    QCOMPARE(opening, 0);
    QCOMPARE(surface(height)->frame, closed.adjusted(-230, 0, 0, 0));

    const QPoint button = calculator - QPoint(230, 0) + historyButton;
    const int closing = differingReadings(button, area, height, 320, &readings);
    QVERIFY2(closing >= 0, "the keypad never settled, or the sidebar did not finish closing");
    QVERIFY(readings > 15);
    QCOMPARE(closing, 0);
    QCOMPARE(surface(height)->frame, closed);
}

QTEST_MAIN(UnfoldTest)
#include "check_unfold_screen.moc"
