/*
 * Writes a picture with its key to one flat file and reads it back for a caller that has the same
 * key. save() converts the image to a fixed pixel format and passes header, key and rows to
 * AtomicFile::replace(). load() takes them in that order and returns a null image at the first
 * mismatch. The two share no state but the file.
 */
#include "LaunchImage.h"

#include "AtomicFile.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cstring>

namespace platform::LaunchImage {

namespace {

// The file: this header, the key, then the rows of an ARGB32 premultiplied image as they lie
// in memory. The pixels need no decoding, so a load is one read.
constexpr char magic[8] = { 'B', 'G', 'L', 'A', 'U', 'N', 'C', 'H' };
constexpr quint32 version = 1;
constexpr int maxSide = 4096;

// Goes to disk as raw memory, so the order and size of the fields are the format: 8 + 6 * 4 = 32
// bytes in the machine's byte order. Change version with the layout, or files written before would
// be misread.
struct Header
{
    char magic[8];
    quint32 version;
    quint32 keyLength;
    quint32 width;
    quint32 height;
    quint32 bytesPerLine;
    quint32 devicePixelRatioPercent;
};

} // namespace

QString standardPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation)
        + QStringLiteral("/launch-image");
}

QImage load(const QString &path, const QByteArray &key)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    Header header;
    // The side limits come before width * 4, so the product cannot overflow: at most 4096 * 4 =
    // 16384.
    if (file.read(reinterpret_cast<char *>(&header), sizeof header) != qint64(sizeof header)
        || std::memcmp(header.magic, magic, sizeof magic) != 0 || header.version != version
        || header.keyLength != quint32(key.size()) || header.width == 0 || header.height == 0
        || header.width > maxSide || header.height > maxSide
        || header.bytesPerLine != header.width * 4 || header.devicePixelRatioPercent == 0)
        return {};
    if (file.read(header.keyLength) != key)
        return {};
    QImage image(int(header.width), int(header.height), QImage::Format_ARGB32_Premultiplied);
    const qint64 size = qint64(header.bytesPerLine) * header.height;
    // Requiring the end of the file after the pixels rejects a file that is too long as well as
    // one cut short.
    if (image.isNull() || image.bytesPerLine() != qsizetype(header.bytesPerLine)
        || file.read(reinterpret_cast<char *>(image.bits()), size) != size || !file.atEnd())
        return {};
    image.setDevicePixelRatio(header.devicePixelRatioPercent / 100.0);
    return image;
}

bool save(const QString &path, const QByteArray &key, const QImage &image)
{
    if (image.isNull() || image.width() > maxSide || image.height() > maxSide)
        return false;
    const QImage pixels = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    Header header;
    std::memcpy(header.magic, magic, sizeof magic);
    header.version = version;
    header.keyLength = quint32(key.size());
    header.width = quint32(pixels.width());
    header.height = quint32(pixels.height());
    header.bytesPerLine = quint32(pixels.bytesPerLine());
    // Kept in whole percent: a ratio of 1.25 is stored as 125 and load() divides it back.
    header.devicePixelRatioPercent = quint32(qRound(pixels.devicePixelRatio() * 100));
    if (header.bytesPerLine != header.width * 4)
        return false;
    if (!AtomicFile::makePrivateDir(QFileInfo(path).absolutePath()))
        return false;
    return AtomicFile::replace(path,
        { QByteArrayView(reinterpret_cast<const char *>(&header), sizeof header), key,
            QByteArrayView(
                reinterpret_cast<const char *>(pixels.constBits()), pixels.sizeInBytes()) });
}

} // namespace platform::LaunchImage
