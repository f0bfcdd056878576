// SPDX-License-Identifier: GPL-3.0-or-later
#include "DocumentNote.h"

#include "RegularFile.h"
#include "RuntimeDirectory.h"

#include <QCryptographicHash>
#include <QFile>

#include <algorithm>
#include <cerrno>

#include <unistd.h>
#include <zlib.h>

namespace DocumentNote {

namespace {

// The name is taken from the first 16 hex digits of the SHA-1 of the path text, so one spelling of
// a path leads every process with the same runtime directory to the same note. Empty without such
// a directory, in which case notes are neither read nor written.
QString notePath(const QString &path)
{
    const QString dir = platform::runtimeDirectory();
    if (dir.isEmpty())
        return QString();
    const QByteArray name = QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha1);
    return dir + QStringLiteral("/beadgrid-checked-") + QString::fromLatin1(name.toHex().left(16));
}

// Gives the CRC of two adjoining runs of bytes from their separate CRCs and the length of the
// second, without reading either again. Starting from 0 and no bytes, the result is simply next.
quint32 joined(quint32 crc, quint32 next, qsizetype nextSize)
{
    return quint32(crc32_combine64(crc, next, z_off64_t(nextSize)));
}

// One line of six fields: size, CRC in hex, then the four offsets. A document of 120 bytes with
// records at 12 to 80 and no cleared list gives "120 1a2b 12 80 -1 -1" for a CRC of 0x1a2b.
// forBytes() compares this text whole, so any change of format makes earlier notes fail to match.
QByteArray noteText(qsizetype size, quint32 crc, const CalculatorDocument::Layout &layout)
{
    return QByteArray::number(size) + ' ' + QByteArray::number(crc, 16) + ' '
        + QByteArray::number(layout.recordsBegin) + ' ' + QByteArray::number(layout.recordsEnd)
        + ' ' + QByteArray::number(layout.clearedBegin) + ' '
        + QByteArray::number(layout.clearedEnd) + '\n';
}

// A note as written, for a document of size bytes: its text, and the layout it gives when
// that layout fits such a document as the encoder writes it (records first).
struct Read
{
    QByteArray text;
    CalculatorDocument::Layout layout;
    QList<CalculatorDocument::ListSpan> lists; // in the order they lie
};

// Checks the form of the note, its size field and its offsets, but not its CRC: that takes the
// document's bytes, which forBytes() has.
std::optional<Read> readNote(const QString &path, qint64 size)
{
    const QString note = notePath(path);
    if (note.isEmpty())
        return std::nullopt;
    platform::RegularFile::Reading reading = platform::RegularFile::read(note, 256);
    if (reading.status != platform::RegularFile::Status::Read)
        return std::nullopt;
    Read read { std::move(reading.bytes), {} };
    const QList<QByteArray> fields = read.text.trimmed().split(' ');
    if (fields.size() != 6 || fields[0] != QByteArray::number(size))
        return std::nullopt;
    // Fields 2 to 5 are the offsets; -1 parses as a number like the others and stands for an
    // absent list.
    qsizetype values[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        values[i] = fields[2 + i].toLongLong(&ok);
        if (!ok)
            return std::nullopt;
    }
    read.layout = { values[0], values[1], values[2], values[3] };
    std::optional<QList<CalculatorDocument::ListSpan>> lists
        = CalculatorDocument::listSpans(read.layout, size);
    // The writer puts the records first; any other layout is no note of ours.
    if (!lists || (lists->size() == 2 && lists->first().cleared))
        return std::nullopt;
    read.lists = std::move(*lists);
    return read;
}

} // namespace

quint32 crc(QByteArrayView bytes)
{
    return quint32(crc32_z(0, reinterpret_cast<const Bytef *>(bytes.data()), size_t(bytes.size())));
}

// Bytes reach the target before their CRC is known, so after false it may already hold some or all
// of them and must be discarded. A failed write leaves errno as it is; a source that is missing,
// short or different sets ECANCELED.
bool copyChecked(const FileSpan &span, int to)
{
    if (!span.file) {
        errno = ECANCELED;
        return false;
    }
    uLong sum = crc32_z(0, nullptr, 0);
    bool written = true;
    const bool copied = platform::AtomicFile::readRange(
        span.file->fd(), span.offset, span.length, [&](QByteArrayView part) {
            sum = crc32_z(sum, reinterpret_cast<const Bytef *>(part.data()), size_t(part.size()));
            written = platform::AtomicFile::writeAll(to, part);
            return written;
        });
    if (!copied && !written)
        return false;
    // Cut short or unreadable, the file no longer holds them either.
    if (!copied || quint32(sum) != span.crc) {
        errno = ECANCELED;
        return false;
    }
    return true;
}

void written(const QString &path, const CalculatorDocument::Document &document,
    const QList<KnownPart> &known)
{
    const QString note = notePath(path);
    if (note.isEmpty())
        return;
    quint32 sum = 0;
    qsizetype size = 0;
    for (const QByteArrayView part : document.parts()) {
        // Matched by address and length, not by content: a known CRC is used only when the
        // document's part is the very view it was taken from. Any other part is read through once.
        const auto same = std::find_if(known.begin(), known.end(), [&](const KnownPart &k) {
            return k.bytes.data() == part.data() && k.bytes.size() == part.size();
        });
        sum = joined(sum, same != known.end() ? same->crc : crc(part), part.size());
        size += part.size();
    }
    // Replaced whole, so that a reader never sees half a note.
    const QByteArray name = QFile::encodeName(note);
    const QByteArray next = name + ".new";
    QFile file(QFile::decodeName(next));
    const QByteArray text = noteText(size, sum, document.layout);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size()
        || !file.flush())
        return;
    file.close();
    // When the rename fails, the note under the final name goes too, since it describes an earlier
    // document.
    if (::rename(next.constData(), name.constData()) != 0)
        ::unlink(name.constData());
}

std::optional<Noted> forBytes(const QString &path, QByteArrayView bytes)
{
    const std::optional<Read> read = readNote(path, bytes.size());
    if (!read)
        return std::nullopt;
    Noted noted { read->layout };
    // One pass over the bytes, in the pieces that the next write reuses.
    quint32 sum = 0;
    qsizetype at = 0;
    // Takes the bytes from at up to end as the next piece, adds them to the whole sum and returns
    // the piece's own CRC. It needs ends that never go back, which the order of read->lists gives.
    const auto add = [&](qsizetype end) {
        const quint32 part = crc(bytes.sliced(at, end - at));
        sum = joined(sum, part, end - at);
        at = end;
        return part;
    };
    // With records at 12 to 80 of 120 bytes, the pieces are 0 to 12, 12 to 80 (kept as recordsCrc)
    // and, after the loop, 80 to 120.
    for (const CalculatorDocument::ListSpan &list : read->lists) {
        add(list.begin);
        (list.cleared ? noted.clearedCrc : noted.recordsCrc) = add(list.end);
    }
    add(bytes.size());
    if (noteText(bytes.size(), sum, noted.layout) != read->text)
        return std::nullopt;
    return noted;
}

// Compares the size alone, so another document of equal length gets the same answer; the layout is
// only where the lists are expected to lie.
std::optional<CalculatorDocument::Layout> layoutForSize(const QString &path, qint64 size)
{
    const std::optional<Read> read = readNote(path, size);
    if (!read)
        return std::nullopt;
    return read->layout;
}

} // namespace DocumentNote
