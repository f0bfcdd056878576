/*
 * Starts, ends and finds child processes for tests, and runs a virtual X server. Children are tied
 * to the life of the test by a death signal set before exec, and are ended politely first, by
 * force after a delay. The display starts its server, reads the display number it prints and then
 * tries the matching socket until a connection succeeds; its environment is useful only after
 * that.
 */
#include "TestProcesses.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

#include <csignal>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

void dieWithTest(QProcess &process)
{
    // Runs in the child between fork and exec; the setting survives the exec, so the program dies
    // even if the test crashes.
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

void stopProcess(QProcess &process)
{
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
