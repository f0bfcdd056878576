#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QList>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTest>

#include <optional>

class QProcess;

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

/// A top-level X window as xwininfo reports it.
struct XWindow
{
    QString id;
    QRect frame;
};

/// The programs of one end-to-end desktop (window manager, panels, compositor, session bus)
/// and the probes the tests look at it with. Everything started here is stopped by stopAll()
/// or the destructor, newest first, then whatever they left behind (D-Bus activated services
/// re-parented to the test, which must be a child subreaper for that).
class TestDesktop
{
public:
    TestDesktop() = default;
    ~TestDesktop();
    TestDesktop(const TestDesktop &) = delete;
    TestDesktop &operator=(const TestDesktop &) = delete;

    /// What every program started here gets; set DISPLAY and the like before starting any.
    QProcessEnvironment &environment() { return m_environment; }
    const QProcessEnvironment &environment() const { return m_environment; }

    /// Starts a long-running program with its output discarded (errors forwarded).
    QProcess *startDaemon(const QString &program, const QStringList &arguments);
    /// Starts a private session bus and puts its address into the environment.
    bool startSessionBus();
    /// Ends one daemon started here (and forgets it).
    void stopDaemon(QProcess *daemon);
    void stopAll();

    /// Runs a short command to its end (15 seconds at most) and returns its standard output.
    QString run(
        const QString &program, const QStringList &arguments, int *exitCode = nullptr) const;
    /// Runs xdotool; false when it failed.
    bool xdotool(const QStringList &arguments) const;
    /// Moves the pointer to at and clicks button there, repeat times in a row.
    bool click(QPoint at, int button = 1, int repeat = 1) const;
    /// Mapped windows of a WM_CLASS class or instance name.
    QList<XWindow> visibleWindows(const QString &className) const;
    /// The first of them that is height pixels high.
    std::optional<XWindow> visibleWindow(const QString &className, int height) const;
    /// The work area the window manager announces (_NET_WORKAREA): the screen less the panels'
    /// struts; empty while no window manager has announced one.
    QRect workArea() const;
    /// The X window manager state of a window: "Normal", "Iconic" or empty.
    QString windowState(const QString &id) const;
    /// The whole X screen, also saved as path.
    QImage screenshot(const QString &path) const;

private:
    QProcessEnvironment m_environment = QProcessEnvironment::systemEnvironment();
    QList<QProcess *> m_daemons;
};
