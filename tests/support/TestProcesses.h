// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QProcess>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <sys/types.h>

/// Makes a child started by process die with this test, however the test ends.
void dieWithTest(QProcess &process);

/// Starts process in a process group of its own, which dies with this test however the test
/// ends: the child gets SIGKILL when the test dies, and a watchdog outside the test's process
/// tree ends the whole group when the test is gone, even when the test was killed (a CTest
/// timeout) or the child changed its user, which drops the parent-death signal. What the
/// child starts stays in the group unless it leaves it.
void startInOwnGroup(QProcess &process, const QString &program, const QStringList &arguments);

/// Makes this test a child subreaper, so that what its children leave behind is re-parented
/// to it (see adoptedChildren()), once the watchdog of startInOwnGroup() runs.
void becomeSubreaper();

/// Ends process if it runs: terminate, then kill after five seconds; waits for it. A process
/// started in a group of its own is ended with its whole group.
void stopProcess(QProcess &process);

/// How a program that ran to its end ended.
struct ProcessRun
{
    /// -1 when it crashed or had to be killed.
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

/// Runs program with arguments and no display (DISPLAY and WAYLAND_DISPLAY removed from
/// environment, the system environment when empty); kills it after 30 seconds. childSetup,
/// when set, runs in the child before the program starts.
ProcessRun runHeadless(const QString &program, const QStringList &arguments,
    QProcessEnvironment environment = {}, std::function<void()> childSetup = {});

/// The children re-parented to this process (which must be a child subreaper), e.g. the
/// clipboard owners that a short-lived command left behind.
QList<pid_t> adoptedChildren();

/// A private X server for one end-to-end test: Xvfb on a display number it picks itself,
/// stopped with the object.
class TestDisplay
{
public:
    TestDisplay() = default;
    ~TestDisplay();
    TestDisplay(const TestDisplay &) = delete;
    TestDisplay &operator=(const TestDisplay &) = delete;

    /// Starts Xvfb with one 24-bit screen of size; extraArguments go before the screen.
    /// False when it did not come up within 20 seconds.
    bool start(const QSize &size, const QStringList &extraArguments = {});
    void stop();

    /// ":N", empty before start().
    QString name() const { return m_name; }
    /// The system environment with DISPLAY pointing here.
    QProcessEnvironment environment() const;

private:
    std::unique_ptr<QProcess> m_xvfb;
    QString m_name;
};
