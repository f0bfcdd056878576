// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QList>
#include <QProcessEnvironment>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTest>

#include <memory>
#include <optional>

#include <xcb/xcb.h>

class QProcess;
class QTemporaryDir;
class TestDisplay;

/// True when condition still holds after ms, checked every 50 ms on the way: for what must
/// not happen, such as a second click of a double click closing what the first opened.
template <typename Condition> bool holdsFor(int ms, Condition condition)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        if (!condition())
            return false;
        QTest::qWait(50);
    }
    return condition();
}

/// A mapped X client window, with the properties a test tells windows apart by.
struct XWindow
{
    /// Decimal, as xdotool prints and takes it.
    QString id;
    /// Where it is on the screen.
    QRect frame;
    /// WM_CLASS: instance and class name.
    QString instanceName;
    QString className;
    /// _NET_WM_NAME, else WM_NAME.
    QString title;
    /// WM_WINDOW_ROLE.
    QString role;
    /// _NET_WM_WINDOW_TYPE, lower case without the prefix: "normal", "utility", "popup_menu".
    QStringList types;
    /// The WM_CLASS instance name of the client it is embedded in, such as a panel's tray;
    /// empty for a window of its own.
    QString embedder;
};

/// Which windows a test looks for; an empty field matches any window.
struct WindowQuery
{
    /// The WM_CLASS instance or class name.
    QString className;
    QString title;
    QString role;
    /// One of the window's types.
    QString type;
    /// Embedded in a client of this class (a tray).
    QString embedder;

    bool matches(const XWindow &window) const;
};

/// One end-to-end desktop: a private X server, the window manager, a panel with a tray, a
/// compositor, a session bus, the programs under test, and the probes tests look at it with.
/// Every process started here runs in a process group of its own, which stopAll() or the
/// destructor ends, newest first, and which a watchdog ends if the test dies first; then
/// whatever the test adopted (D-Bus activated services, clipboard owners: the desktop makes
/// the test a child subreaper for that).
class TestDesktop
{
public:
    TestDesktop();
    ~TestDesktop();
    TestDesktop(const TestDesktop &) = delete;
    TestDesktop &operator=(const TestDesktop &) = delete;

    /// What every program started here gets; set DISPLAY and the like before starting any.
    QProcessEnvironment &environment() { return m_environment; }
    const QProcessEnvironment &environment() const { return m_environment; }
    /// Gives the programs home as HOME, X11 as their Qt platform, and none of the caller's
    /// session (Wayland display, session bus, accessibility bus).
    void isolate(const QString &home);

    /// Starts Xvfb with one 24-bit screen of size (extraArguments before the screen) and
    /// points DISPLAY at it. False when it did not come up.
    bool startDisplay(const QSize &size, const QStringList &extraArguments = {});
    /// ":N", empty before startDisplay().
    QString displayName() const;
    /// Starts openbox and waits until it manages the screen.
    bool startWindowManager();
    /// A tint2 panel at the top of the screen with a system tray (and a taskbar, and a clock
    /// when asked), whose room the window manager has set aside once this returns.
    struct Panel
    {
        int height = 30;
        int iconSize = 24;
        bool clock = false;
        /// Without the taskbar the tray is alone in the panel, which is this wide, centred.
        bool taskbar = true;
        int widthPercent = 100;
    };
    /// Starts the panel; null when its tray or its room did not come within a minute.
    QProcess *startTray(const Panel &panel);
    QProcess *startTray() { return startTray(Panel {}); }
    /// Starts xcompmgr and waits until it composites; null when it did not. A panel that runs
    /// is started anew around it (the same process object), as tint2 would do by itself some
    /// time later, and is up again once this returns.
    QProcess *startCompositor();
    /// Stops the compositor and waits until the screen is no longer composited, and the panel,
    /// started anew, is up again.
    bool stopCompositor(QProcess *compositor);
    /// Whether a compositing manager owns the screen's compositing selection.
    bool compositing() const;

    /// Starts a long-running program with its output discarded (errors forwarded).
    QProcess *startDaemon(const QString &program, const QStringList &arguments);
    /// Starts a program under test, its output forwarded to the test's; in environment when
    /// one is given, else in the desktop's.
    QProcess *startProgram(const QString &program, const QStringList &arguments = {},
        const QProcessEnvironment &environment = {});
    /// Starts a program the test talks to: its standard output is the test's to read, its
    /// errors are forwarded.
    QProcess *startClient(const QString &program, const QStringList &arguments);
    /// Starts a private session bus and puts its address into the environment.
    bool startSessionBus();
    /// Ends one process started here (and forgets it).
    void stopDaemon(QProcess *daemon);
    void stopAll();

    /// Runs a short command to its end (15 seconds at most) and returns its standard output.
    QString run(
        const QString &program, const QStringList &arguments, int *exitCode = nullptr) const;
    /// Runs xdotool; false when it failed.
    bool xdotool(const QStringList &arguments) const;
    /// Moves the pointer to at and clicks button there, repeat times in a row.
    bool click(QPoint at, int button = 1, int repeat = 1) const;

    /// Mapped client windows that match query, in stacking order from the bottom.
    QList<XWindow> windows(const WindowQuery &query) const;
    /// The topmost of them.
    std::optional<XWindow> window(const WindowQuery &query) const;
    /// Mapped windows of a WM_CLASS instance or class name.
    QList<XWindow> visibleWindows(const QString &className) const
    {
        return windows({ .className = className });
    }
    /// Every mapped client window, one a line, for a failure's message.
    QString describeWindows() const;
    /// The window that has the focus, as the window manager says (_NET_ACTIVE_WINDOW).
    QString activeWindow() const;
    /// The window that a click at point would reach (the pointer is moved there).
    QString windowUnder(QPoint point) const;
    /// The root window's id.
    QString rootWindow() const;
    /// The work area the window manager announces (_NET_WORKAREA): the screen less the panels'
    /// struts; empty while no window manager has announced one.
    QRect workArea() const;
    /// The X window manager state of a window: "Normal", "Iconic" or empty.
    QString windowState(const QString &id) const;
    /// The CLIPBOARD selection's text; empty when nobody owns it.
    QString clipboard() const;
    /// The whole X screen, also saved as path.
    QImage screenshot(const QString &path) const;
    /// The pixels of area on screen.
    QImage grab(const QRect &area) const;

private:
    /// Waits until the panel owns the tray selection and the work area leaves out its room.
    bool panelUp() const;
    template <typename Change> bool changeCompositor(Change change);
    xcb_connection_t *connection() const;
    xcb_atom_t atom(const char *name) const;
    bool selectionOwned(const char *selection) const;

    QProcessEnvironment m_environment = QProcessEnvironment::systemEnvironment();
    QList<QProcess *> m_daemons;
    /// The tint2 panel, while it runs, and the height it sets aside.
    QProcess *m_panel = nullptr;
    int m_panelHeight = 0;
    std::unique_ptr<TestDisplay> m_display;
    std::unique_ptr<QTemporaryDir> m_files;
    mutable xcb_connection_t *m_connection = nullptr;
};
