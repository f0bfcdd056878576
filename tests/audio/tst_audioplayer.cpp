// SPDX-License-Identifier: GPL-3.0-or-later
#include "AudioPlayer.h"
#include "WavFixtures.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>

using namespace wavfixtures;

// Runs with PULSE_SERVER pointing at nothing: the real player must stay silent and harmless.
class TestAudioPlayer : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void accepts_data();
    void accepts();
    void rejects_data();
    void rejects();
    void noServerIsSilent();
};

// Duration is data bytes over rate × channels × bytes per sample: 48000 / (24000 × 1 × 2) = 1.0,
// and for the stereo row 88200 / (44100 × 2 × 2) = 0.5.
void TestAudioPlayer::accepts_data()
{
    QTest::addColumn<QByteArray>("wav");
    QTest::addColumn<double>("duration");

    QTest::newRow("canonical, one second") << canonical(QByteArray(48000, 1)) << 1.0;
    // An empty data chunk is valid and lasts no time; a missing one is rejected below.
    QTest::newRow("empty data") << canonical({}) << 0.0;
    QTest::newRow("stereo 44.1 kHz")
        << riff(fmtChunk(2, 44100, 16) + chunk("data", QByteArray(88200, 1))) << 0.5;
    // The parser has to step over a chunk it does not need; 2000 / 8000 then gives 0.25.
    QTest::newRow("8-bit, LIST before data")
        << riff(fmtChunk(1, 8000, 8) + chunk("LIST", "abc") + chunk("data", QByteArray(2000, 1)))
        << 0.25;
    // The header claims about 4 GB but 24000 bytes follow, so the length comes from what is there.
    QTest::newRow("data size beyond the end is clamped")
        << riff(fmtChunk() + "data" + u32(0xFFFFFFFFu) + QByteArray(24000, 1)) << 0.5;
}

void TestAudioPlayer::accepts()
{
    QFETCH(QByteArray, wav);
    QFETCH(double, duration);
    const auto player = platform::AudioPlayer::fromData(wav);
    QVERIFY(player);
    QCOMPARE(player->duration(), duration);
    QVERIFY(!player->isPlaying());
}

void TestAudioPlayer::rejects_data()
{
    QTest::addColumn<QByteArray>("wav");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("text") << QByteArray("hello, this is not a sound at all, truly not");
    QTest::newRow("no fmt") << riff(chunk("data", QByteArray(100, 1)));
    QTest::newRow("no data") << riff(fmtChunk());
    // 300 bytes are 100 whole 24-bit samples, so the depth is the reason for the refusal, not a
    // broken length.
    QTest::newRow("24-bit") << riff(fmtChunk(1, 24000, 24) + chunk("data", QByteArray(300, 1)));
    QTest::newRow("no channels") << riff(fmtChunk(0, 24000, 16) + chunk("data", QByteArray(8, 1)));
}

void TestAudioPlayer::rejects()
{
    QFETCH(QByteArray, wav);
    QVERIFY(!platform::AudioPlayer::fromData(wav));
}

// The message rules come first because they apply to later output. ignoreMessage also fails the
// test if the expected warning does not arrive.
void TestAudioPlayer::noServerIsSilent()
{
    // Said once, in words a user understands; not Qt Multimedia's library call.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("pa_context")));
    QTest::ignoreMessage(QtWarningMsg,
        QRegularExpression(QStringLiteral("^tst_audioplayer: no sound server answers .* silent$")));
    QElapsedTimer timer;
    // Covers creation, both plays, destruction and the events after it.
    timer.start();
    {
        auto player = platform::AudioPlayer::fromData(canonical(QByteArray(48000, 1)));
        QVERIFY(player);
        player->prepare();
        player->play();
        QVERIFY(!player->isPlaying());
        player->stop();
        // A second attempt after stop must be as quiet as the first.
        player->play();
        QCoreApplication::processEvents();
        QVERIFY(!player->isPlaying());
        // Dropped while "playing": nothing may linger or crash.
    }
    // Runs events once more with the player gone, so work it left behind would show here.
    QCoreApplication::processEvents();
    QVERIFY2(timer.elapsed() < 3000, "a missing sound server must not stall the caller");
}

QTEST_GUILESS_MAIN(TestAudioPlayer)
#include "tst_audioplayer.moc"
