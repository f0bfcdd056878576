// SPDX-License-Identifier: GPL-3.0-or-later
// A user's clicks in the app's window with a long history: the real session, store and
// window content (offscreen), clicked with the mouse, and timed until the changed views are
// painted. The clock is a manual one, so that an animation frame costs its work, not its
// wait. Sizes: records one every five minutes back from now, or a day of 2,000 records.
#include "BeadgridApp.h"
#include "CalculatorAudio.h"
#include "CalculatorDocument.h"
#include "CalculatorKey.h"
#include "CalculatorPanel.h"
#include "CalculatorSession.h"
#include "Defaults.h"
#include "DocumentNote.h"
#include "HistoryButton.h"
#include "MainView.h"
#include "ManualClock.h"
#include "NativeHistorySidebar.h"
#include "NativeWorkspace.h"
#include "ResultDisplay.h"
#include "TestEnvironment.h"

#include <QApplication>
#include <QFile>
#include <QTest>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <malloc.h>
#include <memory>
#include <vector>

namespace {

constexpr qint64 todayCase = -1;
constexpr int todayRecords = 2000;

/// Counts the paint events of the widgets it watches.
class PaintCounter : public QObject
{
public:
    int paints = 0;
    void watch(QWidget *widget)
    {
        if (widget)
            widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

void storeHistory(qint64 size, const QDateTime &now)
{
    const double end = CalculationRecord::referenceSeconds(now);
    qint64 count = size;
    double spacing = 300;
    if (size == todayCase) {
        count = todayRecords;
        const QDateTime midnight = now.toLocalTime().date().startOfDay();
        spacing = std::max(0.001, double(midnight.secsTo(now)) / (todayRecords + 1));
    }
    Calculator calculator;
    QList<CalculationRecord> records;
    records.reserve(count);
    for (qint64 i = 0; i < count; ++i) {
        CalculationRecord record;
        record.formula = QStringLiteral("%1 + 2 × 3").arg(i);
        record.steps = { QStringLiteral("%1 + 2 = %2").arg(i).arg(i + 2),
            QStringLiteral("%1 × 3 = %2").arg(i + 2).arg((i + 2) * 3) };
        record.result = QString::number((i + 2) * 3);
        record.date = end - double(i + 1) * spacing;
        records.append(record);
    }
    calculator.records = records;
    // Not through a CalculatorStore, which would keep this process's copy decoded: the app
    // itself never stores its document that way. With the note its saver leaves.
    platform::Defaults &defaults = platform::Defaults::standard();
    const CalculatorDocument::Document document = *CalculatorDocument::encodeDocument(calculator);
    defaults.setData(CalculatorSession::calculatorKey, document.parts());
    DocumentNote::written(defaults.dataPath(CalculatorSession::calculatorKey), document);
}

/// A field of /proc/self/status in MiB: "VmRSS" now, "VmHWM" at its peak.
double statusMiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray name = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(name))
            return line.mid(name.size()).trimmed().split(' ').first().toDouble() / 1024;
    }
    return -1;
}

/// Starts the peak of resident memory afresh from what is resident now.
void resetResidentPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

/// The app's window content over a real session and store.
struct App
{
    explicit App(qint64 size)
        : clock(QDateTime::currentDateTimeUtc())
    {
        platform::Clock::setSystem(&clock);
        // The allocator as the app sets it up.
        BeadgridApp::keepLargeBuffersMapped();
        storeHistory(size, clock.now());
        // What writing the document took is not the app's.
        malloc_trim(0);
        resetResidentPeak();
        auto audio = std::make_unique<CalculatorAudio>(
            [](const QByteArray &) { return std::shared_ptr<platform::AudioPlayer>(); }, clock);
        session = std::make_unique<CalculatorSession>(
            platform::Defaults::standard(), std::move(audio), [] { return false; });
        // A user's first click comes long after the records followed the first frame, and
        // after what the app prepares once it is drawn.
        session->waitForHistory();
        NativeHistorySidebar::prepareFonts();
        view = std::make_unique<MainView>(*session, [] {});
        view->resize(view->sizeHint());
        QObject::connect(session.get(), &WorkspaceModel::changed, view.get(),
            [this] { view->resize(view->sizeHint()); });
        view->show();
        QCoreApplication::processEvents();
        workspace = view->findChild<NativeWorkspace *>();
        historyButton = view->findChild<HistoryButton *>();
        counter.watch(workspace->panel()->resultDisplay());
    }
    ~App()
    {
        view.reset();
        session.reset();
        platform::Clock::setSystem(nullptr);
    }

    void click(QWidget *control)
    {
        QTest::mouseClick(control, Qt::LeftButton, {}, control->rect().center());
    }
    void clickKey(const QString &key) { click(workspace->panel()->gridKey(key)); }
    /// Runs what a click left to do until the event loop is idle: the repaint.
    void settle() { QCoreApplication::processEvents(); }
    /// Opens or closes the history, running its whole animation.
    void toggleHistory()
    {
        click(historyButton);
        for (int frame = 0; frame < CalculatorSession::historyFrames + 1; ++frame) {
            clock.advance(CalculatorSession::frameIntervalMs);
            settle();
        }
        counter.watch(workspace->sidebar());
    }

    TestEnvironment environment;
    ManualClock clock;
    std::unique_ptr<CalculatorSession> session;
    std::unique_ptr<MainView> view;
    NativeWorkspace *workspace = nullptr;
    HistoryButton *historyButton = nullptr;
    PaintCounter counter;
};

void sizes(benchmark::internal::Benchmark *b)
{
    for (qint64 size : { qint64(0), qint64(1000), qint64(10000), qint64(100000), todayCase })
        b->Arg(size);
}

void report(benchmark::State &state, const std::vector<double> &times, int paints)
{
    state.counters["p50_ms"] = percentile(times, 0.50);
    state.counters["p99_ms"] = percentile(times, 0.99);
    state.counters["max_ms"] = percentile(times, 1.0);
    state.counters["paints"] = paints;
    state.SetLabel(state.range(0) == todayCase ? "2000 today" : "records");
}

// A digit key clicked on the keypad, the history opened and closed once before: from the
// click until the display is painted again.
void BM_AppKeyAfterHistory(benchmark::State &state)
{
    App app(state.range(0));
    app.toggleHistory();
    app.toggleHistory();
    std::vector<double> times;
    int digit = 0;
    const int before = app.counter.paints;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        app.clickKey(QString::number(++digit % 10));
        app.settle();
        const auto end = std::chrono::steady_clock::now();
        times.push_back(std::chrono::duration<double, std::milli>(end - begin).count());
        state.SetIterationTime(std::chrono::duration<double>(end - begin).count());
        if (digit % 8 == 0) {
            state.PauseTiming();
            app.clickKey(QStringLiteral("AC"));
            app.settle();
            state.ResumeTiming();
        }
    }
    report(state, times, app.counter.paints - before);
}
BENCHMARK(BM_AppKeyAfterHistory)
    ->Apply(sizes)
    ->UseManualTime()
    ->Iterations(200)
    ->Unit(benchmark::kMillisecond);

// The history button clicked: from the click until the first frame of the sidebar is
// painted (its first animation step, run at once on the manual clock).
void BM_AppHistoryFirstFrame(benchmark::State &state)
{
    App app(state.range(0));
    std::vector<double> times;
    int paints = 0;
    for (auto _ : state) {
        const int before = app.counter.paints;
        const auto begin = std::chrono::steady_clock::now();
        app.click(app.historyButton);
        app.clock.advance(CalculatorSession::frameIntervalMs);
        app.settle();
        const auto end = std::chrono::steady_clock::now();
        times.push_back(std::chrono::duration<double, std::milli>(end - begin).count());
        state.SetIterationTime(std::chrono::duration<double>(end - begin).count());
        state.PauseTiming();
        app.counter.watch(app.workspace->sidebar());
        paints += app.counter.paints - before;
        for (int frame = 0; frame < CalculatorSession::historyFrames; ++frame) {
            app.clock.advance(CalculatorSession::frameIntervalMs);
            app.settle();
        }
        app.toggleHistory();
        state.ResumeTiming();
    }
    report(state, times, paints);
    // The history was opened, its records decoded and its rows built. The peak counts from
    // the session's start: decoding, the saves the history keys caused.
    state.counters["rss_MiB"] = statusMiB("VmRSS");
    state.counters["peak_MiB"] = statusMiB("VmHWM");
}
BENCHMARK(BM_AppHistoryFirstFrame)
    ->Apply(sizes)
    ->UseManualTime()
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

// "=" with the history open: from the click until the new record's row is painted.
void BM_AppEqualsWithHistoryOpen(benchmark::State &state)
{
    App app(state.range(0));
    app.toggleHistory();
    std::vector<double> times;
    const int before = app.counter.paints;
    for (auto _ : state) {
        state.PauseTiming();
        for (const char *key : { "1", "+", "1" })
            app.clickKey(QString::fromUtf8(key));
        app.settle();
        state.ResumeTiming();
        const auto begin = std::chrono::steady_clock::now();
        app.clickKey(QStringLiteral("="));
        app.settle();
        const auto end = std::chrono::steady_clock::now();
        times.push_back(std::chrono::duration<double, std::milli>(end - begin).count());
        state.SetIterationTime(std::chrono::duration<double>(end - begin).count());
    }
    app.session->flushSaves();
    report(state, times, app.counter.paints - before);
}
BENCHMARK(BM_AppEqualsWithHistoryOpen)
    ->Apply(sizes)
    ->UseManualTime()
    ->Iterations(40)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
