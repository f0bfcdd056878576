// SPDX-License-Identifier: GPL-3.0-or-later
#include "CalculatorKey.h"
#include "CalculatorPanel.h"
#include "CalculatorStore.h"
#include "Defaults.h"
#include "HistoryFace.h"
#include "TestEnvironment.h"
#include "WidgetCalculatorView.h"
#include "WidgetHost.h"
#include "WidgetPlacements.h"
#include "WidgetWindow.h"

#include <QApplication>
#include <QTest>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <tuple>
#include <vector>

// From a click on a key of a placed widget to the widget drawn again with the new state:
// the intent (lock, read, press, save), the timeline read and the repaint.

namespace {

// Times mouse clicks on a placed widget, up to the repaint of its window, on an offscreen Qt
// platform. Host saves a prepared calculator, starts a WidgetHost on it and keeps the first
// window; the benchmarks then click keys found through that window's panel. withHistory makes its
// records by real key presses: 12 + 3 = 15, then 15 × 4 = 60, so each record has two steps.
Calculator withHistory(int records)
{
    Calculator calculator;
    for (int i = 0; i < records; ++i) {
        for (const char *key : { "1", "2", "+", "3", "×", "4", "=" })
            calculator.press(QString::fromUtf8(key));
    }
    return calculator;
}

struct Host
{
    explicit Host(const Calculator &stored)
    {
        // Saved before the host starts, so that the widgets come up with this state.
        CalculatorStore::widget().save(stored);
        settings = std::make_unique<platform::Defaults>(WidgetPlacements::domain);
        host = std::make_unique<WidgetHost>(*settings);
        host->start();
        host->showWidgets();
        window = host->windows().first();
        QCoreApplication::processEvents();
    }
    ~Host()
    {
        // The host was built on a reference to *settings, so it has to go first.
        host.reset();
        settings.reset();
    }

    // Declared first, so it is set up before the constructor body writes to the store and torn
    // down after the other members.
    TestEnvironment environment;
    std::unique_ptr<platform::Defaults> settings;
    std::unique_ptr<WidgetHost> host;
    // Not owned; it is valid only while host lives.
    WidgetWindow *window = nullptr;
};

void click(QWidget *control)
{
    QTest::mouseClick(control, Qt::LeftButton, {}, control->rect().center());
}

// Two arguments: the records stored and the widgets placed. Timed until the clicked widget
// shows the key's result (keys reach the store off the interface thread) and is drawn.
void BM_KeyClickToRedraw(benchmark::State &state)
{
    Host host(withHistory(int(state.range(0))));
    // Starts at 1 because Host already has its first widget: an argument of 2 adds one more.
    for (int more = 1; more < state.range(1); ++more)
        host.host->addWidget(QStringLiteral("BeadgridThemedWidget"));
    QCoreApplication::processEvents();
    CalculatorPanel *panel = host.window->view()->panel();
    // "=" adds a record: the history changes with every fourth key.
    const QString keys[]
        = { QStringLiteral("1"), QStringLiteral("+"), QStringLiteral("2"), QStringLiteral("=") };
    // The three values together change with every key of the cycle: "1" and "2" change the
    // display, "+" the caption, and "=" adds a record.
    const auto shown = [panel] {
        const Calculator &calculator = panel->calculator();
        return std::make_tuple(calculator.display, calculator.caption, calculator.history().size());
    };
    int i = 0;
    std::vector<double> times;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        const auto before = shown();
        click(panel->gridKey(keys[i++ % 4]));
        // Gives up after 30 seconds, so that a lost key ends in an error and not in an endless
        // loop.
        const auto limit = begin + std::chrono::seconds(30);
        while (shown() == before && std::chrono::steady_clock::now() < limit)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // repaint() draws at once, while update() would only queue the drawing beyond the measured
        // end.
        host.window->repaint();
        const auto end = std::chrono::steady_clock::now();
        if (shown() == before) {
            state.SkipWithError("the widget never showed the key");
            break;
        }
        times.push_back(std::chrono::duration<double, std::milli>(end - begin).count());
        // Manual timing needs a value from every completed iteration, in seconds; the list above
        // holds milliseconds.
        state.SetIterationTime(std::chrono::duration<double>(end - begin).count());
    }
    // Keys still on their way must reach the store before the record count below is checked.
    while (host.host->keysInFlight() > 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::sort(times.begin(), times.end());
    if (!times.empty()) {
        // With 20 sorted times this is index 10, the upper of the two middle values.
        state.counters["p50_ms"] = times[times.size() / 2];
        state.counters["max_ms"] = times.back();
    }
    // Every fourth click is "=", so 20 clicks on 1000 records must leave 1005.
    if (CalculatorStore::read().history().size() != state.range(0) + i / 4)
        state.SkipWithError("the store lost a record");
}
BENCHMARK(BM_KeyClickToRedraw)
    ->ArgsProduct({ { 0, 1000, 10000, 100000 }, { 1, 2 } })
    ->UseManualTime()
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

void BM_HistoryPageToRedraw(benchmark::State &state)
{
    Calculator stored = withHistory(int(state.range(0)));
    stored.press(QStringLiteral("翻转"));
    Host host(stored);
    auto *face = qobject_cast<HistoryFace *>(host.window->view()->panel()->historyFace());
    // Next and previous alternate, so every second click undoes the one before and the run does
    // not drift through the history.
    const QString keys[] = { QStringLiteral("下一页"), QStringLiteral("上一页") };
    int i = 0;
    for (auto _ : state) {
        click(face->key(keys[i++ % 2]));
        host.window->repaint();
    }
}
BENCHMARK(BM_HistoryPageToRedraw)->Arg(100)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Must precede QApplication, which picks its platform plugin while it is constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
