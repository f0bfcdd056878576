// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "AtomicFile.h"
#include "CalculatorDocument.h"

#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>

/// What the last writer of a document knows of what it wrote: where its record lists lie, and
/// the size and CRC-32 of its bytes. Kept in the user's runtime folder, one note per document
/// path, so that the next process reads only what lies around the records: a key from the
/// command line copies them back unchecked, a launch shows its first frame without reading
/// them. A lost or stale note only costs reading the whole document.
namespace DocumentNote {

/// Bytes that a document holds as they were read before, with their CRC from that reading.
struct KnownPart
{
    QByteArrayView bytes;
    quint32 crc = 0;
};

/// The layout noted for a set of bytes, with the CRC of each record list's elements.
struct Noted
{
    CalculatorDocument::Layout layout;
    quint32 recordsCrc = 0;
    quint32 clearedCrc = 0;
};

quint32 crc(QByteArrayView bytes);

/// Bytes as an open file holds them, with their CRC from when they were read or written:
/// a later document copies them from there instead of keeping them in memory.
struct FileSpan
{
    std::shared_ptr<const platform::AtomicFile::OpenFile> file;
    qint64 offset = 0;
    qint64 length = 0;
    quint32 crc = 0;
};
/// Appends span's bytes to the file to, checking them against span's CRC as they pass: one
/// reading, so that nothing can change them between the check and the copy. False, with
/// errno set, when they cannot be written; false with errno ECANCELED when the file no longer
/// holds those bytes (something changed it in place, cut it short or it cannot be read).
bool copyChecked(const FileSpan &span, int to);

/// Notes document as now written at path. Parts of it found in known (the same view) are not
/// read again.
void written(const QString &path, const CalculatorDocument::Document &document,
    const QList<KnownPart> &known = {});

/// The note for exactly these bytes of path, checked against their size and CRC.
std::optional<Noted> forBytes(const QString &path, QByteArrayView bytes);

/// The layout noted for a document of this size at path, unchecked: for a first look that
/// reads only what lies around the lists and that a full reading confirms later.
std::optional<CalculatorDocument::Layout> layoutForSize(const QString &path, qint64 size);

} // namespace DocumentNote
