/*
 * Saves drawn images through platform::LaunchImage and checks what load() gives back for the same
 * path and key. One test follows size, device pixel ratio and pixels through the file, then saves
 * once more to the same path. The other saves a good image, spoils the file or the key in one way
 * per data row, and expects a null image except in the unspoilt row. A fresh temporary folder for
 * each row keeps the rows independent.
 */
#include "LaunchImage.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

namespace {

QImage sample(QSize size, qreal ratio)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0xf0, 0x99, 0x00));
    painter.drawRoundedRect(QRectF(QPointF(), QSizeF(size)).adjusted(1, 1, -1, -1), 8, 8);
    painter.end();
    // Set only after painting: a painter on an image with ratio 2 works in logical units, and a
    // rectangle made from the pixel size would run past the edges.
    image.setDevicePixelRatio(ratio);
    return image;
}

/// How a stored file is spoilt before it is read back.
enum class Spoil { None, OtherKey, LongerKey, Truncated, TrailingBytes, OtherMagic, Removed };

} // namespace

Q_DECLARE_METATYPE(Spoil)

class LaunchImageTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void roundTrip_data();
    void roundTrip();
    void refusesWhatItDidNotStore_data();
    void refusesWhatItDidNotStore();
};

void LaunchImageTest::roundTrip_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<qreal>("ratio");
    QTest::newRow("window") << QSize(320, 418) << qreal(1);
    QTest::newRow("window at 2x") << QSize(640, 836) << qreal(2);
    QTest::newRow("odd width") << QSize(33, 7) << qreal(1.25);
}

void LaunchImageTest::roundTrip()
{
    QFETCH(QSize, size);
    QFETCH(qreal, ratio);
    QTemporaryDir dir;
    // The folder is made as the image is stored.
    const QString path = dir.filePath(QStringLiteral("cache/beadgrid/launch-image"));
    const QImage image = sample(size, ratio);
    QVERIFY(platform::LaunchImage::save(path, "key", image));
    const QImage loaded = platform::LaunchImage::load(path, "key");
    QCOMPARE(loaded.size(), size);
    QCOMPARE(loaded.devicePixelRatio(), ratio);
    QCOMPARE(loaded, image);
    // A second image replaces the first.
    const QImage other = sample(size, ratio).mirrored();
    QVERIFY(platform::LaunchImage::save(path, "key", other));
    QCOMPARE(platform::LaunchImage::load(path, "key"), other);
}

void LaunchImageTest::refusesWhatItDidNotStore_data()
{
    QTest::addColumn<Spoil>("spoil");
    QTest::newRow("as stored") << Spoil::None;
    QTest::newRow("another key") << Spoil::OtherKey;
    QTest::newRow("a longer key") << Spoil::LongerKey;
    QTest::newRow("cut short") << Spoil::Truncated;
    QTest::newRow("bytes after it") << Spoil::TrailingBytes;
    QTest::newRow("not ours") << Spoil::OtherMagic;
    QTest::newRow("gone") << Spoil::Removed;
}

void LaunchImageTest::refusesWhatItDidNotStore()
{
    QFETCH(Spoil, spoil);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("launch-image"));
    QVERIFY(platform::LaunchImage::save(path, "state one", sample(QSize(40, 30), 1)));
    QByteArray key = "state one";
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    switch (spoil) {
    case Spoil::None:
        break;
    case Spoil::OtherKey:
        key = "state two";
        break;
    case Spoil::LongerKey:
        // Begins with the whole stored key, so comparing just the stored length would wrongly
        // accept it.
        key = "state one!";
        break;
    case Spoil::Truncated:
        QVERIFY(file.resize(file.size() - 1));
        break;
    case Spoil::TrailingBytes:
        // The file was opened at position 0. Without the seek, the byte would overwrite the start
        // instead of following the end.
        QVERIFY(file.seek(file.size()));
        QCOMPARE(file.write("x"), 1);
        break;
    case Spoil::OtherMagic:
        // Overwrites the first three bytes in place, so the length stays right and only the start
        // differs.
        QCOMPARE(file.write("PNG"), 3);
        break;
    case Spoil::Removed:
        QVERIFY(file.remove());
        break;
    }
    // Flushes buffered writes before load() opens the path by itself. After remove() the file is
    // already closed and this does nothing.
    file.close();
    const QImage loaded = platform::LaunchImage::load(path, key);
    QCOMPARE(loaded.isNull(), spoil != Spoil::None);
}

// Painting shapes into a QImage needs no GUI application.
QTEST_GUILESS_MAIN(LaunchImageTest)
#include "tst_launchimage.moc"
