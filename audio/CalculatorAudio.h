// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "AudioPlayer.h"
#include "Clock.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

/// Key clicks, panel sounds and spoken keys and results, made of the WAV clips under the
/// resource directory's Audio/. Lives on the main thread; every failure is silent.
class CalculatorAudio
{
public:
    using PlayerPointer = std::shared_ptr<platform::AudioPlayer>;

    /// Real players and the process clock (platform::Clock::system(), looked up at use).
    CalculatorAudio();
    /// For tests: players come from makePlayer, delays run on clock.
    CalculatorAudio(platform::AudioPlayerFactory makePlayer, platform::Clock &clock);
    ~CalculatorAudio();

    CalculatorAudio(const CalculatorAudio &) = delete;
    CalculatorAudio &operator=(const CalculatorAudio &) = delete;

    /// Plays "key-standard", whatever the settings say.
    void click();
    /// Plays "panel-open" or "panel-close" when "keySound" or "speakCalculation" is on.
    void panel(bool open);
    /// Loads the sound output and the panel clip ahead of the first sound, which would
    /// otherwise wait for them; nothing when neither key sounds nor speech is on.
    void warmUp();
    /// Silences every sound and forgets the queued speech.
    void stop();
    /// Queues one utterance of clip tokens of voice (a folder under Audio/). Without
    /// interrupt, a waiting utterance is replaced and the one sounding finishes first; with
    /// interrupt, or with another voice, everything is cut off. Returns at once.
    void speak(const QStringList &tokens, const QString &voice, bool interrupt = false);

    /// Speech tokens of a display text: "12.5" gives ten, d2, dot, d5; "错误" gives error.
    static QStringList numberTokens(const QString &text);
    /// Joins the data chunks of RIFF WAVE clips behind one 44-byte header of 16-bit mono
    /// 24 kHz PCM; nothing when the list is empty or any clip is malformed.
    static std::optional<QByteArray> mergeWAV(const QList<QByteArray> &clips);

    // Inspection, for tests and diagnostics.
    bool hasPlayback() const { return m_playback != nullptr; }
    const PlayerPointer &player() const { return m_player; }
    const std::vector<PlayerPointer> &keyPlayers() const { return m_keyPlayers; }
    const QList<QStringList> &pending() const { return m_pending; }
    const QString &gender() const { return m_gender; }
    bool isCached(const QString &clipName) const { return m_cache.contains(clipName); }

private:
    struct PlaybackTask;

    std::optional<QByteArray> clipData(const QString &name);
    void effect(const QString &name);
    void startPlayback();
    void runPlayback(const std::shared_ptr<PlaybackTask> &task);
    platform::Clock &clock() const;

    std::shared_ptr<PlaybackTask> m_playback;
    PlayerPointer m_player;
    std::vector<PlayerPointer> m_keyPlayers;
    QList<QStringList> m_pending;
    QHash<QString, QByteArray> m_cache;
    QString m_gender = QStringLiteral("female");

    platform::AudioPlayerFactory m_makePlayer;
    platform::Clock *m_clock = nullptr;
    QObject m_context; // ends scheduled work when this object goes
};
