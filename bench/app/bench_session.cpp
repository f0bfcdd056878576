// SPDX-License-Identifier: GPL-3.0-or-later
// The session's cost on the interface thread with a long history, the time until a key's
// state is on disk, and the pacing of the sidebar animation on the real clock.
#include "CalculatorAudio.h"
#include "CalculatorSaver.h"
#include "CalculatorSession.h"
#include "CalculatorStore.h"
#include "Defaults.h"
#include "MainView.h"
#include "ManualClock.h"
#include "TestEnvironment.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace {

constexpr int historyLength = 100000;

void storeLongHistory(platform::Defaults &defaults)
{
    Calculator calculator;
    QList<CalculationRecord> records;
    records.reserve(historyLength);
    const double start = CalculationRecord::referenceSeconds(QDateTime::currentDateTimeUtc());
    for (int i = 0; i < historyLength; ++i) {
        CalculationRecord record;
        record.formula = QStringLiteral("%1 + 2 × 3").arg(i);
        record.steps = { QStringLiteral("%1 + 2 = %2").arg(i).arg(i + 2),
            QStringLiteral("%1 × 3 = %2").arg(i + 2).arg((i + 2) * 3) };
        record.result = QString::number((i + 2) * 3);
        record.date = start - i * 60;
        records.append(record);
    }
    calculator.records = records;
    CalculatorStore(defaults, CalculatorSession::calculatorKey).save(calculator);
}

std::unique_ptr<CalculatorSession> makeSession(platform::Clock &clock)
{
    auto audio = std::make_unique<CalculatorAudio>(
        [](const QByteArray &) { return std::shared_ptr<platform::AudioPlayer>(); }, clock);
    return std::make_unique<CalculatorSession>(
        platform::Defaults::standard(), std::move(audio), [] { return false; });
}

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

// One key as the interface thread pays for it: the engine, the notifications and handing
// the state to the writer. Digits, an operator and "=" (which adds a record) in turn. Paced
// keys come as from a person, letting the writer breathe between them; a burst comes as fast
// as it can, while the writer keeps skipping to the newest state.
void pressKeysWithLongHistory(benchmark::State &state, bool paced)
{
    TestEnvironment env;
    ManualClock clock;
    platform::Clock::setSystem(&clock);
    storeLongHistory(platform::Defaults::standard());
    auto session = makeSession(clock);
    const QStringList keys = { "1", "2", "+", "3", "=" };
    std::vector<double> costs;
    qsizetype i = 0;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        session->press(keys[i++ % keys.size()]);
        const auto end = std::chrono::steady_clock::now();
        costs.push_back(std::chrono::duration<double, std::milli>(end - begin).count());
        state.SetIterationTime(std::chrono::duration<double>(end - begin).count());
        if (paced) {
            state.PauseTiming();
            clock.advance(200);
            if (i % 20 == 0)
                session->flushSaves();
            state.ResumeTiming();
        }
    }
    session->flushSaves();
    if (paced)
        state.counters["p50_ms"] = percentile(costs, 0.50);
    state.counters["p99_ms"] = percentile(costs, 0.99);
    state.counters["max_ms"] = percentile(costs, 1.0);
    if (paced)
        state.counters["records"] = double(session->calculator().history().size());
    else
        state.counters["writes"] = double(session->saver().submittedCount());
    session.reset();
    platform::Clock::setSystem(nullptr);
}

void BM_KeyWithLongHistory(benchmark::State &state)
{
    pressKeysWithLongHistory(state, true);
}
BENCHMARK(BM_KeyWithLongHistory)->UseManualTime()->Iterations(400)->Unit(benchmark::kMillisecond);

void BM_KeyBurstWithLongHistory(benchmark::State &state)
{
    pressKeysWithLongHistory(state, false);
}
BENCHMARK(BM_KeyBurstWithLongHistory)
    ->UseManualTime()
    ->Iterations(400)
    ->Unit(benchmark::kMillisecond);

// From the key to its state being on disk (written, flushed and renamed into place).
void BM_TimeUntilOnDisk(benchmark::State &state)
{
    TestEnvironment env;
    ManualClock clock;
    platform::Clock::setSystem(&clock);
    storeLongHistory(platform::Defaults::standard());
    auto session = makeSession(clock);
    const QStringList keys = { "4", "=" };
    std::vector<double> times;
    qsizetype i = 0;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        session->press(keys[i++ % keys.size()]);
        session->flushSaves();
        const auto end = std::chrono::steady_clock::now();
        times.push_back(std::chrono::duration<double, std::milli>(end - begin).count());
        state.SetIterationTime(std::chrono::duration<double>(end - begin).count());
    }
    state.counters["p50_ms"] = percentile(times, 0.50);
    state.counters["p99_ms"] = percentile(times, 0.99);
    state.counters["failed"] = double(session->saver().failedCount());
    session.reset();
    platform::Clock::setSystem(nullptr);
}
BENCHMARK(BM_TimeUntilOnDisk)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);

// The sidebar opening on the real clock and event loop, with the window's views attached and
// drawn (offscreen) as the frames go: 15 frames 16 ms apart, 240 ms in all (the last frame at
// 224 ms, then its 16 ms).
void BM_SidebarPacing(benchmark::State &state)
{
    TestEnvironment env;
    platform::Clock &clock = platform::Clock::system();
    auto session = makeSession(clock);
    MainView view(*session, [] {});
    QObject::connect(
        session.get(), &WorkspaceModel::changed, &view, [&view] { view.resize(view.sizeHint()); });
    view.resize(view.sizeHint());
    view.show();
    QCoreApplication::processEvents();
    std::vector<double> spans;
    std::vector<double> gaps;
    for (auto _ : state) {
        QElapsedTimer timer;
        std::vector<qint64> frames;
        QEventLoop loop;
        session->setLayoutDidChange([&](double, double) {
            frames.push_back(timer.nsecsElapsed());
            if (frames.size() == 15)
                QTimer::singleShot(16, &loop, &QEventLoop::quit);
        });
        timer.start();
        session->press(QStringLiteral("翻转"));
        loop.exec();
        const double total = double(timer.nsecsElapsed()) / 1e6;
        spans.push_back(total);
        for (size_t k = 1; k < frames.size(); ++k)
            gaps.push_back(double(frames[k] - frames[k - 1]) / 1e6);
        state.SetIterationTime(total / 1000);
        session->setLayoutDidChange({});
        session->resetPresentation();
    }
    state.counters["frames"] = 15;
    state.counters["total_ms_mean"]
        = std::accumulate(spans.begin(), spans.end(), 0.0) / spans.size();
    state.counters["total_ms_max"] = percentile(spans, 1.0);
    state.counters["gap_ms_min"] = percentile(gaps, 0.0);
    state.counters["gap_ms_max"] = percentile(gaps, 1.0);
}
BENCHMARK(BM_SidebarPacing)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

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
