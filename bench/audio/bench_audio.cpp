// SPDX-License-Identifier: GPL-3.0-or-later
#include "AudioPlayer.h"
#include "CalculatorAudio.h"

#include <QAudioDevice>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMediaDevices>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

// An unreadable clip and an empty one both come back as an empty array. The caller relies on this
// to detect missing clips with a single contains() test.
QByteArray readClip(const QString &name)
{
    QFile f(QStringLiteral(BEADGRID_AUDIO_DIR "/") + name + QStringLiteral(".wav"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The announcement of "= 123456789.5": twenty word clips.
const QStringList utterance
    = QStringList { "equals" } + CalculatorAudio::numberTokens(QStringLiteral("123456789.5"));

void BM_MergeWav20Clips(benchmark::State &state)
{
    QList<QByteArray> clips;
    for (const QString &token : utterance)
        clips << readClip(QStringLiteral("female/") + token);
    // Checked before the timed loop, because a missing clip would shorten the merge and make it
    // look faster.
    if (clips.size() != 20 || clips.contains(QByteArray())) {
        state.SkipWithError("the committed clips are missing");
        return;
    }
    qint64 bytes = 0;
    for (auto _ : state) {
        auto merged = CalculatorAudio::mergeWAV(clips);
        benchmark::DoNotOptimize(merged);
        // Every round merges the same clips, so the size of the last result stands for all of
        // them. A merge without a result counts as 0 bytes.
        bytes = merged ? merged->size() : 0;
    }
    // Throughput is measured in bytes of merged output, not in bytes of the clips read.
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["merged_kB"] = double(bytes) / 1024;
}
BENCHMARK(BM_MergeWav20Clips)->Unit(benchmark::kMicrosecond);

/// Passes through to a player, noting when play() was called.
class TimedPlayer final : public platform::AudioPlayer
{
public:
    // Shares ownership of the inner player but only borrows startedNs and clock, so both must
    // outlive every player made with them.
    TimedPlayer(
        std::shared_ptr<platform::AudioPlayer> inner, qint64 *startedNs, const QElapsedTimer *clock)
        : m_inner(std::move(inner))
        , m_startedNs(startedNs)
        , m_clock(clock)
    { }
    void prepare() override { m_inner->prepare(); }
    void play() override
    {
        // The clock is read after the inner play() returns, so the time reported includes what
        // that call itself costs.
        m_inner->play();
        *m_startedNs = m_clock->nsecsElapsed();
    }
    void stop() override { m_inner->stop(); }
    bool isPlaying() const override { return m_inner->isPlaying(); }
    double duration() const override { return m_inner->duration(); }

private:
    std::shared_ptr<platform::AudioPlayer> m_inner;
    qint64 *m_startedNs;
    const QElapsedTimer *m_clock;
};

/// From speak() returning control to the event loop until the merged utterance's player has
/// been started; clips are cached after the first round, as in a running app.
void speakToPlay(benchmark::State &state, platform::AudioPlayerFactory inner)
{
    QElapsedTimer clock;
    clock.start();
    qint64 startedNs = -1;
    // Captures locals by reference, so it must not be called after this function returns. A null
    // inner player is passed on as null; startedNs then stays at -1 and the round ends in the
    // timeout below.
    auto factory = [&](const QByteArray &wav) -> std::shared_ptr<platform::AudioPlayer> {
        auto player = inner(wav);
        return player ? std::make_shared<TimedPlayer>(player, &startedNs, &clock) : nullptr;
    };
    // Declared after the clock and startedNs, and so destroyed before them, while the players may
    // still point at both.
    CalculatorAudio audio(factory, platform::Clock::system());
    for (auto _ : state) {
        startedNs = -1;
        const qint64 from = clock.nsecsElapsed();
        audio.speak(utterance, QStringLiteral("female"), true);
        // Polls without sleeping, so no wake-up delay enters the measurement. The limit of 2 s
        // keeps a player that never starts from hanging the benchmark.
        while (startedNs < 0 && clock.nsecsElapsed() - from < 2'000'000'000)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (startedNs < 0) {
            state.SkipWithError("the player never started");
            break;
        }
        // Manual time is in seconds: a start 3,000,000 ns after from is reported as 0.003. The
        // stop and the clean-up below fall outside it.
        state.SetIterationTime(double(startedNs - from) / 1e9);
        audio.stop();
        // As the running event loop would: finished timers are deleted between key presses.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Makes no sound and needs no device, so the measured time is that of CalculatorAudio and the
// event loop. Once played it reports playing until stop(), however long that takes; the 5 s
// duration does not end it.
class SilentPlayer final : public platform::AudioPlayer
{
public:
    void prepare() override { }
    void play() override { m_playing = true; }
    void stop() override { m_playing = false; }
    bool isPlaying() const override { return m_playing; }
    double duration() const override { return 5.0; }

private:
    bool m_playing = false;
};

void BM_SpeakToPlayerStart_Fake(benchmark::State &state)
{
    speakToPlay(state, [](const QByteArray &) { return std::make_shared<SilentPlayer>(); });
}
// UseManualTime() makes the library use the times set in speakToPlay() instead of timing the whole
// loop body.
BENCHMARK(BM_SpeakToPlayerStart_Fake)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_SpeakToPlayerStart_Qt(benchmark::State &state)
{
    if (QMediaDevices::defaultAudioOutput().isNull()) {
        state.SkipWithError("no audio output device");
        return;
    }
    speakToPlay(state, platform::systemAudioPlayerFactory());
}
// The count is fixed at 50 rather than left to the library, which bounds how often a real device
// is started.
BENCHMARK(BM_SpeakToPlayerStart_Qt)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(50);

} // namespace

int main(int argc, char **argv)
{
    // Set before the application object exists and any benchmark runs, so code reading the
    // variable from then on finds it.
    qputenv("BEADGRID_DATA_DIR", BEADGRID_DATA_DIR);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
