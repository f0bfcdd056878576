// SPDX-License-Identifier: GPL-3.0-or-later
#include "AudioPlayerOutput.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMediaDevices>
#include <QTimer>

#include <cmath>
#include <utility>

namespace platform {

namespace {

// QAudioSink goes idle once the sound server has taken the last bytes, and stopping it throws
// away whatever the server still holds, so a short click could be lost whole. Every sound is
// therefore followed by silence longer than the server's latency, and the sink is stopped a
// little after it went idle: by then the sound itself has been heard in full.
constexpr int silentTailMs = 500;
constexpr int stopAfterIdleMs = 100;
// The latency asked of the server, which starts to play once it holds about that much: a sound
// with its tail is longer and is handed over whole, so it plays as soon as it arrives.
constexpr int targetLatencyMs = 100;
// How long after play() the sound is still heard: its length plus the usual output latency.
constexpr int audibleLatencyMs = 150;

QtMessageHandler previousHandler = nullptr;

void withoutPulseAudioNoise(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (!text.startsWith(QLatin1String("PulseAudioService:")))
        previousHandler(type, context, text);
}

/// The default output; null without a sound server. Qt Multimedia's own complaint then names
/// a library call, so the user is told once, in plain words, what it means instead.
QAudioDevice defaultOutput()
{
    static bool told = false;
    previousHandler = qInstallMessageHandler(withoutPulseAudioNoise);
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    qInstallMessageHandler(previousHandler);
    if (device.isNull() && !std::exchange(told, true))
        qWarning("%s: no sound server answers (PulseAudio, or PipeWire with pipewire-pulse); key "
                 "sounds and speech stay silent",
            qPrintable(QCoreApplication::applicationName()));
    return device;
}

QAudioFormat audioFormat(const PcmImage &image)
{
    QAudioFormat format;
    format.setChannelCount(image.channels);
    format.setSampleRate(image.sampleRate);
    switch (image.format) {
    case PcmImage::Format::UInt8:
        format.setSampleFormat(QAudioFormat::UInt8);
        break;
    case PcmImage::Format::Int16:
        format.setSampleFormat(QAudioFormat::Int16);
        break;
    case PcmImage::Format::Int32:
        format.setSampleFormat(QAudioFormat::Int32);
        break;
    case PcmImage::Format::Float:
        format.setSampleFormat(QAudioFormat::Float);
        break;
    }
    return format;
}

/// One start of a sound: the sink and the bytes it is given. Outlives its player when that
/// goes away while the sound is still running.
class Output : public QObject
{
public:
    Output(const QAudioDevice &device, const QAudioFormat &format, const QByteArray &pcm,
        int durationMs)
        : m_sink(new QAudioSink(device, format, this))
        , m_samples(pcm)
        , m_durationMs(durationMs)
    {
        // Silence of unsigned 8-bit samples is their middle value.
        const char silence = format.sampleFormat() == QAudioFormat::UInt8 ? char(0x80) : char(0);
        m_samples.append(format.bytesForDuration(qint64(silentTailMs) * 1000), silence);
        m_sink->setBufferSize(format.bytesForDuration(qint64(targetLatencyMs) * 1000));
        m_end.setSingleShot(true);
        connect(&m_end, &QTimer::timeout, this, [this] { m_sink->stop(); });
        connect(m_sink, &QAudioSink::stateChanged, this, [this](QAudio::State state) {
            if (state == QAudio::ActiveState) {
                m_end.stop();
            } else if (state == QAudio::IdleState) {
                // The sink is idle from its start until it is given the bytes.
                if (m_fed)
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
        m_sink->disconnect(this);
        delete m_sink;
    }

    bool start()
    {
        m_playing = true;
        m_started.start();
        // Written here rather than pulled: the sink pulls on a 20 ms timer of this thread, so
        // the sound would wait for that and for whatever the interface draws meanwhile.
        QIODevice *input = m_sink->start();
        if (!input || m_sink->error() != QAudio::NoError
            || input->write(m_samples) != m_samples.size()) {
            m_playing = false;
            return false;
        }
        m_fed = true;
        return true;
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
        // A quit cuts it short: the sink must go while the application object is there, and
        // what is deleted later at the end of its event loop still is.
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] {
            m_sink->stop();
            deleteLater();
        });
        // Should the sink never report the end, do not keep it forever.
        QTimer::singleShot(safetyMs, this, [this] {
            m_sink->stop();
            deleteLater();
        });
    }

private:
    QAudioSink *m_sink;
    QByteArray m_samples;
    QTimer m_end;
    QElapsedTimer m_started;
    int m_durationMs;
    bool m_playing = false;
    bool m_fed = false;
    bool m_orphaned = false;
};

class QtAudioPlayer final : public AudioPlayer
{
public:
    explicit QtAudioPlayer(PcmImage image)
        : m_format(audioFormat(image))
        , m_duration(image.duration())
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
        const QAudioDevice device = defaultOutput();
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

} // namespace platform

extern "C" Q_DECL_EXPORT platform::AudioPlayer *beadgrid_audio_output_player(
    platform::PcmImage *image)
{
    return new platform::QtAudioPlayer(std::move(*image));
}
