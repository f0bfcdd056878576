// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

#include <functional>
#include <memory>

namespace platform {

/// One sound, played from a WAV image held in memory. Without an audio device or sound
/// server a player still exists and reports its duration, but play() is silent and
/// isPlaying() stays false: a missing device is never an error.
class AudioPlayer
{
public:
    virtual ~AudioPlayer() = default;

    /// Gets ready to start without delay; optional before play().
    virtual void prepare() = 0;
    virtual void play() = 0;
    /// Silences the sound at once. Destroying a player that was not stopped lets its
    /// sound finish.
    virtual void stop() = 0;
    /// True from play() until the last sample has sounded or stop() was called.
    virtual bool isPlaying() const = 0;
    /// Length of the sound in seconds.
    virtual double duration() const = 0;

    /// The Qt Multimedia player for a RIFF WAVE image of integer or float PCM; nothing when
    /// the bytes are not such an image. Qt Multimedia lives in a module loaded with the first
    /// player; should it be missing, the player is silent, as without a device.
    static std::unique_ptr<AudioPlayer> fromData(const QByteArray &wav);
};

/// Makes a player from WAV bytes; nothing when the bytes cannot be played.
using AudioPlayerFactory = std::function<std::shared_ptr<AudioPlayer>(const QByteArray &wav)>;

/// The factory of real players, AudioPlayer::fromData().
AudioPlayerFactory systemAudioPlayerFactory();

/// Ends the process with status, for a program that has saved and closed everything it owns.
/// Qt Multimedia 6.4's PulseAudio engine is a global static whose destructor, run among the
/// exit handlers, races the engine's own mainloop thread still dispatching the server's reply
/// for a stream just closed, and crashes now and then (about one quit in fifty under load):
/// once a player was made on that Qt, the exit handlers are skipped.
[[noreturn]] void exitAfterSounds(int status);

} // namespace platform
