#include "AudioPlayer.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMediaDevices>
#include <QTimer>
#include <QtEndian>

#include <cmath>
#include <optional>

namespace platform {

namespace {

// QAudioSink goes idle once the sound server has taken the last bytes, and stopping it throws
// away whatever the server still holds, so a short click could be lost whole. Every sound is
// therefore followed by silence longer than the server's latency, and the sink is stopped a
// little after it went idle: by then the sound itself has been heard in full.
constexpr int silentTailMs = 500;
constexpr int stopAfterIdleMs = 100;
// How long after play() the sound is still heard: its length plus the usual output latency.
constexpr int audibleLatencyMs = 150;

struct WavImage
{
    QAudioFormat format;
    QByteArray samples;
};

quint16 u16(const QByteArray &b, qsizetype at)
{
    return qFromLittleEndian<quint16>(b.constData() + at);
}

quint32 u32(const QByteArray &b, qsizetype at)
{
    return qFromLittleEndian<quint32>(b.constData() + at);
}

std::optional<WavImage> parseWav(const QByteArray &bytes)
{
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE")
        return std::nullopt;
    std::optional<QAudioFormat> format;
    std::optional<QByteArray> samples;
    qint64 p = 12;
    const qint64 length = bytes.size();
    while (p + 8 <= length && !(format && samples)) {
        const QByteArray id = bytes.mid(p, 4);
        const qint64 declared = u32(bytes, p + 4);
        const qint64 size = std::min(declared, length - p - 8);
        if (id == "fmt " && !format) {
            if (size < 16)
                return std::nullopt;
            quint16 tag = u16(bytes, p + 8);
            const int channels = u16(bytes, p + 10);
            const int rate = int(u32(bytes, p + 12));
            const int bits = u16(bytes, p + 22);
            if (tag == 0xFFFE && size >= 26) // extensible: the sub-format names the coding
                tag = u16(bytes, p + 32);
            QAudioFormat f;
            f.setChannelCount(channels);
            f.setSampleRate(rate);
            if (tag == 1 && bits == 8)
                f.setSampleFormat(QAudioFormat::UInt8);
            else if (tag == 1 && bits == 16)
                f.setSampleFormat(QAudioFormat::Int16);
            else if (tag == 1 && bits == 32)
                f.setSampleFormat(QAudioFormat::Int32);
            else if (tag == 3 && bits == 32)
                f.setSampleFormat(QAudioFormat::Float);
            else
                return std::nullopt;
            if (channels < 1 || channels > 8 || rate < 1000 || rate > 384000)
                return std::nullopt;
            format = f;
        } else if (id == "data" && !samples) {
            samples = bytes.mid(p + 8, size);
        }
        p += 8 + declared + (declared & 1);
    }
    if (!format || !samples)
        return std::nullopt;
    const int frame = format->bytesPerFrame();
    samples->truncate(samples->size() - samples->size() % frame);
    return WavImage { *format, *samples };
}

/// One start of a sound: the sink and the bytes it pulls. Outlives its player when that
/// goes away while the sound is still running.
class Output : public QObject
{
public:
    Output(const QAudioDevice &device, const QAudioFormat &format, const QByteArray &pcm,
        int durationMs)
        : m_sink(new QAudioSink(device, format, this))
        , m_buffer(this)
        , m_durationMs(durationMs)
    {
        m_buffer.setData(pcm);
        m_end.setSingleShot(true);
        connect(&m_end, &QTimer::timeout, this, [this] { m_sink->stop(); });
        connect(m_sink, &QAudioSink::stateChanged, this, [this](QAudio::State state) {
            if (state == QAudio::IdleState) {
                m_end.start(stopAfterIdleMs);
            } else if (state == QAudio::StoppedState) {
                m_playing = false;
                if (m_orphaned)
                    deleteLater();
            }
        });
    }

    ~Output() override
    {
        // The sink goes first: it reads from the buffer.
        m_sink->disconnect(this);
        delete m_sink;
    }

    bool start()
    {
        m_buffer.open(QIODevice::ReadOnly);
        m_playing = true;
        m_started.start();
        m_sink->start(&m_buffer);
        if (m_sink->error() != QAudio::NoError || m_sink->state() == QAudio::StoppedState)
            m_playing = false;
        return m_playing;
    }

    void stop()
    {
        m_playing = false;
        m_sink->stop();
    }

    /// Still heard: running, and not yet past the sound's end.
    bool isPlaying() const
    {
        return m_playing && m_started.elapsed() < m_durationMs + audibleLatencyMs;
    }
    bool hasStarted() const { return m_started.isValid(); }

    /// Lets the sound run out on its own, then deletes this object.
    void orphan(int safetyMs)
    {
        m_orphaned = true;
        if (!m_playing) {
            deleteLater();
            return;
        }
        // Should the sink never report the end, do not keep it forever.
        QTimer::singleShot(safetyMs, this, [this] {
            m_sink->stop();
            deleteLater();
        });
    }

private:
    QAudioSink *m_sink;
    QBuffer m_buffer;
    QTimer m_end;
    QElapsedTimer m_started;
    int m_durationMs;
    bool m_playing = false;
    bool m_orphaned = false;
};

class QtAudioPlayer final : public AudioPlayer
{
public:
    explicit QtAudioPlayer(WavImage image)
        : m_format(image.format)
        , m_duration(double(image.samples.size()) / m_format.bytesForDuration(1000000))
        , m_pcm(std::move(image.samples))
    { }

    ~QtAudioPlayer() override
    {
        if (m_output)
            m_output.release()->orphan(durationMs() + silentTailMs + 2000);
    }

    void prepare() override
    {
        if (m_output)
            return;
        // Without a sound server there is no default device: the sound is skipped.
        if (!QCoreApplication::instance())
            return;
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        if (device.isNull())
            return;
        m_output = std::make_unique<Output>(device, m_format, m_pcm, durationMs());
    }

    void play() override
    {
        if (m_output && m_output->hasStarted())
            m_output.reset(); // a replay starts from the beginning
        prepare();
        if (m_output && !m_output->start())
            m_output.reset();
    }

    void stop() override
    {
        if (m_output) {
            m_output->stop();
            m_output.reset();
        }
    }

    bool isPlaying() const override { return m_output && m_output->isPlaying(); }
    double duration() const override { return m_duration; }

private:
    int durationMs() const { return int(std::ceil(m_duration * 1000)); }

    QAudioFormat m_format;
    double m_duration;
    QByteArray m_pcm;
    std::unique_ptr<Output> m_output;
};

} // namespace

std::unique_ptr<AudioPlayer> AudioPlayer::fromData(const QByteArray &wav)
{
    auto image = parseWav(wav);
    if (!image)
        return nullptr;
    return std::make_unique<QtAudioPlayer>(std::move(*image));
}

AudioPlayerFactory systemAudioPlayerFactory()
{
    return [](const QByteArray &wav) -> std::shared_ptr<AudioPlayer> {
        return AudioPlayer::fromData(wav);
    };
}

} // namespace platform
