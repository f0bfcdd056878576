// SPDX-License-Identifier: GPL-3.0-or-later
#include "CalculatorAudio.h"
#include "TestProcesses.h"
#include "TestSoundServer.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

namespace {

constexpr int rate = 24000;

} // namespace

// A real sound server with a null sink: what the app plays must reach the sink's monitor.
class TestE2ESpeech : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void spokenResultReachesTheSink();
    void clicksReachTheSink();

private:
    struct Recording
    {
        int peak = 0;
        int loudMs = 0; // 10 ms windows with a peak above 1000
        int recordedMs = 0;
    };
    /// Records about recordMs of the sink's monitor, fn playing at its start.
    Recording record(int recordMs, const std::function<void()> &fn);

    QTemporaryDir m_dir;
    TestSoundServer m_server;
};

void TestE2ESpeech::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QString why;
    if (!m_server.start(m_dir.path(), rate, &why)) {
        m_server.stop();
        QSKIP(qPrintable("no sound server could be started here: " + why));
    }
    qputenv("PULSE_SERVER", QFile::encodeName(m_server.address()));
}

void TestE2ESpeech::cleanupTestCase()
{
    m_server.stop();
    qunsetenv("PULSE_SERVER");
}

TestE2ESpeech::Recording TestE2ESpeech::record(int recordMs, const std::function<void()> &fn)
{
    QProcess parec;
    dieWithTest(parec);
    parec.start(QStandardPaths::findExecutable("parec"),
        { "--device=" + TestSoundServer::monitor(), "--format=s16le", "--channels=1",
            "--rate=" + QString::number(rate), "--latency-msec=20", "--raw" });
    if (!parec.waitForStarted(3000))
        return {};
    // What plays before the recording stream is connected is not heard.
    if (!QTest::qWaitFor([this] { return m_server.recordingStreams() > 0; }, 10000))
        return {};
    fn();
    // The monitor delivers only while the sink plays, so wait for enough samples.
    QByteArray pcm;
    QElapsedTimer waited;
    waited.start();
    while (
        pcm.size() < qsizetype(rate) * recordMs / 1000 * 2 && waited.elapsed() < recordMs + 5000) {
        QTest::qWait(50);
        pcm += parec.readAllStandardOutput();
    }
    stopProcess(parec);

    Recording r;
    const qsizetype samples = pcm.size() / 2;
    constexpr qsizetype window = rate / 100;
    for (qsizetype from = 0; from < samples; from += window) {
        int peak = 0;
        for (qsizetype i = from; i < std::min(samples, from + window); ++i)
            peak
                = std::max(peak, std::abs(int(qFromLittleEndian<qint16>(pcm.constData() + 2 * i))));
        r.peak = std::max(r.peak, peak);
        if (peak > 1000)
            r.loudMs += 10;
    }
    r.recordedMs = int(samples * 1000 / rate);
    return r;
}

void TestE2ESpeech::spokenResultReachesTheSink()
{
    CalculatorAudio audio;
    // "= 12.5" as the session announces it.
    const QStringList tokens = QStringList { "equals" } + CalculatorAudio::numberTokens("12.5");
    const Recording r = record(2500, [&] { audio.speak(tokens, "female", true); });
    QVERIFY(audio.player());
    const int spokenMs = int(audio.player()->duration() * 1000);
    QVERIFY2(spokenMs > 1000, qPrintable(QString("utterance of %1 ms").arg(spokenMs)));
    // Sound, and most of the utterance: its end must not be cut off.
    QVERIFY2(r.peak > 3000 && r.loudMs > spokenMs * 6 / 10,
        qPrintable(QString("peak %1, %2 ms loud of %3 ms spoken, %4 ms recorded")
                       .arg(r.peak)
                       .arg(r.loudMs)
                       .arg(spokenMs)
                       .arg(r.recordedMs)));
    QTRY_VERIFY_WITH_TIMEOUT(!audio.hasPlayback(), 5000);
}

void TestE2ESpeech::clicksReachTheSink()
{
    CalculatorAudio audio;
    const Recording r = record(1000, [&] {
        for (int i = 0; i < 5; ++i) {
            audio.click();
            QTest::qWait(150);
        }
    });
    QVERIFY(audio.keyPlayers().size() <= 4);
    // Each click is heard whole, even the short ones that the server takes in one go.
    QVERIFY2(r.peak > 3000 && r.loudMs >= 5 * 20,
        qPrintable(QString("peak %1, %2 ms loud of %3 ms recorded after five clicks")
                       .arg(r.peak)
                       .arg(r.loudMs)
                       .arg(r.recordedMs)));
    QTRY_VERIFY_WITH_TIMEOUT(
        audio.keyPlayers().empty() || !audio.keyPlayers().back()->isPlaying(), 3000);
}

QTEST_GUILESS_MAIN(TestE2ESpeech)
#include "tst_e2e_speech.moc"
