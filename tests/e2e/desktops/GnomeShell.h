// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QJsonArray>
#include <QPoint>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <optional>

class QProcess;
class TestDesktop;

/// A window as GNOME Shell knows it: what its window tracker matched it to, and whether it
/// shows.
struct ShellWindow
{
    QString title;
    QString wmClass;
    /// The desktop entry the tracker matched the window to ("beadgrid.desktop"), or the
    /// "window:N" id it makes up for a window it could not match.
    QString app;
    QRect frame;
    bool showing = false;
    bool minimized = false;
};

/// GNOME Shell 43 headless, on a virtual monitor, in a private session and system bus, with
/// XWayland for X clients. The shell runs in --unsafe-mode, so its Eval method is the probe:
/// windows, the top bar, notifications, and a virtual pointer for clicks that reach the top
/// bar too (XTEST on XWayland reaches X windows only).
class GnomeShell
{
public:
    explicit GnomeShell(TestDesktop &desktop);
    ~GnomeShell();
    GnomeShell(const GnomeShell &) = delete;
    GnomeShell &operator=(const GnomeShell &) = delete;

    /// Why the shell cannot run here (a missing program, no way to hide logind's seats), or
    /// empty when it can.
    static QString unavailableReason();

    /// Starts the shell on a monitor of size, with the AppIndicator extension on or off; puts
    /// DISPLAY and XAUTHORITY of its XWayland into the desktop's environment. False with
    /// error() set when it did not come up within 60 seconds.
    bool start(QSize size, bool appIndicator);
    void stop();
    QString error() const { return m_error; }

    /// Runs JavaScript in the shell and returns its result (a JSON text), or nullopt on an
    /// error.
    std::optional<QString> eval(const QString &script) const;
    QList<ShellWindow> windows() const;
    /// The top bar's status icons by role, in stage pixels.
    QRect statusIcon(const QString &rolePrefix) const;
    QRect topBar() const;
    /// The item labelled text in the open menu of the status icon by role, or empty while no
    /// such menu is open.
    QRect menuItem(const QString &rolePrefix, const QString &text) const;
    /// Titles and bodies of the notifications in the shell's message tray.
    QStringList notifications() const;
    bool click(QPoint at, int count = 1, int button = 1) const;
    /// Presses the left button at from, moves to to in steps, and releases it there. Reaches X
    /// windows only.
    bool drag(QPoint from, QPoint to, int steps) const;
    bool screenshot(const QString &path) const;

private:
    TestDesktop &m_desktop;
    QTemporaryDir m_dir;
    QProcess *m_systemBus = nullptr;
    QProcess *m_shell = nullptr;
    QString m_error;
};
