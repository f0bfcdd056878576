// SPDX-License-Identifier: GPL-3.0-or-later
#include "GnomeShell.h"

#include "TestDesktop.h"
#include "TestProcesses.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <algorithm>
#include <unistd.h>

namespace {

// Anyone may own and call anything: the bus serves this one test.
const char systemBusConfig[] = R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_type="method_return"/>
    <allow send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="signal"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
  </policy>
</busconfig>
)";

// Where systemd is not the init, logind's seat folder would still make the shell ask logind
// for its seat, and its UI would not start: the shell runs in a mount namespace that hides it.
const QString seatsDir = QStringLiteral("/run/systemd/seats");

// The root check and mount probe in unavailableReason() and the choice of command in start() all
// rest on this one test, so they agree on whether the folder has to be hidden.
bool needsHiddenSeats()
{
    return QFileInfo::exists(seatsDir);
}

// Qt keeps connections by name and hands back the open one when the name is already known, so the
// repeated calls from eval() share one connection. The address is part of the name so that a shell
// on another session bus gets a connection of its own.
QDBusConnection sessionBus(const QProcessEnvironment &environment)
{
    const QString address = environment.value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    return QDBusConnection::connectToBus(address, QStringLiteral("gnome-shell-probe-") + address);
}

/// The value of a script that gave "x,y,w,h", or an empty rectangle.
QRect rectFrom(const std::optional<QString> &result)
{
    // Eval's answer is itself JSON, a quoted string here, while QJsonDocument parses only an array
    // or object at the top. The brackets make it one: "0,0,1440,32" with its quotes becomes a
    // one-element array, whose element is the bare text. No result gives an empty array, and at(0)
    // then yields an empty string.
    const QString text = QJsonDocument::fromJson(("[" + result.value_or(QString()) + "]").toUtf8())
                             .array()
                             .at(0)
                             .toString();
    const QStringList parts = text.split(QLatin1Char(','));
    // Splitting an empty string gives one part, so a failed Eval and a script that answered ''
    // both end here as an empty rectangle.
    if (parts.size() != 4)
        return {};
    return QRect(parts[0].toInt(), parts[1].toInt(), parts[2].toInt(), parts[3].toInt());
}

// Turns text into a literal that can be pasted into a script. Qt writes it as a one-element JSON
// array and the outer brackets are cut off: a"b becomes ["a\"b"] and then "a\"b". Quotes and
// backslashes in the text therefore cannot end the literal early.
QString quoted(const QString &text)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray { text }).toJson(QJsonDocument::Compact))
        .mid(1)
        .chopped(1);
}

} // namespace

// Only a reference is kept, and the destructor still stops daemons through it, so the desktop must
// outlive this object.
GnomeShell::GnomeShell(TestDesktop &desktop)
    : m_desktop(desktop)
{ }

GnomeShell::~GnomeShell()
{
    stop();
}

// An empty string means that nothing was found to prevent a start. The checks run from cheap to
// costly: programs on the path, the extension's files, the user, and last a trial mount.
QString GnomeShell::unavailableReason()
{
    // gjs runs the shell's notification service.
    for (const char *tool :
        { "gnome-shell", "gjs", "Xwayland", "dbus-daemon", "gsettings", "unshare" }) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            return QStringLiteral("needs %1 (scripts/deps test)").arg(QLatin1String(tool));
    }
    // Asked for even if start() is later called without the indicator, since the caller's choice
    // is not known here.
    if (!QFileInfo::exists(QStringLiteral(
            "/usr/share/gnome-shell/extensions/ubuntu-appindicators@ubuntu.com/metadata.json")))
        return QStringLiteral("needs gnome-shell-extension-appindicator (scripts/deps test)");
    if (needsHiddenSeats() && ::geteuid() != 0)
        return QStringLiteral("%1 exists and only root can hide it from the shell").arg(seatsDir);
    if (needsHiddenSeats()) {
        // A container may refuse a mount namespace even to root.
        QProcess probe;
        // The same mount that start() puts before the shell. It covers the parent of the seats
        // folder, and as it lives in the probe's own namespace it goes when the probe exits.
        probe.start(QStringLiteral("unshare"),
            { QStringLiteral("--mount"), QStringLiteral("--"), QStringLiteral("sh"),
                QStringLiteral("-c"), QStringLiteral("mount -t tmpfs tmpfs /run/systemd") });
        // waitForFinished() is also false when unshare could not be started or hangs, and an exit
        // code means something only after a normal exit, so all three are checked.
        if (!probe.waitForFinished(10000) || probe.exitStatus() != QProcess::NormalExit
            || probe.exitCode() != 0) {
            // Matters after a timeout, when the probe still runs; on one that has already exited
            // it does nothing.
            probe.kill();
            probe.waitForFinished();
            return QStringLiteral("%1 exists and cannot be hidden from the shell: %2")
                .arg(seatsDir, QString::fromLocal8Bit(probe.readAllStandardError()).trimmed());
        }
    }
    return {};
}

// Brings things up in the order they depend on each other: system bus, session bus, settings,
// shell, notification service, then the addresses of the shell's displays. A failure leaves its
// reason in m_error and returns false; daemons started up to then run on until stop() or the
// destructor.
bool GnomeShell::start(QSize size, bool appIndicator)
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return false;
    }
    // A reference, not a copy: what is inserted below changes the desktop's own environment, from
    // which eval() later takes the session bus address.
    QProcessEnvironment &environment = m_desktop.environment();
    const QString socket = m_dir.filePath(QStringLiteral("system_bus_socket"));
    QFile config(m_dir.filePath(QStringLiteral("system.conf")));
    if (!config.open(QIODevice::WriteOnly)) {
        m_error = QStringLiteral("cannot write the system bus's configuration");
        return false;
    }
    config.write(QString::fromLatin1(systemBusConfig).arg(socket).toUtf8());
    // Closed before the daemon starts, so that the buffered text is in the file when the daemon
    // reads it.
    config.close();
    // With --nofork the process held in m_systemBus is the daemon itself; a forked one would leave
    // stop() with a process that has already exited.
    m_systemBus = m_desktop.startDaemon(QStringLiteral("dbus-daemon"),
        { QStringLiteral("--nofork"), QStringLiteral("--config-file=") + config.fileName() });
    if (!QTest::qWaitFor([&] { return QFileInfo::exists(socket); }, 20000)) {
        m_error = QStringLiteral("the private system bus did not start");
        return false;
    }
    // Set before the shell starts, which would otherwise look for the machine's own system bus.
    environment.insert(
        QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), QStringLiteral("unix:path=") + socket);
    // A session bus already named in the environment is kept, and a new one is started only
    // without it.
    if (!environment.contains(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"))
        && !m_desktop.startSessionBus()) {
        m_error = QStringLiteral("the session bus did not start");
        return false;
    }
    environment.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("GNOME"));
    // The shell must not take an outer display for its own. Both variables come back at the end of
    // this method with the values of the displays that the shell itself serves.
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));

    // Starts at a failing value, so a run that never sets it is not taken for success.
    int exitCode = -1;
    // gsettings reads GVariant text, in which a bare [] has no element type; @as says that it is
    // an empty array of strings.
    const QString extensions = appIndicator ? QStringLiteral("['ubuntu-appindicators@ubuntu.com']")
                                            : QStringLiteral("@as []");
    m_desktop.run(QStringLiteral("gsettings"),
        { QStringLiteral("set"), QStringLiteral("org.gnome.shell"),
            QStringLiteral("enabled-extensions"), extensions },
        &exitCode);
    if (exitCode != 0) {
        m_error = QStringLiteral("gsettings could not set the shell's extensions");
        return false;
    }
    // The welcome tour would take the focus from the first window.
    m_desktop.run(QStringLiteral("gsettings"),
        { QStringLiteral("set"), QStringLiteral("org.gnome.shell"),
            QStringLiteral("welcome-dialog-last-shown-version"), QStringLiteral("'9999'") });

    // The exec lets the shell take the place of sh, so that m_shell follows and ends the shell
    // itself. Eval answers only in unsafe mode, and nearly every method here relies on it. A size
    // of 1440 by 900 gives --virtual-monitor 1440x900.
    const QString shell = QStringLiteral("exec gnome-shell --headless --wayland --unsafe-mode "
                                         "--virtual-monitor %1x%2")
                              .arg(size.width())
                              .arg(size.height());
    // The tmpfs is seen only inside the new namespace, so the rest of the system keeps its
    // /run/systemd. Because of the && the shell does not start if the mount fails, and the wait
    // below then ends as soon as the process has gone.
    if (needsHiddenSeats()) {
        m_shell = m_desktop.startDaemon(QStringLiteral("unshare"),
            { QStringLiteral("--mount"), QStringLiteral("--"), QStringLiteral("sh"),
                QStringLiteral("-c"),
                QStringLiteral("mount -t tmpfs tmpfs /run/systemd && ") + shell });
    } else {
        m_shell = m_desktop.startDaemon(QStringLiteral("sh"), { QStringLiteral("-c"), shell });
    }

    // Up once its Eval answers and the overview it starts in has gone.
    const QDeadlineTimer deadline(60000);
    std::optional<QString> ready;
    // Watching the process as well as the clock spares the full wait when the shell exits early.
    while (!deadline.hasExpired() && m_shell->state() != QProcess::NotRunning) {
        // Three answers are possible: none while the shell is not yet on the bus, '' while it
        // starts or the overview is still visible, and 'up'. Each poll asks for the overview to be
        // hidden again, which also catches one that opened after an earlier poll.
        ready = eval(QStringLiteral("Main.layoutManager._startingUp ? '' : (Main.overview.hide(), "
                                    "(Main.overview.visible ? '' : 'up'))"));
        // The inner quotes belong to the answer, as Eval returns the string in JSON form. An empty
        // optional compares unequal.
        if (ready == QStringLiteral("\"up\""))
            break;
        QTest::qWait(200);
    }
    if (ready != QStringLiteral("\"up\"")) {
        m_error = QStringLiteral("GNOME Shell did not come up within 60 seconds");
        return false;
    }
    // The shell's notification service comes up beside it. A notice sent before it has taken
    // its name would start whichever other service the bus knows for it (Plasma's, say).
    QDBusConnectionInterface *names = sessionBus(environment).interface();
    if (!QTest::qWaitFor(
            [&] {
                return names->isServiceRegistered(QStringLiteral("org.gnome.Shell.Notifications"))
                    && names->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications"));
            },
            20000)) {
        m_error = QStringLiteral("the shell's notification service did not start");
        return false;
    }
    // The shell chooses the X display number and authority file itself, so its own process
    // environment is the place to learn them.
    const std::optional<QString> display = eval(QStringLiteral(
        "[imports.gi.GLib.getenv('DISPLAY'), imports.gi.GLib.getenv('XAUTHORITY')]"));
    // The script's value is an array already, so its JSON parses without the added brackets that
    // string results need.
    const QJsonArray xwayland
        = QJsonDocument::fromJson(display.value_or(QString()).toUtf8()).array();
    // Only the display is required; an unset XAUTHORITY arrives as null and is passed on as an
    // empty string.
    if (xwayland.size() != 2 || xwayland.at(0).toString().isEmpty()) {
        m_error = QStringLiteral("the shell started no XWayland");
        return false;
    }
    environment.insert(QStringLiteral("DISPLAY"), xwayland.at(0).toString());
    environment.insert(QStringLiteral("XAUTHORITY"), xwayland.at(1).toString());
    const QString runtime = environment.value(QStringLiteral("XDG_RUNTIME_DIR"));
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-0"));
    // Clients look the name up in the runtime folder, so the socket has to be there under exactly
    // this name.
    if (!QFileInfo::exists(runtime + QStringLiteral("/wayland-0"))) {
        m_error = QStringLiteral("the shell made no Wayland socket in %1").arg(runtime);
        return false;
    }
    return true;
}

// May be called repeatedly, and after a start() that failed halfway: each pointer is cleared as it
// is handed over, and one never set is skipped. The shell goes first, while the system bus it uses
// is still there.
void GnomeShell::stop()
{
    if (m_shell)
        m_desktop.stopDaemon(std::exchange(m_shell, nullptr));
    if (m_systemBus)
        m_desktop.stopDaemon(std::exchange(m_systemBus, nullptr));
}

// Runs a script inside the shell and returns its last value as JSON text, so a string comes back
// with its quotes. A D-Bus error, no reply within 10 seconds, or a script that the shell reports
// as failed gives nullopt.
std::optional<QString> GnomeShell::eval(const QString &script) const
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.gnome.Shell"),
        QStringLiteral("/org/gnome/Shell"), QStringLiteral("org.gnome.Shell"),
        QStringLiteral("Eval"));
    call << script;
    const QDBusMessage reply = sessionBus(m_desktop.environment()).call(call, QDBus::Block, 10000);
    // The order matters: the count is checked before at(0) reads the success flag.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2
        || !reply.arguments().at(0).toBool())
        return std::nullopt;
    return reply.arguments().at(1).toString();
}

// An empty list can mean no windows or no answer from the shell, so a caller waiting for a window
// to vanish cannot tell the two apart.
QList<ShellWindow> GnomeShell::windows() const
{
    // A window counts as showing only if its actor is visible, it is not minimized and its
    // workspace is the one on display. A window with no known app gets an empty id.
    const std::optional<QString> listed = eval(QStringLiteral(R"(
        const tracker = imports.gi.Shell.WindowTracker.get_default();
        JSON.stringify(global.get_window_actors().map(actor => {
            const w = actor.meta_window;
            const app = tracker.get_window_app(w);
            const r = w.get_frame_rect();
            return { title: w.get_title(), wmClass: w.get_wm_class(),
                app: app ? app.get_id() : '', frame: [r.x, r.y, r.width, r.height],
                showing: actor.visible && !w.minimized && w.showing_on_its_workspace(),
                minimized: w.minimized };
        }))
    )"));
    QList<ShellWindow> windows;
    if (!listed)
        return windows;
    // Eval hands back the script's value as JSON: here a JSON text in a JSON string.
    const QString json
        = QJsonDocument::fromJson(("[" + *listed + "]").toUtf8()).array().at(0).toString();
    for (const QJsonValue &value : QJsonDocument::fromJson(json.toUtf8()).array()) {
        const QJsonObject object = value.toObject();
        const QJsonArray frame = object.value(QStringLiteral("frame")).toArray();
        // Filled by position, so the values must keep the order of ShellWindow's fields; two
        // swapped strings would still compile.
        windows.append({ object.value(QStringLiteral("title")).toString(),
            object.value(QStringLiteral("wmClass")).toString(),
            object.value(QStringLiteral("app")).toString(),
            QRect(
                frame.at(0).toInt(), frame.at(1).toInt(), frame.at(2).toInt(), frame.at(3).toInt()),
            object.value(QStringLiteral("showing")).toBool(),
            object.value(QStringLiteral("minimized")).toBool() });
    }
    return windows;
}

// Takes the first role in the panel that starts with the prefix, so the caller need not know how
// the role ends. A missing or hidden item gives an empty rectangle. The position is on the shell's
// stage, which is also where click() aims.
QRect GnomeShell::statusIcon(const QString &rolePrefix) const
{
    // The value of the script is that of the last expression in the branch taken, so the joined
    // text must stay last in its block.
    const std::optional<QString> found = eval(QStringLiteral(R"(
        const role = Object.keys(Main.panel.statusArea).find(k => k.startsWith(%1));
        const item = role ? Main.panel.statusArea[role] : null;
        if (!item || !item.visible) { '' } else {
            const [x, y] = item.get_transformed_position();
            const [w, h] = item.get_transformed_size();
            [x, y, w, h].map(Math.round).join(',');
        }
    )")
                                                  .arg(quoted(rolePrefix)));
    return rectFrom(found);
}

QRect GnomeShell::topBar() const
{
    const std::optional<QString> found = eval(QStringLiteral(
        "const b = Main.panel; const [x, y] = b.get_transformed_position(); const [w, h] = "
        "b.get_transformed_size(); [x, y, w, h].map(Math.round).join(',')"));
    return rectFrom(found);
}

// Finds an item only while the menu is open, and only by its exact label; otherwise the rectangle
// is empty. A caller therefore opens the menu first and waits for a rectangle that is not empty.
QRect GnomeShell::menuItem(const QString &rolePrefix, const QString &text) const
{
    // Both texts go into one arg() call, which replaces them in a single pass: a %2 inside the
    // role prefix would stay as it is.
    const std::optional<QString> found = eval(QStringLiteral(R"(
        const role = Object.keys(Main.panel.statusArea).find(k => k.startsWith(%1));
        const menu = role ? Main.panel.statusArea[role].menu : null;
        const item = menu && menu.isOpen
            ? menu._getMenuItems().find(i => i.label && i.label.text === %2) : null;
        if (!item) { '' } else {
            const [x, y] = item.get_transformed_position();
            const [w, h] = item.get_transformed_size();
            [x, y, w, h].map(Math.round).join(',');
        }
    )")
                                                  .arg(quoted(rolePrefix), quoted(text)));
    return rectFrom(found);
}

// Each entry is the title, a line break and the body, gathered from all sources in the message
// tray. The list is empty both when there are no notices and when Eval fails.
QStringList GnomeShell::notifications() const
{
    const std::optional<QString> found = eval(QStringLiteral(
        "JSON.stringify(Main.messageTray.getSources().flatMap(s => s.notifications.map(n => "
        "n.title + '\\n' + n.bannerBodyText)))"));
    // Unpacked twice: Eval wraps in JSON the string that the script had already made with
    // JSON.stringify.
    const QString json = QJsonDocument::fromJson(("[" + found.value_or(QString()) + "]").toUtf8())
                             .array()
                             .at(0)
                             .toString();
    QStringList texts;
    for (const QJsonValue &value : QJsonDocument::fromJson(json.toUtf8()).array())
        texts.append(value.toString());
    return texts;
}

// Moves the pointer and then presses and releases count times. The times are in microseconds and
// grow by 20 ms per event: a count of 2 presses at 20 and 60 ms and releases at 40 and 80 ms,
// close enough for a double click. True says that the shell ran the script, not that a window
// reacted.
bool GnomeShell::click(QPoint at, int count, int button) const
{
    // One virtual pointer for the shell's life: a new device per click would make the shell
    // announce a new mouse each time.
    const QString script = QStringLiteral(R"(
        const C = imports.gi.Clutter;
        if (!global.__probePointer)
            global.__probePointer = C.get_default_backend().get_default_seat()
                .create_virtual_device(C.InputDeviceType.POINTER_DEVICE);
        const p = global.__probePointer;
        let t = imports.gi.GLib.get_monotonic_time();
        p.notify_absolute_motion(t, %1, %2);
        for (let i = 0; i < %3; ++i) {
            p.notify_button(t += 20000, %4, C.ButtonState.PRESSED);
            p.notify_button(t += 20000, %4, C.ButtonState.RELEASED);
        }
        'clicked'
    )")
                               .arg(at.x())
                               .arg(at.y())
                               .arg(count)
                               .arg(button);
    return eval(script) == QStringLiteral("\"clicked\"");
}

// Needs a start() that succeeded, since xdotool works on the X display whose address start()
// stored in the environment.
bool GnomeShell::drag(QPoint from, QPoint to, int steps) const
{
    // Through XTEST on XWayland: a press and moves by the shell's virtual pointer leave the X
    // window where it was (its clicks do reach it).
    steps = std::max(steps, 1);
    if (!m_desktop.xdotool({ QStringLiteral("mousemove"), QString::number(from.x()),
            QString::number(from.y()), QStringLiteral("mousedown"), QStringLiteral("1") }))
        return false;
    for (int step = 1; step <= steps; ++step) {
        // Multiplying before dividing makes the last step land exactly on the target. From x 100
        // to 0 in 4 steps the pointer passes 75, 50 and 25 and ends at 0.
        const QPoint at = from + (to - from) * step / steps;
        if (!m_desktop.xdotool(
                { QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()) }))
            return false;
    }
    return m_desktop.xdotool({ QStringLiteral("mouseup"), QStringLiteral("1") });
}

// The shell process writes the file, so the path must be one that it can reach and write. True
// needs both a reply and the shell's own success flag in it.
bool GnomeShell::screenshot(const QString &path) const
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.gnome.Shell.Screenshot"),
        QStringLiteral("/org/gnome/Shell/Screenshot"), QStringLiteral("org.gnome.Shell.Screenshot"),
        QStringLiteral("Screenshot"));
    // The two flags leave the pointer out of the picture and suppress the flash.
    call << false << false << path;
    const QDBusMessage reply = sessionBus(m_desktop.environment()).call(call, QDBus::Block, 10000);
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
        && reply.arguments().at(0).toBool();
}
