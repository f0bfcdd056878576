// SPDX-License-Identifier: GPL-3.0-or-later
#include "CalculatorAudio.h"

#include "Defaults.h"
#include "Resources.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace {

// Turns clip names into sound along two paths that share one cache of file bytes. Short effects
// each get a player of their own in a small list, so they may overlap. Speech waits in a queue
// drained by a single timer-driven task, which joins an utterance's clips into one WAV, plays it
// and sleeps for its duration before it looks at the queue again. stop() ends both paths, and
// speak() calls it first when the voice changes or an interruption is asked for.
constexpr qsizetype maxKeyPlayers = 4;

/// Clip names are relative paths below Audio/; nothing may climb out of it.
bool isSafeClipName(const QString &name)
{
    if (name.isEmpty() || name.startsWith(u'/') || name.contains(u'\\') || name.contains(u'\0'))
        return false;
    // Empty parts are refused as well, so "female//d1" and "female/" fail while "female/d1"
    // passes.
    const QStringList parts = name.split(u'/');
    return std::none_of(parts.cbegin(), parts.cend(), [](const QString &part) {
        return part.isEmpty() || part == QStringLiteral(".") || part == QStringLiteral("..");
    });
}

int sleepMs(double seconds)
{
    // Written as a negation so that NaN gives 0, just as zero and negative durations do.
    if (!(seconds > 0))
        return 0;
    // Rounded up so that the sleep is not shorter than the clip: 0.2504 s gives 251 ms. The cap
    // has to come before the cast, because converting a double beyond int's range is undefined.
    return int(std::min(std::ceil(seconds * 1000.0), double(std::numeric_limits<int>::max())));
}

} // namespace

/// The handle of one run of the speech loop.
struct CalculatorAudio::PlaybackTask
{
    bool cancelled = false;
    platform::Clock::TimerId wakeUp = 0; // the start or the sleep it waits for
};

CalculatorAudio::CalculatorAudio()
    : m_makePlayer(platform::systemAudioPlayerFactory())
{ }

CalculatorAudio::CalculatorAudio(platform::AudioPlayerFactory makePlayer, platform::Clock &clock)
    : m_makePlayer(std::move(makePlayer))
    , m_clock(&clock)
{ }

CalculatorAudio::~CalculatorAudio()
{
    // A scheduled wake-up holds a raw this, so it is cancelled before the members go.
    stop();
}

platform::Clock &CalculatorAudio::clock() const
{
    return m_clock ? *m_clock : platform::Clock::system();
}

std::optional<QByteArray> CalculatorAudio::clipData(const QString &name)
{
    if (const auto cached = m_cache.constFind(name); cached != m_cache.constEnd())
        return *cached;
    if (!isSafeClipName(name))
        return std::nullopt;
    const QString directory = platform::resourceDirectory();
    if (directory.isEmpty())
        return std::nullopt;
    // A miss is not remembered: a file that appears later is found on the next request.
    const QString path = directory + QStringLiteral("/Audio/") + name + QStringLiteral(".wav");
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    m_cache.insert(name, bytes);
    return bytes;
}

void CalculatorAudio::effect(const QString &name)
{
    const auto bytes = clipData(name);
    if (!bytes)
        return;
    PlayerPointer player = m_makePlayer ? m_makePlayer(*bytes) : nullptr;
    if (!player)
        return;
    // Players that have finished give up their places first; only those still sounding count
    // towards the limit.
    std::erase_if(m_keyPlayers, [](const PlayerPointer &p) { return !p->isPlaying(); });
    // With four still sounding, the one at the front, which is the oldest, makes way and the new
    // one brings the count back to four. The copied pointer keeps it alive after erase() so that
    // it can still be stopped.
    if (qsizetype(m_keyPlayers.size()) > maxKeyPlayers - 1) {
        const PlayerPointer oldest = m_keyPlayers.front();
        m_keyPlayers.erase(m_keyPlayers.begin());
        oldest->stop();
    }
    player->prepare();
    m_keyPlayers.push_back(player);
    player->play();
}

void CalculatorAudio::click()
{
    effect(QStringLiteral("key-standard"));
}

void CalculatorAudio::panel(bool open)
{
    const platform::Defaults &defaults = platform::Defaults::standard();
    if (!defaults.boolValue(QStringLiteral("keySound"))
        && !defaults.boolValue(QStringLiteral("speakCalculation")))
        return;
    effect(open ? QStringLiteral("panel-open") : QStringLiteral("panel-close"));
}

void CalculatorAudio::warmUp()
{
    const platform::Defaults &defaults = platform::Defaults::standard();
    if (!defaults.boolValue(QStringLiteral("keySound"))
        && !defaults.boolValue(QStringLiteral("speakCalculation")))
        return;
    // The player lasts only for this statement; the clip's bytes stay in the cache, where panel()
    // finds them.
    const auto bytes = clipData(QStringLiteral("panel-open"));
    if (PlayerPointer player = bytes && m_makePlayer ? m_makePlayer(*bytes) : nullptr)
        player->prepare();
}

// The cache, the chosen voice and the m_player pointer survive, so speak() can start afresh right
// afterwards.
void CalculatorAudio::stop()
{
    if (m_playback) {
        // The flag is set as well as the timer cancelled, so that a callback still holding the
        // task ends without playing anything.
        m_playback->cancelled = true;
        if (m_playback->wakeUp)
            clock().cancel(m_playback->wakeUp);
        m_playback.reset();
    }
    if (m_player)
        m_player->stop();
    for (const PlayerPointer &p : m_keyPlayers)
        p->stop();
    m_keyPlayers.clear();
    m_pending.clear();
}

void CalculatorAudio::speak(const QStringList &tokens, const QString &voice, bool interrupt)
{
    if (voice != m_gender || interrupt)
        stop();
    m_gender = voice;
    // After an interruption stop() has already emptied the queue. Either way it holds at most one
    // utterance once the new one is appended, and that one belongs to m_gender.
    if (!interrupt)
        m_pending.clear();
    m_pending.append(tokens);
    // A running task takes the new utterance when its sleep ends; a second task would talk over
    // the first.
    if (m_playback)
        return;
    startPlayback();
}

void CalculatorAudio::startPlayback()
{
    auto task = std::make_shared<PlaybackTask>();
    m_playback = task;
    // Like a task on the main thread, the loop begins after speak() has returned.
    task->wakeUp = clock().schedule(0, &m_context, [this, task] {
        // This timer has fired, so its id is cleared before stop() could try to cancel it.
        task->wakeUp = 0;
        runPlayback(task);
    });
}

void CalculatorAudio::runPlayback(const std::shared_ptr<PlaybackTask> &task)
{
    for (;;) {
        if (m_pending.isEmpty() || task->cancelled) {
            // A task cancelled before it ran must not clear the handle of a newer one.
            if (m_playback == task)
                m_playback.reset();
            return;
        }
        const QStringList tokens = m_pending.takeFirst();
        QList<QByteArray> clips;
        clips.reserve(tokens.size());
        // A token without a clip is left out of the utterance. If none has one, the list stays
        // empty, mergeWAV() returns nothing and the loop goes on to the next utterance.
        for (const QString &token : tokens) {
            if (auto bytes = clipData(m_gender + u'/' + token))
                clips.append(std::move(*bytes));
        }
        const auto merged = mergeWAV(clips);
        if (!merged)
            continue;
        PlayerPointer player = m_makePlayer ? m_makePlayer(*merged) : nullptr;
        if (!player)
            continue;
        m_player = player;
        player->prepare();
        player->play();
        // The task stays in m_playback during this sleep, even with an empty queue, so
        // hasPlayback() turns false only when the wake-up finds nothing more to say.
        task->wakeUp = clock().schedule(sleepMs(player->duration()), &m_context, [this, task] {
            task->wakeUp = 0;
            // A cancelled sleep ends the task without touching anything.
            if (task->cancelled)
                return;
            runPlayback(task);
        });
        return;
    }
}
