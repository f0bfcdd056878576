// SPDX-License-Identifier: GPL-3.0-or-later
// press per key, and encode, decode and save of documents with many records.
#include "CalculatorDocument.h"
#include "CalculatorStore.h"
#include "Defaults.h"
#include "SampleHistory.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// Times Calculator key presses and the encoding, decoding and saving of its documents with Google
// Benchmark. Each function builds its input before its loop, so only the loop body is timed. Where
// the size varies, Arg passes a record count through state.range(0) to sampleHistory.
// DoNotOptimize keeps the compiler from dropping results that nothing else reads.
void pressKey(benchmark::State &state)
{
    // Worked left to right: 12.5 + 3 = 15.5, × 4 = 62, − 7 = 55, ÷ 2 = 27.5. One lap of 13 keys
    // ends by adding one record.
    const QStringList keys { "1", "2", ".", "5", "+", "3", "×", "4", "−", "7", "÷", "2", "=" };
    Calculator c;
    qsizetype i = 0;
    for (auto _ : state) {
        c.press(keys[i]);
        i = (i + 1) % keys.size();
        if (i == 0)
            c.records.reset(); // keep the history from growing across iterations
        benchmark::DoNotOptimize(c.display);
    }
}
BENCHMARK(pressKey);

void pressOnLongHistory(benchmark::State &state)
{
    Calculator c = sampleHistory(state.range(0));
    const QStringList keys { "2", "+", "3", "=" };
    qsizetype i = 0;
    for (auto _ : state) {
        c.press(keys[i]);
        // There is no reset here, so every fourth press puts one more record in front of the long
        // list.
        i = (i + 1) % keys.size();
        benchmark::DoNotOptimize(c.display);
    }
}
BENCHMARK(pressOnLongHistory)->Arg(100000);

void encode(benchmark::State &state)
{
    const Calculator c = sampleHistory(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(CalculatorDocument::encode(c));
}
BENCHMARK(encode)->Arg(0)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void decode(benchmark::State &state)
{
    // Encoded once, outside the timing; the dereference relies on the encoding having succeeded.
    const QByteArray json = *CalculatorDocument::encode(sampleHistory(state.range(0)));
    state.counters["bytes"] = double(json.size());
    for (auto _ : state)
        benchmark::DoNotOptimize(CalculatorDocument::decode(json));
}
BENCHMARK(decode)->Arg(0)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The first look at launch: the state without the records, which it steps over.
void decodeWithoutRecords(benchmark::State &state)
{
    const QByteArray json = *CalculatorDocument::encode(sampleHistory(state.range(0)));
    state.counters["bytes"] = double(json.size());
    for (auto _ : state)
        benchmark::DoNotOptimize(CalculatorDocument::decodeWithoutRecords(json));
}
BENCHMARK(decodeWithoutRecords)->Arg(100000)->Unit(benchmark::kMillisecond);

void save(benchmark::State &state)
{
    QTemporaryDir dir;
    // Set before Defaults and the store are built, so that paths taken from these variables lie in
    // the temporary folder. dir is declared first and therefore outlives both.
    qputenv("XDG_DATA_HOME", dir.filePath("data").toUtf8());
    qputenv("XDG_CONFIG_HOME", dir.filePath("config").toUtf8());
    platform::Defaults defaults(CalculatorStore::widgetDomain);
    const CalculatorStore store(defaults, CalculatorStore::widgetKey);
    const Calculator c = sampleHistory(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(store.save(c));
}
BENCHMARK(save)->Arg(0)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
