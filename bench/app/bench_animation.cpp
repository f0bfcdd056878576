// SPDX-License-Identifier: GPL-3.0-or-later
// The app's animations as a user sees them: the real delegate shows the standalone window
// (offscreen, drawn into its real backing store), the session animates on the real clock, and
// every frame the window paints is timed. Reports the gaps between painted frames, the whole
// animation, and the interface thread's CPU per painted frame. Run it under `taskset -c 0,1`
// for the two-core figures, and with QT_SCALE_FACTOR=2 for those at two pixels per point.
#include "CalculatorAppDelegate.h"
#include "CalculatorAudio.h"
#include "CalculatorSession.h"
#include "CalculatorStandaloneWindow.h"
#include "CalculatorStore.h"
#include "Clock.h"
#include "Defaults.h"
#include "TestEnvironment.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

double threadCpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Marks the start of every paint of one window (widgets post it their update requests), and the CPU
// the interface thread spent since the previous mark.
class PaintClock : public QObject
{
public:
    explicit PaintClock(QWidget *window)
        : m_window(window)
    {
        window->installEventFilter(this);
        m_timer.start();
    }

    struct Frame
    {
        double atMs;
        double cpuMs;
    };
    std::vector<Frame> frames;

    void restart()
    {
        frames.clear();
        m_lastCpu = threadCpuMs();
    }
    double now() const { return double(m_timer.nsecsElapsed()) / 1e6; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window && event->type() == QEvent::UpdateRequest) {
            const double cpu = threadCpuMs();
            frames.push_back({ now(), cpu - m_lastCpu });
            m_lastCpu = cpu;
        }
        return false;
    }

private:
    QWidget *m_window;
    QElapsedTimer m_timer;
    double m_lastCpu = 0;
};

void storeToday(platform::Defaults &defaults, int count)
{
    Calculator calculator;
    QList<CalculationRecord> records;
    const double now = CalculationRecord::referenceSeconds(QDateTime::currentDateTimeUtc());
    for (int i = 0; i < count; ++i) {
        CalculationRecord record;
        record.formula = QStringLiteral("%1 + 2 × 3").arg(i);
        record.steps = { QStringLiteral("%1 + 2 = %2").arg(i).arg(i + 2),
            QStringLiteral("%1 × 3 = %2").arg(i + 2).arg((i + 2) * 3) };
        record.result = QString::number((i + 2) * 3);
        record.date = now - i;
        records.append(record);
    }
    calculator.records = records;
    CalculatorStore(defaults, CalculatorSession::calculatorKey).save(calculator);
}

// A silent player that notes when it was told to play.
class NotingPlayer : public platform::AudioPlayer
{
public:
    explicit NotingPlayer(std::function<void()> played)
        : m_played(std::move(played))
    { }
    void prepare() override { }
    void play() override
    {
        m_playing = true;
        m_played();
    }
    void stop() override { m_playing = false; }
    bool isPlaying() const override { return m_playing; }
    double duration() const override { return 0.1; }

private:
    std::function<void()> m_played;
    bool m_playing = false;
};

struct App
{
    explicit App(int records)
    {
        storeToday(platform::Defaults::standard(), records);
        auto audio = std::make_unique<CalculatorAudio>(
            [this](const QByteArray &) {
                return std::make_shared<NotingPlayer>([this] {
                    if (played)
                        played();
                });
            },
            platform::Clock::system());
        session = std::make_unique<CalculatorSession>(
            platform::Defaults::standard(), std::move(audio), [] { return false; });
        delegate = std::make_unique<CalculatorAppDelegate>(
            platform::Defaults::standard(), [this]() -> CalculatorSession & { return *session; },
            QStringLiteral("bench"));
        delegate->applicationDidFinishLaunching();
        delegate->showWindow();
        settle(300);
        paints = std::make_unique<PaintClock>(delegate->window());
    }
    ~App()
    {
        paints.reset();
        delegate.reset();
        session.reset();
    }

    static void settle(int ms)
    {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    }

    TestEnvironment env;
    std::function<void()> played;
    std::unique_ptr<CalculatorSession> session;
    std::unique_ptr<CalculatorAppDelegate> delegate;
    std::unique_ptr<PaintClock> paints;
};

struct Totals
{
    std::vector<double> gaps;
    std::vector<double> spans;
    std::vector<double> cpu;
    size_t frameCount = 0;

    void add(const std::vector<PaintClock::Frame> &frames, double startMs, double startCpu,
        double endCpu)
    {
        if (frames.empty())
            return;
        // The first painted frame is timed from the action, the others from the frame before.
        double previous = startMs;
        for (const PaintClock::Frame &frame : frames) {
            gaps.push_back(frame.atMs - previous);
            previous = frame.atMs;
        }
        spans.push_back(frames.back().atMs - startMs);
        frameCount += frames.size();
        cpu.push_back((endCpu - startCpu) / double(frames.size()));
    }

    void report(benchmark::State &state, const std::string &prefix) const
    {
        const auto maxOf = [](const std::vector<double> &v) {
            return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end());
        };
        const auto meanOf = [](const std::vector<double> &v) {
            double sum = 0;
            for (double x : v)
                sum += x;
            return v.empty() ? 0.0 : sum / double(v.size());
        };
        state.counters[prefix + "frames"]
            = double(frameCount) / double(std::max<size_t>(1, spans.size()));
        state.counters[prefix + "gap_ms_max"] = maxOf(gaps);
        state.counters[prefix + "last_frame_ms"] = meanOf(spans);
        state.counters[prefix + "cpu_ms_per_frame"] = meanOf(cpu);
    }
};

/// Runs action, then lets the animation it starts play out for ms, timing its frames.
void timeAnimation(App &app, Totals &totals, const std::function<void()> &action, int ms)
{
    app.paints->restart();
    const double startMs = app.paints->now();
    const double startCpu = threadCpuMs();
    action();
    App::settle(ms);
    totals.add(app.paints->frames, startMs, startCpu, threadCpuMs());
}

// The history sidebar unfolding and folding again: 15 frames 16 ms apart.
void BM_SidebarUnfold(benchmark::State &state)
{
    App app(int(state.range(0)));
    Totals opening;
    Totals closing;
    for (auto _ : state) {
        timeAnimation(
            app, opening, [&] { app.session->press(QStringLiteral("翻转")); }, 400);
        timeAnimation(
            app, closing, [&] { app.session->press(QStringLiteral("翻转")); }, 400);
    }
    opening.report(state, "open_");
    closing.report(state, "close_");
}
BENCHMARK(BM_SidebarUnfold)->Arg(0)->Arg(2000)->Iterations(6)->Unit(benchmark::kMillisecond);

// The settings rail, then the card turning to the about face and back.
void BM_RailAndCardTurn(benchmark::State &state)
{
    App app(0);
    Totals rail;
    Totals turn;
    for (auto _ : state) {
        timeAnimation(
            app, rail, [&] { app.session->toggleSettings(); }, 300);
        timeAnimation(
            app, turn, [&] { app.session->setShowingAbout(true); }, 300);
        timeAnimation(
            app, turn, [&] { app.session->setShowingAbout(false); }, 300);
        timeAnimation(
            app, rail, [&] { app.session->toggleSettings(); }, 300);
    }
    rail.report(state, "rail_");
    turn.report(state, "turn_");
}
BENCHMARK(BM_RailAndCardTurn)->Iterations(6)->Unit(benchmark::kMillisecond);

// The result's feedback after "=" and after "复制".
void BM_ResultFeedback(benchmark::State &state)
{
    App app(0);
    Totals equals;
    Totals copy;
    for (auto _ : state) {
        timeAnimation(
            app, equals,
            [&] {
                for (const char *key : { "1", "2", "+", "3", "=" })
                    app.session->press(QString::fromUtf8(key));
            },
            700);
        timeAnimation(
            app, copy, [&] { app.session->press(QStringLiteral("复制")); }, 700);
    }
    equals.report(state, "equals_");
    copy.report(state, "copy_");
}
BENCHMARK(BM_ResultFeedback)->Iterations(6)->Unit(benchmark::kMillisecond);

// From a click on a header button to its panel sound being told to play, with key sounds on:
// the history button (which flips the face and opens a long history's sidebar) against the
// settings button.
void BM_PanelSoundAtClick(benchmark::State &state)
{
    App app(2000);
    app.session->setAudioMode(AudioMode::Keys);
    QAbstractButton *history = nullptr;
    QAbstractButton *settings = nullptr;
    for (QAbstractButton *button : app.delegate->window()->findChildren<QAbstractButton *>()) {
        if (button->inherits("HistoryButton"))
            history = button;
        else if (button->inherits("SettingsButton"))
            settings = button;
    }
    if (!history || !settings) {
        state.SkipWithError("no header buttons");
        return;
    }
    QElapsedTimer clock;
    double playedAt = -1;
    app.played = [&] {
        if (playedAt < 0)
            playedAt = double(clock.nsecsElapsed()) / 1e6;
    };
    std::vector<double> historyMs;
    std::vector<double> settingsMs;
    const auto timeClick = [&](QAbstractButton *button, std::vector<double> &into) {
        playedAt = -1;
        clock.start();
        button->click();
        into.push_back(playedAt);
        App::settle(400);
    };
    for (auto _ : state) {
        timeClick(history, historyMs);
        timeClick(history, historyMs);
        timeClick(settings, settingsMs);
        timeClick(settings, settingsMs);
    }
    const auto maxOf
        = [](const std::vector<double> &v) { return *std::max_element(v.begin(), v.end()); };
    state.counters["history_ms_max"] = maxOf(historyMs);
    state.counters["settings_ms_max"] = maxOf(settingsMs);
}
BENCHMARK(BM_PanelSoundAtClick)->Iterations(5)->Unit(benchmark::kMillisecond);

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
