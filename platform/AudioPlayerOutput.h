// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "AudioPlayer.h"

#include <QByteArray>

namespace platform {

/// The samples of a WAV image, in terms that need no Qt Multimedia: the players that sound
/// live in a module of their own, loaded with the first sound, so that a launch does not pay
/// for the audio libraries and the sound server's client.
struct PcmImage
{
    enum class Format { UInt8, Int16, Int32, Float };

    int channels = 1;
    int sampleRate = 0;
    Format format = Format::Int16;
    QByteArray samples;

    int bytesPerFrame() const
    {
        return channels * (format == Format::UInt8 ? 1 : format == Format::Int16 ? 2 : 4);
    }
    /// Length in seconds.
    double duration() const
    {
        const double bytesPerSecond = double(sampleRate) * bytesPerFrame();
        return bytesPerSecond > 0 ? double(samples.size()) / bytesPerSecond : 0.0;
    }
};

} // namespace platform

/// The entry point of the output module: a player that sounds image (whose samples it takes).
using BeadgridAudioOutputPlayer = platform::AudioPlayer *(*)(platform::PcmImage *image);
#define BEADGRID_AUDIO_OUTPUT_ENTRY "beadgrid_audio_output_player"
