// SPDX-License-Identifier: GPL-3.0-or-later
// How often the tray app wakes while nobody uses it: the times each of its threads was put on a
// processor over 30 seconds at rest (the third field of /proc/<pid>/task/*/schedstat), with its
// window shown and with it hidden in the tray, beside a minimal Qt Widgets program with a tray
// icon and a window (bench_minimal_tray). A private Xvfb with openbox, a tint2 panel with an
// XEmbed tray and a session bus, as a desktop has. Nothing touches the programs while they rest.
#include "TestDesktop.h"
#include "TestEnvironment.h"
#include "TestProcesses.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <sys/prctl.h>

namespace {

constexpr int restSeconds = 30;
constexpr int screenWidth = 1440;
constexpr int screenHeight = 900;
constexpr int panelHeight = 30;
constexpr int windowHeight = 418;

/// The desktop every run rests on, started with the first.
struct Desktop
{
    TestDisplay display;
    std::unique_ptr<TestDesktop> programs;
    QString why;
    QString root;
};

std::unique_ptr<Desktop> &started()
{
    static std::unique_ptr<Desktop> instance;
    return instance;
}

Desktop &desktop()
{
    if (!started()) {
        started() = std::make_unique<Desktop>();
        Desktop *d = started().get();
        for (const char *tool : { "Xvfb", "openbox", "tint2", "dbus-daemon", "xdotool" }) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
                d->why = QStringLiteral("needs %1 (scripts/deps test)").arg(tool);
                return *d;
            }
        }
        if (!d->display.start(QSize(screenWidth, screenHeight))) {
            d->why = QStringLiteral("Xvfb did not start");
            return *d;
        }
        d->programs = std::make_unique<TestDesktop>();
        QProcessEnvironment &environment = d->programs->environment();
        environment.insert(QStringLiteral("DISPLAY"), d->display.name());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        if (!d->programs->startSessionBus()) {
            d->why = QStringLiteral("no session bus");
            return *d;
        }
        d->root = QDir::tempPath() + QStringLiteral("/bench_idle-")
            + QString::number(QCoreApplication::applicationPid());
        QDir().mkpath(d->root);
        const QString rc = d->root + QStringLiteral("/tint2rc");
        QFile file(rc);
        if (!file.open(QIODevice::WriteOnly))
            std::abort();
        file.write("panel_items = S\n"
                   "panel_position = top center horizontal\n"
                   "panel_size = 100% 30\n"
                   "strut_policy = follow_size\n"
                   "systray_icon_size = 24\n");
        file.close();
        d->programs->startDaemon(QStringLiteral("openbox"), {});
        d->programs->startDaemon(QStringLiteral("tint2"), { QStringLiteral("-c"), rc });
        QDeadlineTimer deadline(20000);
        while (d->programs->workArea().top() != panelHeight && !deadline.hasExpired())
            QThread::msleep(50);
        if (deadline.hasExpired())
            d->why = QStringLiteral("the panel never came up");
    }
    return *started();
}

/// How many times each thread of pid has been put on a processor so far.
std::map<QString, qint64> timesRun(qint64 pid)
{
    std::map<QString, qint64> counts;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString &tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(tasks + QLatin1Char('/') + tid + QStringLiteral("/schedstat"));
        QFile comm(tasks + QLatin1Char('/') + tid + QStringLiteral("/comm"));
        if (!stat.open(QIODevice::ReadOnly) || !comm.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> fields = stat.readAll().simplified().split(' ');
        if (fields.size() < 3)
            continue;
        counts[tid + QLatin1Char(':') + QString::fromUtf8(comm.readAll().trimmed())]
            = fields.at(2).toLongLong();
    }
    return counts;
}

template <typename Condition> bool waitFor(Condition condition, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
    return true;
}

/// The program under test; BEADGRID_BENCH_PROGRAM points at another build to compare.
QString beadgrid()
{
    const QString other = qEnvironmentVariable("BEADGRID_BENCH_PROGRAM");
    return other.isEmpty() ? QStringLiteral(BEADGRID_PROGRAM) : other;
}

enum class Shown { Window, Nothing };

void rest(benchmark::State &state, const QString &program, Shown shown)
{
    Desktop &d = desktop();
    if (!d.why.isEmpty()) {
        state.SkipWithError(qPrintable(d.why));
        return;
    }
    const bool ours = program == beadgrid();
    const QString className = ours ? QStringLiteral("beadgrid") : QFileInfo(program).fileName();
    for (auto _ : state) {
        const TestEnvironment env;
        QDir().mkpath(env.runtimeDir());
        QFile::setPermissions(env.runtimeDir(),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QProcessEnvironment environment = d.programs->environment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), env.configHome());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), env.dataHome());
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), env.runtimeDir());
        environment.insert(QStringLiteral("HOME"), env.root());
        QProcess app;
        app.setProcessEnvironment(environment);
        app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        app.setStandardOutputFile(QProcess::nullDevice());
        dieWithTest(app);
        const bool hiddenAtStart = !ours && shown == Shown::Nothing;
        app.start(
            program, hiddenAtStart ? QStringList { QStringLiteral("--hidden") } : QStringList {});
        const auto trayIcon = [&] {
            for (const XWindow &window : d.programs->visibleWindows(className)) {
                if (window.frame.height() <= 64 && window.frame.bottom() < panelHeight)
                    return true;
            }
            return false;
        };
        // The minimal program's window has no role to find it by: its height tells it.
        const auto window = [&] {
            for (const XWindow &shown : d.programs->visibleWindows(className)) {
                if (shown.frame.height() == windowHeight)
                    return true;
            }
            return false;
        };
        const char *failed = !app.waitForStarted()      ? "the program did not start"
            : !waitFor(trayIcon, 20000)                 ? "no icon came into the tray"
            : !hiddenAtStart && !waitFor(window, 20000) ? "the window never showed"
                                                        : nullptr;
        if (failed) {
            state.SkipWithError(failed);
            stopProcess(app);
            return;
        }
        if (ours && shown == Shown::Nothing) {
            // The keyboard shortcut's way of putting the window away into the tray.
            QProcess toggle;
            toggle.setProcessEnvironment(environment);
            toggle.start(program, { QStringLiteral("--toggle") });
            if (!toggle.waitForFinished(10000) || !waitFor([&] { return !window(); }, 10000)) {
                state.SkipWithError("the window did not go away into the tray");
                stopProcess(app);
                return;
            }
        }
        // What a start or a hide leaves to do afterwards is done by then.
        QThread::sleep(3);
        const std::map<QString, qint64> before = timesRun(app.processId());
        QThread::sleep(restSeconds);
        const std::map<QString, qint64> after = timesRun(app.processId());
        qint64 all = 0;
        qint64 main = 0;
        std::string threads;
        for (const auto &[thread, count] : after) {
            const auto was = before.find(thread);
            const qint64 woke = count - (was == before.end() ? 0 : was->second);
            all += woke;
            if (thread.startsWith(QString::number(app.processId()) + QLatin1Char(':')))
                main += woke;
            if (woke > 0)
                threads += thread.section(QLatin1Char(':'), 1).toStdString() + "="
                    + std::to_string(woke) + " ";
        }
        state.counters["wakeups"] = double(all);
        state.counters["main_thread"] = double(main);
        state.SetLabel(threads);
        stopProcess(app);
    }
}

void BM_BeadgridAtRest(benchmark::State &state)
{
    rest(state, beadgrid(), state.range(0) ? Shown::Window : Shown::Nothing);
}

void BM_MinimalTrayAtRest(benchmark::State &state)
{
    rest(state, QStringLiteral(MINIMAL_TRAY_PROGRAM),
        state.range(0) ? Shown::Window : Shown::Nothing);
}

} // namespace

// Argument 1: the window shown; 0: only the tray icon.
BENCHMARK(BM_MinimalTrayAtRest)
    ->ArgName("shown")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_BeadgridAtRest)
    ->ArgName("shown")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Only what the runs started: no desktop is started here just to be ended.
    if (Desktop *d = started().get()) {
        if (d->programs)
            d->programs->stopAll();
        d->display.stop();
        if (!d->root.isEmpty())
            QDir(d->root).removeRecursively();
    }
    return 0;
}
