// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestDesktop.h"

#include "ScreenReader.h"
#include "TestProcesses.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>

#include <csignal>
#include <cstdlib>
#include <sys/prctl.h>
#include <sys/wait.h>

namespace {

// How long the desktop's programs may take to come up or go: generous, as on two loaded cores
// with other desktops starting beside this one.
constexpr int startMs = 60000;

// Waits by the clock, for conditions that ask the X server or run a program.
template <typename Condition> bool waitFor(int ms, Condition condition)
{
    // The condition is tested before the deadline, so it is tried at least once even with ms at 0,
    // and once more after the last wait. A slow condition can overrun ms, as it is never
    // interrupted. qWait() keeps the event loop running, so QProcess states are updated meanwhile.
    const QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(20);
    }
    return true;
}

// Returns the raw bytes of a property. An unset property, an unknown atom and a failed request all
// give an empty array. The limit of 4096 counts 32-bit units, so values are cut after 16384 bytes.
QByteArray propertyValue(xcb_connection_t *c, xcb_window_t window, xcb_atom_t property)
{
    if (property == XCB_ATOM_NONE)
        return {};
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 4096), nullptr);
    if (!reply)
        return {};
    const QByteArray value(static_cast<const char *>(xcb_get_property_value(reply)),
        xcb_get_property_value_length(reply));
    free(reply);
    return value;
}

} // namespace

bool WindowQuery::matches(const XWindow &window) const
{
    // An empty field of the query matches anything, so a default WindowQuery matches every window.
    // className may equal either half of WM_CLASS; the types are compared in the short lower-case
    // form that windows() makes, such as "tooltip".
    return (className.isEmpty() || window.instanceName == className
               || window.className == className)
        && (title.isEmpty() || window.title == title) && (role.isEmpty() || window.role == role)
        && (type.isEmpty() || window.types.contains(type))
        && (embedder.isEmpty() || window.embedder == embedder);
}

TestDesktop::TestDesktop()
{
    // Orphaned descendants are then re-parented to this process instead of init, which lets
    // stopAll() find and end them.
    becomeSubreaper();
}

TestDesktop::~TestDesktop()
{
    stopAll();
}

void TestDesktop::isolate(const QString &home)
{
    // Changes only the environment handed to programs started later. Call it before
    // startSessionBus(), whose address it would remove again.
    m_environment.insert(QStringLiteral("HOME"), home);
    m_environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    for (const char *name :
        { "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS", "SWAYSOCK" })
        m_environment.remove(QString::fromLatin1(name));
}

bool TestDesktop::startDisplay(const QSize &size, const QStringList &extraArguments)
{
    m_display = std::make_unique<TestDisplay>();
    if (!m_display->start(size, extraArguments))
        return false;
    // DISPLAY must be set before connection() is called, which reads it from m_environment.
    // Programs get a copy of the environment when they start, so the display has to come first.
    m_environment.insert(QStringLiteral("DISPLAY"), m_display->name());
    return connection() != nullptr;
}

QString TestDesktop::displayName() const
{
    return m_display ? m_display->name() : QString();
}

bool TestDesktop::startWindowManager()
{
    // Without a display the condition cannot come true, and the wait runs for the full startMs
    // before it gives false.
    startDaemon(QStringLiteral("openbox"), { QStringLiteral("--sm-disable") });
    // Set on the root window once openbox manages the screen.
    return waitFor(startMs, [this] {
        xcb_connection_t *c = connection();
        return c
            && !propertyValue(c, xcb_setup_roots_iterator(xcb_get_setup(c)).data->root,
                atom("_NET_SUPPORTING_WM_CHECK"))
                    .isEmpty();
    });
}

QProcess *TestDesktop::startTray(const Panel &panel)
{
    // The directory is kept as a member because changeCompositor() starts the panel again with the
    // same arguments, and so reads the same file again.
    if (!m_files)
        m_files = std::make_unique<QTemporaryDir>();
    const QString path = m_files->filePath(QStringLiteral("tint2rc"));
    QFile rc(path);
    if (!rc.open(QIODevice::WriteOnly))
        return nullptr;
    // The taskbar, the system tray and maybe a clock, in a panel across the top.
    rc.write(QStringLiteral("panel_items = %6S%1\n"
                            "panel_position = top center horizontal\n"
                            "panel_size = %7% %2\n"
                            "panel_layer = top\n"
                            "strut_policy = follow_size\n"
                            "systray_padding = %3 %4 %3\n"
                            "systray_icon_size = %5\n"
                            "time1_format = %H:%M\n")
                 .arg(panel.clock ? QStringLiteral("C") : QString())
                 .arg(panel.height)
                 .arg(panel.iconSize / 6)
                 .arg(panel.iconSize / 8)
                 .arg(panel.iconSize)
                 .arg(panel.taskbar ? QStringLiteral("T") : QString())
                 .arg(panel.widthPercent)
                 .toUtf8());
    rc.close();
    QProcess *tint2 = startDaemon(QStringLiteral("tint2"), { QStringLiteral("-c"), path });
    m_panel = tint2;
    // Both members must be set before panelUp(), which compares the work area with the height.
    m_panelHeight = panel.height;
    if (!panelUp()) {
        // This clears m_panel too, so a failed panel is not started again by a later compositor
        // change.
        stopDaemon(tint2);
        return nullptr;
    }
    return tint2;
}

bool TestDesktop::panelUp() const
{
    // Its tray takes icons once it owns the tray selection; the window manager has set the
    // panel's room aside once the work area leaves it out, as in a session.
    if (waitFor(startMs, [this] {
            // With a panel 32 pixels high the work area must begin at y 32. The window manager
            // publishes that area, so startWindowManager() has to come before startTray().
            return selectionOwned("_NET_SYSTEM_TRAY_S0") && workArea().top() == m_panelHeight;
        }))
        return true;
    // From here on it only gathers what explains the failure: the area, the programs that have
    // ended with their exit codes, and the windows on screen.
    const QRect area = workArea();
    QStringList ended;
    for (const QProcess *daemon : m_daemons) {
        if (daemon->state() == QProcess::NotRunning)
            ended << QStringLiteral("%1 (%2)").arg(daemon->program()).arg(daemon->exitCode());
    }
    qWarning("tint2 did not come up: tray selection %s, work area %d,%d %dx%d; ended: %s; "
             "windows:\n%s",
        selectionOwned("_NET_SYSTEM_TRAY_S0") ? "owned" : "not owned", area.x(), area.y(),
        area.width(), area.height(), qPrintable(ended.join(QStringLiteral(", "))),
        qPrintable(describeWindows()));
    return false;
}

template <typename Change> bool TestDesktop::changeCompositor(Change change)
{
    // tint2 17 starts itself anew when a compositor comes (it looks for one every half second
    // for 30 seconds after its start) or goes, dropping its tray and its room for a moment,
    // some time after the change. The panel is stopped around the change and started again
    // with it in place, so that its tray is there, and stays, once this returns.
    const bool panel = m_panel && m_panel->state() == QProcess::Running;
    if (panel) {
        // stopProcess() rather than stopDaemon(): the QProcess stays in m_daemons with its program
        // and arguments, so it can be started again and the pointer startTray() returned stays
        // valid.
        stopProcess(*m_panel);
        // Gone once the window manager has given its room back.
        if (!waitFor(startMs,
                [this] { return !selectionOwned("_NET_SYSTEM_TRAY_S0") && workArea().top() == 0; }))
            return false;
    }
    const bool changed = change();
    if (!panel)
        return changed;
    // The panel comes back even when the change failed, but then nobody waits for it, as the &&
    // skips panelUp().
    startInOwnGroup(*m_panel, m_panel->program(), m_panel->arguments());
    return changed && panelUp();
}

QProcess *TestDesktop::startCompositor()
{
    // Stays null when the old panel did not go away in time, since the change is then never run.
    // stopDaemon() ignores a null pointer.
    QProcess *compositor = nullptr;
    const bool up = changeCompositor([&] {
        compositor = startDaemon(QStringLiteral("xcompmgr"), { QStringLiteral("-c") });
        return waitFor(startMs, [this] { return compositing(); });
    });
    // This is also reached when the compositor came up but the panel did not come back; the
    // compositor is stopped then as well.
    if (!up) {
        stopDaemon(compositor);
        return nullptr;
    }
    return compositor;
}

bool TestDesktop::stopCompositor(QProcess *compositor)
{
    // On success the process has been deleted, so the caller's pointer must not be used again.
    return changeCompositor([&] {
        stopDaemon(compositor);
        return waitFor(startMs, [this] { return !compositing(); });
    });
}

bool TestDesktop::compositing() const
{
    // A compositing manager owns this selection while it runs; the 0 is the screen number.
    return selectionOwned("_NET_WM_CM_S0");
}

QProcess *TestDesktop::startDaemon(const QString &program, const QStringList &arguments)
{
    auto *process = new QProcess;
    process->setProcessEnvironment(m_environment);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Output to stdout is dropped, while errors show up among the test's own.
    process->setStandardOutputFile(QProcess::nullDevice());
    // The newest comes first, so stopAll() ends programs in the reverse order of their start. The
    // desktop owns the process; callers end it through stopDaemon() and must not delete it.
    m_daemons.prepend(process);
    startInOwnGroup(*process, program, arguments);
    return process;
}

QProcess *TestDesktop::startProgram(
    const QString &program, const QStringList &arguments, const QProcessEnvironment &environment)
{
    auto *process = new QProcess;
    // An environment that is given replaces the desktop's entirely. It is not merged, so it must
    // carry DISPLAY and the rest itself.
    process->setProcessEnvironment(environment.isEmpty() ? m_environment : environment);
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    m_daemons.prepend(process);
    startInOwnGroup(*process, program, arguments);
    return process;
}

QProcess *TestDesktop::startClient(const QString &program, const QStringList &arguments)
{
    auto *process = new QProcess;
    process->setProcessEnvironment(m_environment);
    // Unlike in startDaemon() and startProgram(), stdout is neither dropped nor forwarded, so the
    // caller can read it from the returned process.
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_daemons.prepend(process);
    startInOwnGroup(*process, program, arguments);
    return process;
}

bool TestDesktop::startSessionBus()
{
    auto *bus = new QProcess;
    bus->setProcessEnvironment(m_environment);
    bus->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_daemons.prepend(bus);
    // --nofork keeps the daemon the child that is tracked here, and the address arrives as one
    // line on its stdout, file descriptor 1.
    startInOwnGroup(*bus, QStringLiteral("dbus-daemon"),
        { QStringLiteral("--session"), QStringLiteral("--nofork"),
            QStringLiteral("--print-address=1") });
    const QDeadlineTimer deadline(20000);
    // Waits for a whole line, so that half an address is never taken. A bus that exits early ends
    // the loop at once instead of using up the 20 seconds.
    while (!bus->canReadLine() && bus->state() != QProcess::NotRunning && !deadline.hasExpired())
        bus->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    const QString address = QString::fromUtf8(bus->readLine().trimmed());
    // A bus that gave no address remains in m_daemons and is ended by stopAll().
    if (address.isEmpty())
        return false;
    // Only programs started from now on see the bus.
    m_environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    return true;
}

void TestDesktop::stopDaemon(QProcess *daemon)
{
    // A pointer that is not in the list, null included, is ignored.
    if (!m_daemons.removeOne(daemon))
        return;
    // changeCompositor() dereferences m_panel, so it must not point to a deleted process.
    if (daemon == m_panel)
        m_panel = nullptr;
    stopProcess(*daemon);
    delete daemon;
}

void TestDesktop::stopAll()
{
    // The order matters: first the programs, then what they left behind, then our own connection,
    // and the X server last, so that no client loses its display while it is still running.
    for (QProcess *daemon : std::as_const(m_daemons)) {
        stopProcess(*daemon);
        delete daemon;
    }
    m_daemons.clear();
    m_panel = nullptr;
    // What left its group (services a bus started, clipboard owners) was re-parented to us.
    const QList<pid_t> leftovers = adoptedChildren();
    // All are asked to end before any is waited for, so they share the one deadline of 5 seconds
    // instead of getting 5 seconds each.
    for (pid_t pid : leftovers)
        ::kill(pid, SIGTERM);
    const QDeadlineTimer deadline(5000);
    for (pid_t pid : leftovers) {
        // waitpid() gives 0 while the process runs; any other result means it has been reaped or
        // is no child of ours.
        while (::waitpid(pid, nullptr, WNOHANG) == 0 && !deadline.hasExpired())
            QThread::msleep(20);
        // What outlasted the deadline is killed, and the blocking waitpid() then reaps it so that
        // no zombie stays.
        if (::kill(pid, SIGKILL) == 0)
            ::waitpid(pid, nullptr, 0);
    }
    if (m_connection)
        xcb_disconnect(m_connection);
    m_connection = nullptr;
    m_display.reset();
}

QString TestDesktop::run(const QString &program, const QStringList &arguments, int *exitCode) const
{
    QProcess process;
    process.setProcessEnvironment(m_environment);
    dieWithTest(process);
    process.start(program, arguments);
    // Blocks the test for up to 15 seconds. A program still running then is killed, which counts
    // as a crash and makes exitCode -1, while the output it had written so far is still returned.
    if (!process.waitForFinished(15000)) {
        process.kill();
        process.waitForFinished();
    }
    if (exitCode)
        *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromUtf8(process.readAllStandardOutput());
}

bool TestDesktop::xdotool(const QStringList &arguments) const
{
    int exitCode = -1;
    run(QStringLiteral("xdotool"), arguments, &exitCode);
    return exitCode == 0;
}

bool TestDesktop::click(QPoint at, int button, int repeat) const
{
    // One xdotool run: the pointer is where it should be before the button goes down.
    return xdotool({ QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
        QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(repeat),
        QStringLiteral("--delay"), QStringLiteral("60"), QString::number(button) });
}

xcb_connection_t *TestDesktop::connection() const
{
    // A connection in error, as after its server has gone, is dropped and replaced by a new one.
    // The cached connection is opened on first use, and null is returned as long as no display can
    // be reached.
    if (m_connection && xcb_connection_has_error(m_connection)) {
        xcb_disconnect(m_connection);
        m_connection = nullptr;
    }
    if (!m_connection) {
        const QByteArray display = m_environment.value(QStringLiteral("DISPLAY")).toLocal8Bit();
        if (display.isEmpty())
            return nullptr;
        m_connection = xcb_connect(display.constData(), nullptr);
        if (xcb_connection_has_error(m_connection)) {
            // xcb_connect() returns an object even when it fails, and that object has to be
            // released too.
            xcb_disconnect(m_connection);
            m_connection = nullptr;
        }
    }
    return m_connection;
}

xcb_atom_t TestDesktop::atom(const char *name) const
{
    xcb_connection_t *c = connection();
    if (!c)
        return XCB_ATOM_NONE;
    // The 0 lets the server create a name it does not know yet, so polling for a property works
    // before any program has used its name.
    xcb_intern_atom_reply_t *reply
        = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(qstrlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return atom;
}

bool TestDesktop::selectionOwned(const char *selection) const
{
    xcb_connection_t *c = connection();
    if (!c)
        return false;
    xcb_get_selection_owner_reply_t *owner
        = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom(selection)), nullptr);
    // A failed request counts as not owned.
    const bool owned = owner && owner->owner != XCB_NONE;
    free(owner);
    return owned;
}

QList<XWindow> TestDesktop::windows(const WindowQuery &query) const
{
    xcb_connection_t *c = connection();
    if (!c)
        return {};
    const xcb_atom_t netName = atom("_NET_WM_NAME");
    const xcb_atom_t role = atom("WM_WINDOW_ROLE");
    const xcb_atom_t type = atom("_NET_WM_WINDOW_TYPE");
    QHash<xcb_atom_t, QString> typeNames;
    // Turns a type atom into its short name, "_NET_WM_WINDOW_TYPE_TOOLTIP" into "tooltip". Names
    // are cached for this call, which saves a round trip to the server for every further window of
    // the same type.
    auto typeName = [&](xcb_atom_t typeAtom) {
        if (!typeNames.contains(typeAtom)) {
            xcb_get_atom_name_reply_t *reply
                = xcb_get_atom_name_reply(c, xcb_get_atom_name(c, typeAtom), nullptr);
            QString name = reply ? QString::fromLatin1(
                               xcb_get_atom_name_name(reply), xcb_get_atom_name_name_length(reply))
                                 : QString();
            free(reply);
            typeNames.insert(
                typeAtom, name.remove(QStringLiteral("_NET_WM_WINDOW_TYPE_")).toLower());
        }
        return typeNames.value(typeAtom);
    };

    // Depth first, children in stacking order from the bottom; a client's descendants are
    // embedded in it. Positions add up from the root.
    struct Visit
    {
        xcb_window_t window;
        // The top left corner inside the window's border, in root coordinates.
        QPoint origin;
        // The instance name of the nearest ancestor that has a WM_CLASS; empty when there is none.
        QString embedder;
    };
    QList<XWindow> found;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    QList<Visit> pending { { root, QPoint(), QString() } };
    while (!pending.isEmpty()) {
        const Visit visit = pending.takeFirst();
        xcb_query_tree_reply_t *tree
            = xcb_query_tree_reply(c, xcb_query_tree(c, visit.window), nullptr);
        // Windows may vanish between two requests, so each failed reply just leaves that window
        // out.
        if (!tree)
            continue;
        const xcb_window_t *children = xcb_query_tree_children(tree);
        const int count = xcb_query_tree_children_length(tree);
        QList<Visit> next;
        for (int i = 0; i < count; ++i) {
            const xcb_window_t child = children[i];
            xcb_get_window_attributes_reply_t *attributes
                = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, child), nullptr);
            const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            free(attributes);
            // Skipping a window that is not viewable skips its subtree, in which nothing can be
            // viewable either.
            if (!viewable)
                continue;
            xcb_get_geometry_reply_t *geometry
                = xcb_get_geometry_reply(c, xcb_get_geometry(c, child), nullptr);
            if (!geometry)
                continue;
            // X gives the outer corner of the border relative to the parent's inside. A child at
            // (10, 20) with a border of 1, in a parent at (100, 50), has its origin at (111, 71).
            const QPoint origin = visit.origin
                + QPoint(
                    geometry->x + geometry->border_width, geometry->y + geometry->border_width);
            const QSize size(geometry->width, geometry->height);
            free(geometry);
            // WM_CLASS holds the instance and the class, each ended by a zero byte, so it splits
            // into three parts. An unset property has no zero byte and stays below two.
            const QList<QByteArray> wmClass
                = propertyValue(c, child, XCB_ATOM_WM_CLASS).split('\0');
            QString embedder = visit.embedder;
            // A window without a class is not reported, but its children are still visited, which
            // is how clients inside a window manager's frames are found.
            if (wmClass.size() >= 2) {
                XWindow window;
                window.id = QString::number(child);
                window.frame = QRect(origin, size);
                window.instanceName = QString::fromUtf8(wmClass.at(0));
                window.className = QString::fromUtf8(wmClass.at(1));
                const QByteArray name = propertyValue(c, child, netName);
                // The UTF-8 name is preferred, and the older WM_NAME is used only when it is
                // missing or empty.
                window.title = QString::fromUtf8(
                    name.isEmpty() ? propertyValue(c, child, XCB_ATOM_WM_NAME) : name);
                window.role = QString::fromUtf8(propertyValue(c, child, role));
                const QByteArray types = propertyValue(c, child, type);
                // The property is a list of 4-byte atoms: 8 bytes give two types, and an
                // incomplete rest is ignored.
                for (qsizetype at = 0; at + 4 <= types.size(); at += 4)
                    window.types << typeName(
                        *reinterpret_cast<const xcb_atom_t *>(types.constData() + at));
                window.embedder = visit.embedder;
                if (query.matches(window))
                    found << window;
                // Set after the window took its own embedder, so that it applies to its
                // descendants only. An icon inside the tint2 panel gets "tint2" this way, which
                // appwindows::trayIcon() asks for.
                embedder = window.instanceName;
            }
            next << Visit { child, origin, embedder };
        }
        free(tree);
        // Putting the children ahead of the waiting siblings makes the walk finish one subtree
        // before it enters the next.
        pending = next + pending;
    }
    return found;
}

std::optional<XWindow> TestDesktop::window(const WindowQuery &query) const
{
    const QList<XWindow> all = windows(query);
    // Siblings are found from the bottom up, so among matches with the same parent the last is the
    // uppermost.
    return all.isEmpty() ? std::nullopt : std::optional(all.last());
}

QString TestDesktop::describeWindows() const
{
    QStringList lines;
    // The empty query matches every window. An embedded one has its embedder at the end of its
    // line, as in " in tint2".
    for (const XWindow &window : windows({})) {
        lines << QStringLiteral("%1 %2/%3 \"%4\" role \"%5\" %6 at %7,%8 %9x%10%11")
                     .arg(window.id, window.instanceName, window.className, window.title,
                         window.role, window.types.join(QLatin1Char(',')))
                     .arg(window.frame.x())
                     .arg(window.frame.y())
                     .arg(window.frame.width())
                     .arg(window.frame.height())
                     .arg(window.embedder.isEmpty() ? QString()
                                                    : QStringLiteral(" in ") + window.embedder);
    }
    return lines.join(QLatin1Char('\n'));
}

QString TestDesktop::activeWindow() const
{
    xcb_connection_t *c = connection();
    if (!c)
        return {};
    const QByteArray value = propertyValue(
        c, xcb_setup_roots_iterator(xcb_get_setup(c)).data->root, atom("_NET_ACTIVE_WINDOW"));
    if (value.size() < 4)
        return {};
    // Decimal, like XWindow::id, so the two can be compared directly.
    return QString::number(*reinterpret_cast<const xcb_window_t *>(value.constData()));
}

QString TestDesktop::windowUnder(QPoint point) const
{
    // The pointer really moves there and stays, so programs under test see it come.
    xdotool({ "mousemove", QString::number(point.x()), QString::number(point.y()) });
    const QString location = run(QStringLiteral("xdotool"), { "getmouselocation", "--shell" });
    const qsizetype at = location.indexOf(QStringLiteral("WINDOW="));
    // Skips the 7 characters of "WINDOW=" and takes the rest of that line: "WINDOW=123" gives
    // "123".
    return at < 0 ? QString() : location.mid(at + 7).section(QLatin1Char('\n'), 0, 0).trimmed();
}

QString TestDesktop::rootWindow() const
{
    xcb_connection_t *c = connection();
    return c ? QString::number(xcb_setup_roots_iterator(xcb_get_setup(c)).data->root) : QString();
}

QRect TestDesktop::workArea() const
{
    xcb_connection_t *c = connection();
    if (!c)
        return {};
    // One rectangle per desktop, as four CARDINALs: x, y, width, height.
    const QByteArray value = propertyValue(
        c, xcb_setup_roots_iterator(xcb_get_setup(c)).data->root, atom("_NET_WORKAREA"));
    // Four values of 4 bytes make 16, and only the first desktop's rectangle is read. The null
    // rectangle returned otherwise has its top at 0.
    if (value.size() < 16)
        return {};
    const auto *numbers = reinterpret_cast<const uint32_t *>(value.constData());
    return QRect(int(numbers[0]), int(numbers[1]), int(numbers[2]), int(numbers[3]));
}

QString TestDesktop::windowState(const QString &id) const
{
    xcb_connection_t *c = connection();
    if (!c)
        return {};
    const xcb_atom_t wmState = atom("WM_STATE");
    // The first CARDINAL: 1 normal, 3 iconic.
    const QByteArray value = propertyValue(c, xcb_window_t(id.toUInt()), wmState);
    if (value.size() < 4)
        return {};
    switch (*reinterpret_cast<const uint32_t *>(value.constData())) {
    case 1:
        return QStringLiteral("Normal");
    case 3:
        return QStringLiteral("Iconic");
    // Other values, such as 0 for withdrawn, look the same to the caller as a window without the
    // property.
    default:
        return {};
    }
}

QString TestDesktop::clipboard() const
{
    int exitCode = -1;
    const QString text = run(QStringLiteral("xclip"),
        { "-o", "-selection", "clipboard", "-target", "UTF8_STRING" }, &exitCode);
    // xclip fails when the clipboard offers no such text, so an empty result can mean either that
    // or an empty text.
    return exitCode == 0 ? text : QString();
}

QImage TestDesktop::screenshot(const QString &path) const
{
    // The picture stays at path for the caller, and its extension decides the format that import
    // writes.
    run(QStringLiteral("import"), { "-window", "root", path });
    return QImage(path);
}

QImage TestDesktop::grab(const QRect &area) const
{
    // Opens a connection of its own for each call, apart from the cached one.
    const ScreenReader screen(m_environment.value(QStringLiteral("DISPLAY")));
    const std::vector<uint32_t> pixels
        = screen.isValid() ? screen.grab(area) : std::vector<uint32_t>();
    // Covers a failed connection as well as a refused grab, for instance of an area that reaches
    // beyond the screen; both give a null image.
    if (pixels.size() != size_t(area.width()) * size_t(area.height()))
        return {};
    QImage image(area.size(), QImage::Format_RGB32);
    for (int y = 0; y < area.height(); ++y) {
        std::copy_n(pixels.data() + size_t(y) * size_t(area.width()), area.width(),
            reinterpret_cast<uint32_t *>(image.scanLine(y)));
    }
    return image;
}
