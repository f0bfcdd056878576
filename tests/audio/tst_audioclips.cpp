// SPDX-License-Identifier: GPL-3.0-or-later
#include "CalculatorAudio.h"

#include <QDirIterator>
#include <QFile>
#include <QTest>
#include <QtEndian>

#include <cmath>

namespace {

const QString sourceDir = QStringLiteral(BEADGRID_AUDIO_SOURCE_DIR);

// The build passes the names as one comma-separated string; skipping empty parts keeps a stray
// comma from adding a nameless clip.
QStringList expectedClips()
{
    return QStringLiteral(BEADGRID_AUDIO_FILES).split(u',', Qt::SkipEmptyParts);
}

} // namespace

// Both tests use the list from the build: one holds it against the folder, the other opens each
// listed file and checks header, loudness and length.
class TestAudioClips : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void inventoryIsComplete();
    void clip_data();
    void clip();
};

void TestAudioClips::inventoryIsComplete()
{
    QStringList found;
    QDirIterator it(sourceDir + "/Audio", { "*" }, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next().mid(sourceDir.size() + 1);
    // QDirIterator promises no order, so both lists are sorted before the comparison.
    found.sort();
    QStringList expected = expectedClips();
    expected.sort();
    QCOMPARE(found, expected);
    // A clip dropped from the folder and the list together would still compare equal; the fixed
    // total catches that.
    QCOMPARE(expected.size(), 3 + 29);
}

void TestAudioClips::clip_data()
{
    QTest::addColumn<QString>("file");
    for (const QString &file : expectedClips())
        QTest::newRow(qPrintable(file)) << file;
}

void TestAudioClips::clip()
{
    QFETCH(QString, file);
    QFile f(sourceDir + u'/' + file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray wav = f.readAll();
    // Makes the fixed header offsets below readable and leaves at least one byte of sound.
    QVERIFY(wav.size() > 44);
    const char *b = wav.constData();
    const auto u16 = [b](int at) { return qFromLittleEndian<quint16>(b + at); };
    const auto u32 = [b](int at) { return qFromLittleEndian<quint32>(b + at); };

    QCOMPARE(wav.left(4), "RIFF");
    QCOMPARE(wav.mid(8, 8), "WAVEfmt ");
    // The RIFF size leaves out its own field and the tag before it, 8 bytes in all.
    QCOMPARE(u32(4), quint32(wav.size() - 8));
    QCOMPARE(u32(16), 16u);
    QCOMPARE(u16(20), 1); // integer PCM
    QCOMPARE(u16(22), 1); // mono
    QCOMPARE(u32(24), 24000u);
    QCOMPARE(u16(34), 16);
    QCOMPARE(wav.mid(36, 4), "data"); // a plain 44-byte header
    const quint32 n = u32(40);
    QCOMPARE(qsizetype(n), wav.size() - 44);
    // Whole 16-bit samples and at least one, so the division for the rms has a nonzero divisor.
    QVERIFY(n >= 2 && n % 2 == 0);

    const qsizetype samples = n / 2;
    const auto sample = [b](qsizetype i) { return qFromLittleEndian<qint16>(b + 44 + 2 * i); };
    double sum = 0;
    int peak = 0;
    for (qsizetype i = 0; i < samples; ++i) {
        sum += double(sample(i)) * sample(i);
        peak = std::max(peak, std::abs(int(sample(i))));
    }
    const double rms = std::sqrt(sum / samples);
    QVERIFY2(
        rms > 300 && peak > 3000, qPrintable(QStringLiteral("rms %1 peak %2").arg(rms).arg(peak)));

    // Trimmed: sound within the first and the last 30 ms, and short enough to join quickly.
    const qsizetype edge = 24000 * 30 / 1000;
    // Clamps the range, so a clip shorter than edge, 720 samples, is not read outside its data.
    const auto loudIn = [&](qsizetype from, qsizetype to) {
        for (qsizetype i = std::max<qsizetype>(0, from); i < std::min(to, samples); ++i) {
            if (std::abs(int(sample(i))) > 300)
                return true;
        }
        return false;
    };
    QVERIFY(loudIn(0, edge));
    QVERIFY(loudIn(samples - edge, samples));
    // 36000 samples, or 1.5 seconds at 24 kHz.
    QVERIFY(samples < 24000 * 3 / 2);

    QVERIFY(CalculatorAudio::mergeWAV({ wav }));
}

QTEST_GUILESS_MAIN(TestAudioClips)
#include "tst_audioclips.moc"
