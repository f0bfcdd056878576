// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "AudioPlayer.h"

#include <QByteArray>
#include <QList>

#include <memory>

/// A player that makes no sound and records what it was asked to do. It plays from play()
/// until stop() or finish(); a test decides when a sound is over.
class FakeAudioPlayer final : public platform::AudioPlayer
{
public:
    /// duration < 0: taken from the data size of a 16-bit mono 24 kHz image.
    explicit FakeAudioPlayer(const QByteArray &wav, double duration = -1);

    void prepare() override { ++m_prepareCount; }
    void play() override;
    void stop() override;
    bool isPlaying() const override { return m_playing; }
    double duration() const override { return m_duration; }

    /// The sound has run out by itself.
    void finish() { m_playing = false; }

    const QByteArray &wav() const { return m_wav; }
    int prepareCount() const { return m_prepareCount; }
    int playCount() const { return m_playCount; }
    int stopCount() const { return m_stopCount; }

private:
    QByteArray m_wav;
    double m_duration;
    bool m_playing = false;
    int m_prepareCount = 0;
    int m_playCount = 0;
    int m_stopCount = 0;
};

/// Makes FakeAudioPlayers and keeps every one it made, oldest first.
class FakeAudioPlayerFactory
{
public:
    platform::AudioPlayerFactory factory();

    QList<std::shared_ptr<FakeAudioPlayer>> players;
    /// While true, every creation fails as for bytes a player rejects.
    bool rejectAll = false;
    /// When >= 0, the duration of every new player in seconds.
    double duration = -1;

    /// Players that are still playing.
    int playingCount() const;
};
