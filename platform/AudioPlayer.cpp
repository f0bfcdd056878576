// SPDX-License-Identifier: GPL-3.0-or-later
#include "AudioPlayer.h"

#include "AudioPlayerOutput.h"
#include "Modules.h"

#include <QCoreApplication>
#include <QtEndian>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace platform {

namespace {

quint16 u16(const QByteArray &b, qsizetype at)
{
    return qFromLittleEndian<quint16>(b.constData() + at);
}

quint32 u32(const QByteArray &b, qsizetype at)
{
    return qFromLittleEndian<quint32>(b.constData() + at);
}

std::optional<PcmImage> parseWav(const QByteArray &bytes)
{
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE")
        return std::nullopt;
    std::optional<PcmImage> format;
    std::optional<QByteArray> samples;
    qint64 p = 12;
    const qint64 length = bytes.size();
    // Ends once both chunks are found or when fewer than the 8 bytes of a chunk header remain.
    // Other chunks are skipped.
    while (p + 8 <= length && !(format && samples)) {
        const QByteArray id = bytes.mid(p, 4);
        const qint64 declared = u32(bytes, p + 4);
        // A chunk that claims more than the file holds is cut to what is there: 1000 declared with
        // 300 left gives 300.
        const qint64 size = std::min(declared, length - p - 8);
        if (id == "fmt " && !format) {
            if (size < 16)
                return std::nullopt;
            quint16 tag = u16(bytes, p + 8);
            const int channels = u16(bytes, p + 10);
            const int rate = int(u32(bytes, p + 12));
            const int bits = u16(bytes, p + 22);
            // The sub-format starts 24 bytes into the chunk body, and reading its first two bytes
            // needs a size of at least 26.
            if (tag == 0xFFFE && size >= 26) // extensible: the sub-format names the coding
                tag = u16(bytes, p + 32);
            PcmImage f;
            f.channels = channels;
            f.sampleRate = rate;
            if (tag == 1 && bits == 8)
                f.format = PcmImage::Format::UInt8;
            else if (tag == 1 && bits == 16)
                f.format = PcmImage::Format::Int16;
            else if (tag == 1 && bits == 32)
                f.format = PcmImage::Format::Int32;
            else if (tag == 3 && bits == 32)
                f.format = PcmImage::Format::Float;
            else
                return std::nullopt;
            // At least one channel also keeps the frame size used as a divisor below from being
            // zero.
            if (channels < 1 || channels > 8 || rate < 1000 || rate > 384000)
                return std::nullopt;
            format = f;
        } else if (id == "data" && !samples) {
            samples = bytes.mid(p + 8, size);
        }
        // Chunk bodies are padded to an even length, so 5 declared bytes advance by 8 + 5 + 1 =
        // 14. The 64-bit position cannot overflow from a 32-bit size.
        p += 8 + declared + (declared & 1);
    }
    if (!format || !samples)
        return std::nullopt;
    const int frame = format->bytesPerFrame();
    // Drops an incomplete last frame: with 4-byte frames, 1003 bytes become 1000.
    samples->truncate(samples->size() - samples->size() % frame);
    format->samples = *samples;
    return format;
}

/// Where the output module cannot be loaded: the sound is skipped, as without a device.
class SilentPlayer final : public AudioPlayer
{
public:
    explicit SilentPlayer(double duration)
        : m_duration(duration)
    { }

    void prepare() override { }
    void play() override { }
    void stop() override { }
    bool isPlaying() const override { return false; }
    double duration() const override { return m_duration; }

private:
    double m_duration;
};

std::atomic_bool outputLoaded = false;

/// The module's entry point, loaded once, on the first sound; null when it cannot be loaded.
BeadgridAudioOutputPlayer outputEntry()
{
    // The static runs its initializer once, even with several threads calling. A failure is kept
    // too, so the warning appears once and loading is not retried.
    static const auto entry = [] {
        QString why;
        const auto found = reinterpret_cast<BeadgridAudioOutputPlayer>(moduleEntry(
            QStringLiteral(BEADGRID_AUDIO_OUTPUT_NAME),
            QStringLiteral(BEADGRID_AUDIO_OUTPUT_BUILD_PATH), BEADGRID_AUDIO_OUTPUT_ENTRY, &why));
        // The package only recommends Qt Multimedia, which the module needs: say why it is
        // silent.
        if (!found)
            qWarning("%s: key sounds and speech stay silent: the sound module cannot be loaded "
                     "(%s)",
                qPrintable(QCoreApplication::applicationName()), qPrintable(why));
        outputLoaded = found != nullptr;
        return found;
    }();
    return entry;
}

} // namespace

// Returns null only for data the parser rejects; a missing module still yields a player. The image
// is a local whose address the module gets for the duration of the call, and the player it returns
// is owned by the caller.
std::unique_ptr<AudioPlayer> AudioPlayer::fromData(const QByteArray &wav)
{
    auto image = parseWav(wav);
    if (!image)
        return nullptr;
    if (const BeadgridAudioOutputPlayer entry = outputEntry())
        return std::unique_ptr<AudioPlayer>(entry(&*image));
    return std::make_unique<SilentPlayer>(image->duration());
}

void exitAfterSounds(int status)
{
    // Checked against Qt Multimedia 6.4.2; a later Qt gets the ordinary exit.
    if (outputLoaded && QT_VERSION_MAJOR == 6 && QT_VERSION_MINOR == 4) {
        // _Exit() skips exit handlers and static destructors and need not flush streams, so
        // buffered output is written out first.
        std::fflush(nullptr);
        std::_Exit(status);
    }
    std::exit(status);
}

AudioPlayerFactory systemAudioPlayerFactory()
{
    return [](const QByteArray &wav) -> std::shared_ptr<AudioPlayer> {
        // The unique pointer converts to a shared one, and null stays null.
        return AudioPlayer::fromData(wav);
    };
}

} // namespace platform
