// SPDX-License-Identifier: GPL-3.0-or-later
// How often the programs wake while nobody uses them: the times each of their threads was put on
// a processor over 30 seconds at rest (the third field of /proc/<pid>/task/*/schedstat; a thread
// that ended meanwhile counts the wake that ended it too). The tray app with its window shown,
// hidden in the tray, after its popover was opened and closed, and after a key click; the widget
// host with its widget, and after a key; beside a minimal Qt Widgets program with a tray icon and
// a window (bench_minimal_tray). On the benchmarks' user's desktop (BenchDesktop): openbox, a
// tint2 panel with a taskbar and its XEmbed tray and no clock, xcompmgr, a session bus and a
// colour-scheme portal.
#include "AppWindows.h"
#include "BenchDesktop.h"
#include "TestDesktop.h"
#include "TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

namespace {

constexpr int restSeconds = 30;
constexpr int windowHeight = 418;
// The "7" key, from the window's top left corner.
const QPoint key7(52, 217);
// Longer than Qt's double-click interval on X11 (400 ms).
constexpr int doubleClickGapMs = 600;

/// The desktop every run rests on, started with the first; its programs' HOME.
bench::Desktop &desktop()
{
    static QTemporaryDir home;
    return bench::desktop(home.path().toStdString());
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

/// How many times each thread of pid has been put on a processor so far, by thread id.
std::map<QString, qint64> timesRun(qint64 pid)
{
    std::map<QString, qint64> counts;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString &tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(tasks + QLatin1Char('/') + tid + QStringLiteral("/schedstat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> fields = stat.readAll().simplified().split(' ');
        if (fields.size() >= 3)
            counts[tid] = fields.at(2).toLongLong();
    }
    return counts;
}

QString threadName(qint64 pid, const QString &tid)
{
    QFile comm(QStringLiteral("/proc/%1/task/%2/comm").arg(pid).arg(tid));
    return comm.open(QIODevice::ReadOnly) ? QString::fromUtf8(comm.readAll().trimmed())
                                          : QStringLiteral("ended");
}

struct Wakeups
{
    qint64 all = 0;
    qint64 main = 0;
    std::string threads;
};

/// Watches pid at rest for restSeconds. The threads are looked at ten times a second, so that
/// one that ends is seen before it goes; its last wake, the one that ended it, is added.
Wakeups rest(qint64 pid)
{
    const std::map<QString, qint64> first = timesRun(pid);
    std::map<QString, qint64> last = first;
    std::map<QString, QString> names;
    for (const auto &[tid, count] : first)
        names[tid] = threadName(pid, tid);
    std::map<QString, bool> ended;
    QDeadlineTimer end(restSeconds * 1000);
    while (!end.hasExpired()) {
        QThread::msleep(100);
        const std::map<QString, qint64> now = timesRun(pid);
        for (const auto &[tid, count] : now) {
            if (!names.count(tid))
                names[tid] = threadName(pid, tid);
            last[tid] = count;
        }
        for (const auto &[tid, count] : last) {
            if (!now.count(tid))
                ended[tid] = true;
        }
    }
    Wakeups woke;
    for (const auto &[tid, count] : last) {
        const auto was = first.find(tid);
        const qint64 times
            = count - (was == first.end() ? 0 : was->second) + (ended.count(tid) ? 1 : 0);
        woke.all += times;
        if (tid == QString::number(pid))
            woke.main += times;
        if (times > 0)
            woke.threads += names[tid].toStdString() + (ended.count(tid) ? "(ended)" : "") + "="
                + std::to_string(times) + " ";
    }
    return woke;
}

/// The program under test; BEADGRID_BENCH_PROGRAM (and BEADGRID_BENCH_WIDGET_PROGRAM) point
/// at another build to compare.
QString beadgrid()
{
    const QString other = qEnvironmentVariable("BEADGRID_BENCH_PROGRAM");
    return other.isEmpty() ? QStringLiteral(BEADGRID_PROGRAM) : other;
}

QString widgetHost()
{
    const QString other = qEnvironmentVariable("BEADGRID_BENCH_WIDGET_PROGRAM");
    return other.isEmpty() ? QStringLiteral(BEADGRID_WIDGET_PROGRAM) : other;
}

/// What was done before the rest.
enum class Before { Shown, Hidden, PopoverOpenedAndClosed, KeyClicked };

/// Starts the program, brings it to the state before, lets it rest and counts.
void measure(benchmark::State &state, const QString &program, Before before)
{
    bench::Desktop &d = desktop();
    if (!d.why.empty()) {
        state.SkipWithError(d.why.c_str());
        return;
    }
    const bool app = program == beadgrid();
    const bool widget = program == widgetHost();
    const QString className = app ? appwindows::app
        : widget                  ? appwindows::widgetHost
                                  : QFileInfo(program).fileName();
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
        const bool hiddenAtStart = !app && !widget && before == Before::Hidden;
        QProcess *process = d.programs->startProgram(program,
            hiddenAtStart ? QStringList { QStringLiteral("--hidden") } : QStringList {},
            environment);
        const auto trayIcon = [&]() -> std::optional<XWindow> {
            if (app)
                return d.programs->window(appwindows::trayIcon());
            return d.programs->window(
                { .className = className, .embedder = QStringLiteral("tint2") });
        };
        // The minimal program's window has no role to find it by: its height tells it.
        const auto window = [&]() -> std::optional<XWindow> {
            if (app)
                return d.programs->window(appwindows::window());
            for (const XWindow &shown : d.programs->visibleWindows(className)) {
                if (widget ? shown.embedder.isEmpty() : shown.frame.height() == windowHeight)
                    return shown;
            }
            return std::nullopt;
        };
        const auto popover = [&] { return d.programs->window(appwindows::popover()); };
        const auto toggle = [&] {
            QProcess toggle;
            toggle.setProcessEnvironment(environment);
            toggle.start(program, { QStringLiteral("--toggle") });
            return toggle.waitForFinished(10000) && toggle.exitCode() == 0;
        };
        const char *failed = !process->waitForStarted() ? "the program did not start"
            : !widget && !waitFor([&] { return trayIcon().has_value(); }, 20000)
            ? "no icon came into the tray"
            : !hiddenAtStart && !waitFor([&] { return window().has_value(); }, 20000)
            ? "the window never showed"
            : nullptr;
        if (!failed && app && before != Before::Shown && before != Before::KeyClicked) {
            // The keyboard shortcut's way of putting the window away into the tray.
            if (!toggle() || !waitFor([&] { return !window(); }, 10000))
                failed = "the window did not go away into the tray";
        }
        if (!failed && before == Before::PopoverOpenedAndClosed) {
            const QPoint icon = trayIcon()->frame.center();
            QElapsedTimer sinceClick;
            sinceClick.start();
            if (!d.programs->click(icon) || !waitFor([&] { return popover().has_value(); }, 10000))
                failed = "the popover did not open";
            // A second click within the double-click interval would be the first's double.
            else if (!waitFor([&] { return sinceClick.hasExpired(doubleClickGapMs); }, 10000)
                || !d.programs->click(icon) || !waitFor([&] { return !popover(); }, 10000))
                failed = "the popover did not close";
        }
        if (!failed && before == Before::KeyClicked) {
            if (widget) {
                QProcess key;
                key.setProcessEnvironment(environment);
                key.start(program,
                    { QStringLiteral("perform"), QStringLiteral("calculate"),
                        QStringLiteral("7") });
                if (!key.waitForFinished(10000) || key.exitCode() != 0)
                    failed = "the widget's key was not taken";
            } else if (!d.programs->click(window()->frame.topLeft() + key7)) {
                failed = "the key was not clicked";
            }
        }
        if (failed) {
            state.SkipWithError(failed);
            d.programs->stopDaemon(process);
            return;
        }
        // What a start, a hide or a click leaves to do right afterwards is done by then.
        QThread::sleep(3);
        const Wakeups woke = rest(process->processId());
        state.counters["wakeups"] = double(woke.all);
        state.counters["main_thread"] = double(woke.main);
        state.SetLabel(woke.threads);
        d.programs->stopDaemon(process);
    }
}

Before before(const benchmark::State &state)
{
    return static_cast<Before>(state.range(0));
}

void BM_MinimalTrayAtRest(benchmark::State &state)
{
    measure(state, QStringLiteral(MINIMAL_TRAY_PROGRAM), before(state));
}

void BM_BeadgridAtRest(benchmark::State &state)
{
    measure(state, beadgrid(), before(state));
}

void BM_WidgetHostAtRest(benchmark::State &state)
{
    measure(state, widgetHost(), before(state));
}

} // namespace

// Argument: 0 the window shown, 1 only the tray icon, 2 after the popover was opened and
// closed, 3 after a key click in the shown window (for the widget host: a key by its command).
BENCHMARK(BM_MinimalTrayAtRest)
    ->ArgName("before")
    ->Arg(int(Before::Shown))
    ->Arg(int(Before::Hidden))
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_BeadgridAtRest)
    ->ArgName("before")
    ->Arg(int(Before::Shown))
    ->Arg(int(Before::Hidden))
    ->Arg(int(Before::PopoverOpenedAndClosed))
    ->Arg(int(Before::KeyClicked))
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_WidgetHostAtRest)
    ->ArgName("before")
    ->Arg(int(Before::Shown))
    ->Arg(int(Before::KeyClicked))
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    bench::stopDesktop();
    return 0;
}
