// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestProcesses.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr const char *groupProperty = "processGroup";

// A process outside the test's tree (a grandchild whose parent left at once, so that it is
// no descendant a CTest timeout kills with the test) that holds the other end of a socket to
// the test. The test sends it the groups it starts, positive, and the groups it has ended,
// negated; when the socket closes, the test is gone, and the watchdog ends what is left.
// Between fork() and _exit() it makes async-signal-safe calls only.
[[noreturn]] void watchGroups(int socket)
{
    for (int fd = 0; fd < 4096; ++fd) {
        if (fd != socket)
            ::close(fd);
    }
    ::setsid();
    constexpr int capacity = 1024;
    pid_t groups[capacity];
    int count = 0;
    for (;;) {
        pid_t message = 0;
        const ssize_t got = ::read(socket, &message, sizeof message);
        if (got < 0 && errno == EINTR)
            continue;
        if (got != sizeof message)
            break;
        if (message > 0 && count < capacity) {
            groups[count++] = message;
        } else if (message < 0) {
            for (int i = 0; i < count; ++i) {
                if (groups[i] == -message) {
                    groups[i] = groups[--count];
                    break;
                }
            }
        }
    }
    for (int i = 0; i < count; ++i)
        ::kill(-groups[i], SIGTERM);
    const timespec step { 0, 50'000'000 };
    for (int tries = 0; tries < 60; ++tries) {
        bool left = false;
        for (int i = 0; i < count; ++i)
            left = left || ::kill(-groups[i], 0) == 0;
        if (!left)
            break;
        ::nanosleep(&step, nullptr);
    }
    for (int i = 0; i < count; ++i)
        ::kill(-groups[i], SIGKILL);
    ::_exit(0);
}

class GroupWatchdog
{
public:
    static GroupWatchdog &instance()
    {
        static GroupWatchdog watchdog;
        return watchdog;
    }
    void watch(pid_t group) { send(group); }
    void forget(pid_t group) { send(-group); }

private:
    GroupWatchdog()
    {
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
            return;
        // A child subreaper would adopt the watchdog, which must outlive the test: not one
        // while the watchdog's parent leaves it.
        int reaper = 0;
        ::prctl(PR_GET_CHILD_SUBREAPER, &reaper);
        ::prctl(PR_SET_CHILD_SUBREAPER, 0);
        const pid_t middle = ::fork();
        if (middle == 0) {
            if (::fork() == 0)
                watchGroups(ends[0]);
            ::_exit(0);
        }
        ::close(ends[0]);
        if (middle > 0)
            ::waitpid(middle, nullptr, 0);
        ::prctl(PR_SET_CHILD_SUBREAPER, reaper);
        m_socket = ends[1];
    }
    void send(pid_t message)
    {
        if (m_socket >= 0)
            ::send(m_socket, &message, sizeof message, MSG_NOSIGNAL);
    }

    int m_socket = -1;
};

// Reaps what the test adopted of the group (once its leader is reaped, by its QProcess) and
// says whether anything of it is left.
bool groupGone(pid_t group, const QProcess &leader)
{
    if (leader.state() == QProcess::NotRunning) {
        while (::waitpid(-group, nullptr, WNOHANG) > 0) { }
    }
    return ::kill(-group, 0) != 0 && errno == ESRCH;
}

bool waitForGroup(pid_t group, QProcess &leader, int ms)
{
    const QDeadlineTimer deadline(ms);
    if (leader.state() != QProcess::NotRunning)
        leader.waitForFinished(int(qMax<qint64>(1, deadline.remainingTime())));
    while (!groupGone(group, leader) && !deadline.hasExpired())
        QThread::msleep(20);
    return groupGone(group, leader);
}

} // namespace

void dieWithTest(QProcess &process)
{
    // Runs in the child between fork and exec; the setting survives the exec, so the program dies
    // even if the test crashes.
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

void startInOwnGroup(QProcess &process, const QString &program, const QStringList &arguments)
{
    GroupWatchdog::instance();
    // Every start of the process, also a later one of the caller's, makes a group the
    // watchdog knows.
    if (!process.property(groupProperty).isValid()) {
        process.setProperty(groupProperty, qint64(0));
        process.setChildProcessModifier([] {
            ::setpgid(0, 0);
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        });
        QObject::connect(&process, &QProcess::started, &process, [&process] {
            const pid_t group = pid_t(process.processId());
            GroupWatchdog::instance().watch(group);
            process.setProperty(groupProperty, qint64(group));
        });
        // A program that ended of itself, with nothing of its group left, is forgotten, so
        // that the watchdog never signals a later group of the same number.
        QObject::connect(&process, &QProcess::finished, &process, [&process] {
            const pid_t group = pid_t(process.property(groupProperty).toLongLong());
            if (group > 0 && groupGone(group, process)) {
                GroupWatchdog::instance().forget(group);
                process.setProperty(groupProperty, qint64(0));
            }
        });
    }
    process.start(program, arguments);
    process.waitForStarted();
}

void becomeSubreaper()
{
    GroupWatchdog::instance();
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
}

void stopProcess(QProcess &process)
{
    const pid_t group = pid_t(process.property(groupProperty).toLongLong());
    // A group seen empty once is never signalled again: its number may be another's now.
    if (group > 0) {
        process.setProperty(groupProperty, qint64(0));
        if (process.state() == QProcess::NotRunning && groupGone(group, process)) {
            GroupWatchdog::instance().forget(group);
            return;
        }
        ::kill(-group, SIGTERM);
        if (!waitForGroup(group, process, 5000)) {
            ::kill(-group, SIGKILL);
            waitForGroup(group, process, 5000);
        }
        if (groupGone(group, process))
            GroupWatchdog::instance().forget(group);
        return;
    }
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished();
    }
}

ProcessRun runHeadless(const QString &program, const QStringList &arguments,
    QProcessEnvironment environment, std::function<void()> childSetup)
{
    if (environment.isEmpty())
        environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    QProcess process;
    // A process has a single modifier, so the death signal and the caller's setup share this one;
    // calling dieWithTest() as well would replace one with the other.
    process.setChildProcessModifier([setup = std::move(childSetup)] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (setup)
            setup();
    });
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForFinished(30000))
        process.kill();
    // Returns at once if the program has already ended; after a kill it collects the process, so
    // that the exit status below is final.
    process.waitForFinished();
    ProcessRun run;
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

QList<pid_t> adoptedChildren()
{
    QList<pid_t> children;
    const QByteArray self = QByteArray::number(::getpid());
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool numeric = false;
        const pid_t pid = entry.toInt(&numeric);
        if (!numeric)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        // A process can exit between the listing and this open; it is then skipped.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // The parent pid is the second field after the parenthesised command name.
        const QByteArray line = stat.readAll();
        // Searches from the end because a command name may itself contain parentheses: "42 (a) b)
        // S 7" leaves "S 7", so field 1 is the parent, 7.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() >= 2 && fields.at(1) == self)
            children << pid;
    }
    return children;
}

TestDisplay::~TestDisplay()
{
    stop();
}

bool TestDisplay::start(const QSize &size, const QStringList &extraArguments)
{
    // Makes a second start() replace the running server instead of leaving it behind.
    stop();
    m_xvfb = std::make_unique<QProcess>();
    dieWithTest(*m_xvfb);
    // -displayfd picks a free display and tells us its number.
    // -noreset: a server that resets when its last client leaves refuses the next one for a
    // moment, and a window manager that starts in that moment gives up.
    m_xvfb->start(QStringLiteral("Xvfb"),
        QStringList { "-displayfd", "1", "-nolisten", "tcp", "-noreset" } + extraArguments
            + QStringList {
                "-screen", "0", QStringLiteral("%1x%2x24").arg(size.width()).arg(size.height()) });
    if (!m_xvfb->waitForStarted())
        return false;
    // One limit of 20 seconds covers both waits, for the number and for the socket.
    const QDeadlineTimer deadline(20000);
    while (!m_xvfb->canReadLine() && m_xvfb->state() == QProcess::Running && !deadline.hasExpired())
        m_xvfb->waitForReadyRead(int(deadline.remainingTime()));
    const QByteArray number = m_xvfb->readLine().trimmed();
    if (number.isEmpty())
        return false;
    m_name = QLatin1Char(':') + QString::fromLatin1(number);
    // The number comes before a loaded server always takes connections; wait until it does.
    const QByteArray socket = "/tmp/.X11-unix/X" + number;
    // Also gives up when the server exits, rather than waiting out the limit.
    while (!deadline.hasExpired() && m_xvfb->state() == QProcess::Running) {
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        qstrncpy(address.sun_path, socket.constData(), sizeof address.sun_path);
        // A new socket for each attempt; the connection is only a probe and is closed whether it
        // succeeded or not.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const bool accepted = fd >= 0
            && ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
        if (fd >= 0)
            ::close(fd);
        if (accepted)
            return true;
        QThread::msleep(20);
    }
    return false;
}

void TestDisplay::stop()
{
    if (m_xvfb)
        stopProcess(*m_xvfb);
    m_xvfb.reset();
    m_name.clear();
}

QProcessEnvironment TestDisplay::environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), m_name);
    return environment;
}
