/*
 * Starts the programs of a desktop, questions them through command-line X tools and takes them
 * down again. Daemons are kept in one list, newest first, and share one environment, which the
 * session bus extends with its address; programs that need the bus must therefore start after it.
 * The probes each run a short command in that environment and parse its text output, so they see
 * the same display as the daemons.
 */
#include "TestDesktop.h"

#include "TestProcesses.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>

#include <csignal>
#include <sys/wait.h>

TestDesktop::~TestDesktop()
{
    stopAll();
}

QProcess *TestDesktop::startDaemon(const QString &program, const QStringList &arguments)
{
    // Has no parent: the list owns the process, and callers must not delete the pointer they get
    // back.
    auto *process = new QProcess;
    process->setProcessEnvironment(m_environment);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->setStandardOutputFile(QProcess::nullDevice());
    dieWithTest(*process);
    process->start(program, arguments);
    m_daemons.prepend(process);
    return process;
}

bool TestDesktop::startSessionBus()
{
    // Not started through startDaemon(), which discards standard output: the bus prints its
    // address there. With --nofork the process held here is the bus itself and can be stopped
    // later.
    auto *bus = new QProcess;
    bus->setProcessEnvironment(m_environment);
    bus->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    dieWithTest(*bus);
    bus->start(QStringLiteral("dbus-daemon"),
        { QStringLiteral("--session"), QStringLiteral("--nofork"),
            QStringLiteral("--print-address=1") });
    m_daemons.prepend(bus);
    const QDeadlineTimer deadline(20000);
    // Ends on a full line, on the bus exiting or after 20 seconds. In the last two cases the
    // address is normally empty and the start fails; the bus stays in the list for stopAll() to
    // clean up.
    while (!bus->canReadLine() && bus->state() != QProcess::NotRunning && !deadline.hasExpired())
        bus->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    const QString address = QString::fromUtf8(bus->readLine().trimmed());
    if (address.isEmpty())
        return false;
    m_environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    return true;
}

void TestDesktop::stopDaemon(QProcess *daemon)
{
    // A pointer that is not in the list is left alone, so a daemon already stopped here is not
    // deleted twice.
    if (!m_daemons.removeOne(daemon))
        return;
    stopProcess(*daemon);
    delete daemon;
}

void TestDesktop::stopAll()
{
    for (QProcess *daemon : std::as_const(m_daemons)) {
        stopProcess(*daemon);
        delete daemon;
    }
    m_daemons.clear();
    // Services the bus started for the panels outlive it; they were re-parented to us.
    const QList<pid_t> leftovers = adoptedChildren();
    for (pid_t pid : leftovers)
        ::kill(pid, SIGTERM);
    // The five seconds are shared by all leftovers, not granted to each. One that outlasts them
    // gets SIGKILL and is waited for, so that it does not stay behind as a zombie.
    const QDeadlineTimer deadline(5000);
    for (pid_t pid : leftovers) {
        while (::waitpid(pid, nullptr, WNOHANG) == 0 && !deadline.hasExpired())
            QThread::msleep(20);
        if (::kill(pid, SIGKILL) == 0)
            ::waitpid(pid, nullptr, 0);
    }
}

QString TestDesktop::run(const QString &program, const QStringList &arguments, int *exitCode) const
{
    QProcess process;
    process.setProcessEnvironment(m_environment);
    dieWithTest(process);
    process.start(program, arguments);
    if (!process.waitForFinished(15000)) {
        process.kill();
        process.waitForFinished();
    }
    // A program that crashed or was killed at the time limit reports -1, which no normal exit can
    // produce.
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

QList<XWindow> TestDesktop::visibleWindows(const QString &className) const
{
    QList<XWindow> windows;
    const QStringList ids
        = run(QStringLiteral("xdotool"), { "search", "--onlyvisible", "--classname", className })
              .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &id : ids) {
        // A window may vanish or be unmapped between the search and this query; its reply then
        // lacks IsViewable and it is skipped.
        const QString info = run(QStringLiteral("xwininfo"), { "-id", id });
        if (!info.contains(QStringLiteral("IsViewable")))
            continue;
        // Reads the number between a label and the end of its line: "Width: 1440" gives 1440, a
        // missing label -1.
        auto field = [&](const QString &name) {
            const qsizetype at = info.indexOf(name);
            return at < 0
                ? -1
                : info.mid(at + name.size()).section(QLatin1Char('\n'), 0, 0).trimmed().toInt();
        };
        windows.append({ id,
            QRect(field(QStringLiteral("Absolute upper-left X:")),
                field(QStringLiteral("Absolute upper-left Y:")), field(QStringLiteral("Width:")),
                field(QStringLiteral("Height:"))) });
    }
    return windows;
}

std::optional<XWindow> TestDesktop::visibleWindow(const QString &className, int height) const
{
    for (const XWindow &window : visibleWindows(className)) {
        if (window.frame.height() == height)
            return window;
    }
    return std::nullopt;
}

QRect TestDesktop::workArea() const
{
    // "_NET_WORKAREA(CARDINAL) = 0, 30, 1440, 870" (one rectangle per desktop).
    const QString reply = run(QStringLiteral("xprop"), { "-root", "_NET_WORKAREA" });
    // Only the first four numbers are used, which is the first desktop's rectangle. A reply
    // without "=" splits into a single empty entry and gives an empty rectangle.
    const QStringList numbers = reply.section(QLatin1Char('='), 1).split(QLatin1Char(','));
    if (numbers.size() < 4)
        return {};
    return QRect(numbers.at(0).trimmed().toInt(), numbers.at(1).trimmed().toInt(),
        numbers.at(2).trimmed().toInt(), numbers.at(3).trimmed().toInt());
}

QString TestDesktop::windowState(const QString &id) const
{
    const QString state = run(QStringLiteral("xprop"), { "-id", id, "WM_STATE" });
    if (state.contains(QStringLiteral("Iconic")))
        return QStringLiteral("Iconic");
    if (state.contains(QStringLiteral("Normal")))
        return QStringLiteral("Normal");
    return {};
}

QImage TestDesktop::screenshot(const QString &path) const
{
    run(QStringLiteral("import"), { "-window", "root", path });
    // Read back from the file just written; the image is null if that file cannot be loaded.
    return QImage(path);
}
