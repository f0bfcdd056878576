// SPDX-License-Identifier: GPL-3.0-or-later
#include "CalculatorDocument.h"
#include "CalculatorStore.h"
#include "Defaults.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Measures what a key costs when a separate beadgrid-widget process handles it, next to the
// store's own save and load in this process and a plain file replacement as a lower bound. Each
// benchmark creates a Sandbox before it touches the store, which points the XDG variables at a
// temporary folder. Child processes get the same variables through environ, so they work on the
// document prepared here. withHistory supplies documents of a chosen length.
extern char **environ;

namespace {

// Every benchmark works on its own temporary XDG folders.
struct Sandbox
{
    QTemporaryDir dir;
    // qputenv acts on the whole process, so a Sandbox must exist before a store is opened or a
    // child is spawned, and two must not be in use at once.
    Sandbox()
    {
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir.path() + QStringLiteral("/data")));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path() + QStringLiteral("/config")));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir.path()));
    }
};

// Fills the record list directly instead of pressing keys. Each record gets its own id from the
// default constructor and a date one second after the record before it.
Calculator withHistory(qint64 count)
{
    Calculator calculator;
    QList<CalculationRecord> records;
    records.reserve(count);
    for (qint64 i = 0; i < count; ++i) {
        CalculationRecord record;
        record.formula = QStringLiteral("(12 + 30) × 4");
        record.steps = { QStringLiteral("12 + 30 = 42"), QStringLiteral("42 × 4 = 168") };
        record.result = QStringLiteral("168");
        record.date = 788918400.25 + double(i);
        records.append(record);
    }
    // A count of 0 leaves records unset, which is a different state from an empty list.
    if (count > 0)
        calculator.records = records;
    return calculator;
}

// Runs the widget program to its end and returns its exit code, or -1 when it could not be spawned
// or did not exit normally.
int runWidget(const std::vector<const char *> &arguments)
{
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(BEADGRID_WIDGET_PROGRAM));
    for (const char *argument : arguments)
        argv.push_back(const_cast<char *>(argument));
    // The argument array must end with a null pointer. The strings are borrowed and need to live
    // only until the spawn returns.
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn returns an error number instead of setting errno, and takes argv[0] as a path
    // without searching PATH.
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    // Waiting makes the timing cover the child's whole life, and reaps it before the next
    // iteration starts.
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One whole "beadgrid-widget perform calculate 7" process: start, lock, load, press, save.
void BM_PerformCalculateProcess(benchmark::State &state)
{
    Sandbox sandbox;
    CalculatorStore::write(withHistory(state.range(0)));
    for (auto _ : state) {
        if (runWidget({ "perform", "calculate", "7" }) != 0)
            state.SkipWithError("beadgrid-widget failed");
    }
}
// Real time is used because the work happens in the child, which the CPU time of this process does
// not include.
BENCHMARK(BM_PerformCalculateProcess)
    ->Arg(0)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(20)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// One whole "beadgrid-widget perform calculate AC 1 + 1 =" process: the five keys of one
// calculation, pressed under one lock and saved together.
void BM_PerformCalculationProcess(benchmark::State &state)
{
    Sandbox sandbox;
    // AC keeps the history and each "=" adds a record, so over 20 iterations a document grows by
    // 20 records: the run for 0 ends with 20.
    CalculatorStore::write(withHistory(state.range(0)));
    for (auto _ : state) {
        if (runWidget({ "perform", "calculate", "AC", "1", "+", "1", "=" }) != 0)
            state.SkipWithError("beadgrid-widget failed");
    }
}
BENCHMARK(BM_PerformCalculationProcess)
    ->Arg(0)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(20)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Encoding plus the atomic, flushed replacement of the document.
void BM_StoreSave(benchmark::State &state)
{
    Sandbox sandbox;
    const Calculator calculator = withHistory(state.range(0));
    const CalculatorStore store = CalculatorStore::widget();
    for (auto _ : state) {
        if (!store.save(calculator))
            state.SkipWithError("save failed");
    }
}
BENCHMARK(BM_StoreSave)->Arg(0)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The least any safe store does to change one byte of the document: read it, write a copy
// beside it, flush the copy, rename it over the document and flush the folder.
void BM_IoFloor(benchmark::State &state)
{
    Sandbox sandbox;
    const CalculatorStore store = CalculatorStore::widget();
    store.save(withHistory(state.range(0)));
    const QByteArray path = QFile::encodeName(store.path());
    const QByteArray copy = path + ".floor";
    const QByteArray folder = QFile::encodeName(QFileInfo(store.path()).absolutePath());
    // Kept outside the loop so that later iterations reuse the memory.
    std::vector<char> bytes;
    for (auto _ : state) {
        const int in = ::open(path.constData(), O_RDONLY);
        struct stat info;
        if (in < 0 || ::fstat(in, &info) != 0) {
            state.SkipWithError("cannot read the document");
            break;
        }
        bytes.resize(size_t(info.st_size));
        const ssize_t got = ::read(in, bytes.data(), bytes.size());
        ::close(in);
        // XOR with zero leaves the value as it was, so each iteration reads and writes the same
        // content.
        bytes[0] ^= 0; // the one byte changed
        const int out = ::open(copy.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // The chain stops at the first failure, so a short read or write is never flushed or
        // renamed into place. The flush comes before the rename, so the new name cannot reach the
        // disk ahead of its data.
        const bool written = out >= 0 && got == ssize_t(bytes.size())
            && ::write(out, bytes.data(), bytes.size()) == ssize_t(bytes.size())
            && ::fdatasync(out) == 0;
        if (out >= 0)
            ::close(out);
        const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY);
        // The rename replaces the document in one step; syncing the folder then makes that new
        // entry durable.
        if (!written || ::rename(copy.constData(), path.constData()) != 0 || dir < 0
            || ::fsync(dir) != 0) {
            state.SkipWithError("cannot replace the document");
            break;
        }
        ::close(dir);
    }
    state.counters["bytes"] = double(bytes.size());
}
BENCHMARK(BM_IoFloor)
    ->Arg(0)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(20)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// A document another process wrote: read and decoded.
void BM_StoreLoad(benchmark::State &state)
{
    Sandbox sandbox;
    const CalculatorStore store = CalculatorStore::widget();
    const QByteArray bytes = CalculatorDocument::encode(withHistory(state.range(0))).value();
    platform::Defaults writer(CalculatorStore::widgetDomain);
    for (auto _ : state) {
        state.PauseTiming();
        // Written again before every load through a separate Defaults object, with the clock
        // stopped, so that the load meets a newly written document and only the load is timed.
        writer.setData(CalculatorStore::widgetKey, bytes);
        state.ResumeTiming();
        benchmark::DoNotOptimize(store.load());
    }
}
BENCHMARK(BM_StoreLoad)->Arg(0)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The document this process last read or wrote, unchanged on disk.
void BM_StoreLoadUnchanged(benchmark::State &state)
{
    Sandbox sandbox;
    const CalculatorStore store = CalculatorStore::widget();
    // This first save leaves the store with a document it wrote itself, which nothing changes
    // during the loop.
    store.save(withHistory(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(store.load());
}
BENCHMARK(BM_StoreLoadUnchanged)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
