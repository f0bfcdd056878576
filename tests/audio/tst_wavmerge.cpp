// SPDX-License-Identifier: GPL-3.0-or-later
#include "CalculatorAudio.h"
#include "WavFixtures.h"

#include <QTest>

using namespace wavfixtures;

// Checks how CalculatorAudio::mergeWAV joins WAV clips held in memory into one image, or refuses
// them. The clips are built from small chunk helpers, so a row can bend one detail of the layout
// and keep the rest valid. Two data tables feed the accepting and the refusing test by column
// name, and a last test compares a whole output byte for byte.
class TestWavMerge : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void merges_data();
    void merges();
    void fails_data();
    void fails();
    void writesCanonicalHeader();
};

void TestWavMerge::merges_data()
{
    QTest::addColumn<QList<QByteArray>>("clips");
    QTest::addColumn<QByteArray>("samples");

    // The lengths differ, so taking the wrong chunk or clip already shows in the size of the
    // result.
    const QByteArray a = pattern(1000, 1);
    const QByteArray b = pattern(2000, 2);
    QTest::newRow("one empty canonical clip")
        << QList<QByteArray> { canonical({}) } << QByteArray();
    QTest::newRow("two clips in order")
        << QList<QByteArray> { canonical(a), canonical(b) } << a + b;
    QTest::newRow("odd LIST chunk skipped with its pad byte")
        << QList<QByteArray> { riff(fmtChunk() + chunk("LIST", "abc") + chunk("data", a)) } << a;
    QTest::newRow("data before fmt")
        << QList<QByteArray> { riff(chunk("data", a) + fmtChunk()) } << a;
    QTest::newRow("only the first data chunk")
        << QList<QByteArray> { riff(fmtChunk() + chunk("data", a) + chunk("data", b)) } << a;
    // The 3 and 5 bytes must join to 8: a pad byte carried over from the first clip would shift
    // the second.
    QTest::newRow("odd data, no pad added") << QList<QByteArray> { canonical(pattern(3, 3)),
        canonical(pattern(5, 4)) } << pattern(3, 3) + pattern(5, 4);
    QTest::newRow("DATA in capitals is not data")
        << QList<QByteArray> { riff(fmtChunk() + chunk("DATA", b) + chunk("data", a)) } << a;
    // The RIFF size is 0 here as well, so a clip is still read when that field doesn't match its
    // length.
    QTest::newRow("form type is not checked")
        << QList<QByteArray> { "RIFF" + u32(0) + "AVI " + fmtChunk() + chunk("data", a) } << a;
    QTest::newRow("non-ASCII chunk id skipped") << QList<QByteArray> {
        riff(fmtChunk() + chunk("\xff\xfe\x80\x81", "xy") + chunk("data", a))
    } << a;
    QTest::newRow("format of the clips is not converted")
        << QList<QByteArray> { riff(fmtChunk(2, 44100, 16) + chunk("data", b)) } << b;
}

void TestWavMerge::merges()
{
    QFETCH(QList<QByteArray>, clips);
    QFETCH(QByteArray, samples);

    const auto merged = CalculatorAudio::mergeWAV(clips);
    QVERIFY(merged);
    // For clips of 1000 and 2000 bytes: 3044 in all, 3036 at offset 4 (all but the first 8 bytes)
    // and 3000 at offset 40.
    QCOMPARE(merged->size(), 44 + samples.size());
    QCOMPARE(qFromLittleEndian<quint32>(merged->constData() + 4), quint32(samples.size() + 36));
    QCOMPARE(qFromLittleEndian<quint32>(merged->constData() + 40), quint32(samples.size()));
    QCOMPARE(merged->mid(44), samples);
}

void TestWavMerge::fails_data()
{
    QTest::addColumn<QList<QByteArray>>("clips");

    const QByteArray good = canonical(pattern(100, 5));
    QByteArray notRiff = canonical({});
    notRiff.replace(0, 4, "RIFX");
    QByteArray nonAscii = canonical({});
    // 0xD2 is "R" with the high bit set, so a comparison that drops that bit would wrongly accept
    // it.
    nonAscii.replace(0, 4, "\xd2\x49\x46\x46");
    // A structurally complete image that is shorter than a canonical header.
    const QByteArray tiny = "RIFF" + u32(12) + "WAVE" + chunk("data", "abcd");
    QByteArray overlong = riff(fmtChunk() + chunk("data", pattern(100, 6)));
    // Offset 40 holds the data size: it claims 101 bytes where 100 follow.
    overlong.replace(40, 4, u32(101));

    QTest::newRow("no clips") << QList<QByteArray> {};
    // One bad clip fails the whole merge; it is not left out.
    QTest::newRow("44 bytes, not RIFF, among valid ones")
        << QList<QByteArray> { good, notRiff, good };
    QTest::newRow("identifier not ASCII") << QList<QByteArray> { nonAscii };
    QTest::newRow("shorter than 44 bytes") << QList<QByteArray> { tiny };
    QTest::newRow("empty clip") << QList<QByteArray> { good, QByteArray() };
    QTest::newRow("data longer than the clip") << QList<QByteArray> { good, overlong };
    QTest::newRow("no data chunk")
        << QList<QByteArray> { riff(fmtChunk() + chunk("LIST", pattern(20, 7))) };
    QTest::newRow("chunk header cut off")
        << QList<QByteArray> { riff(fmtChunk() + chunk("LIST", pattern(20, 7)) + "dat") };
    // Skipping "abc" and its expected pad swallows the "d" of "data", so the next id read starts
    // with "ata".
    QTest::newRow("odd chunk without its pad hides data") << QList<QByteArray> { riff(
        fmtChunk() + chunk("LIST", "abc", false) + chunk("data", "zz")) };
    // The payload starts at 44; in 32 bits, 44 + 0xFFFFFFF0 wraps to 28, back inside the clip.
    QTest::newRow("chunk size near 4 GiB")
        << QList<QByteArray> { riff(fmtChunk() + "LIST" + u32(0xFFFFFFF0u) + pattern(40, 8)) };
}

void TestWavMerge::fails()
{
    QFETCH(QList<QByteArray>, clips);
    QVERIFY(!CalculatorAudio::mergeWAV(clips));
}

void TestWavMerge::writesCanonicalHeader()
{
    // Whatever the clips claim, the header is 16-bit mono 24 kHz integer PCM.
    const auto merged
        = CalculatorAudio::mergeWAV({ riff(fmtChunk(2, 44100, 8) + chunk("data", "abcd")) });
    QVERIFY(merged);
    // 40 is 36 plus the 4 sample bytes, and 48000 is 24000 frames of 2 bytes.
    const QByteArray expected = QByteArray("RIFF") + u32(40) + "WAVEfmt " + u32(16) + u16(1)
        + u16(1) + u32(24000) + u32(48000) + u16(2) + u16(16) + "data" + u32(4) + "abcd";
    QCOMPARE(*merged, expected);
}

QTEST_GUILESS_MAIN(TestWavMerge)
#include "tst_wavmerge.moc"
