// SPDX-License-Identifier: GPL-3.0-or-later
#include "FakeAudioPlayer.h"

#include <QtEndian>

FakeAudioPlayer::FakeAudioPlayer(const QByteArray &wav, double duration)
    : m_wav(wav)
    , m_duration(duration)
{
    // A negative duration asks for one computed from the image: bytes 40 to 43 of a 44-byte WAV
    // header hold the data size, and 24000 samples of 2 bytes make 48000 bytes a second. So 96000
    // data bytes last 2.0 seconds, and an image shorter than the header lasts 0.
    if (m_duration < 0) {
        const quint32 dataBytes
            = wav.size() >= 44 ? qFromLittleEndian<quint32>(wav.constData() + 40) : 0;
        m_duration = dataBytes / 48000.0;
    }
}

void FakeAudioPlayer::play()
{
    ++m_playCount;
    m_playing = true;
}

void FakeAudioPlayer::stop()
{
    ++m_stopCount;
    m_playing = false;
}

platform::AudioPlayerFactory FakeAudioPlayerFactory::factory()
{
    // The function captures this, so the factory must outlive it.
    return [this](const QByteArray &wav) -> std::shared_ptr<platform::AudioPlayer> {
        if (rejectAll)
            return nullptr;
        auto player = std::make_shared<FakeAudioPlayer>(wav, duration);
        players.append(player);
        return player;
    };
}

int FakeAudioPlayerFactory::playingCount() const
{
    int n = 0;
    for (const auto &p : players)
        n += p->isPlaying() ? 1 : 0;
    return n;
}
