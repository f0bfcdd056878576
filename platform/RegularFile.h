// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "AtomicFile.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace platform {

/// How every file of ours is read (documents, settings, notes, kept copies): opened without
/// blocking, accepted only when it is a regular file once open, and read up to a size limit.
/// A FIFO, a device, a socket or a folder in a file's place can then neither hang a reader nor
/// feed it without end.
namespace RegularFile {

enum class Status {
    Read, ///< a regular file within the limit, opened (and read)
    Missing, ///< nothing at the path (or a link to nothing)
    NotRegular, ///< a FIFO, device, socket or folder
    TooLarge, ///< a regular file beyond the limit
    Unreadable, ///< there, but it cannot be opened or read (permissions, I/O error)
};

/// An open regular file, or why there is none.
struct Opened
{
    Status status = Status::Missing;
    std::shared_ptr<const AtomicFile::OpenFile> file;
    qint64 size = 0;
};

/// Opens path for reading without waiting for a writer (a FIFO) or a carrier (a terminal).
/// file is set only when status is Read: a regular file of at most limit bytes.
Opened open(const QString &path, qint64 limit);

struct Reading
{
    Status status = Status::Missing;
    QByteArray bytes;
    /// The file bytes were read from, still open.
    std::shared_ptr<const AtomicFile::OpenFile> file;
};

/// open() and the whole file read; TooLarge also when it grew beyond limit while read.
Reading read(const QString &path, qint64 limit);
/// The bytes of an open file from its start, at most limit of them; false when it grew
/// beyond limit or a read failed.
bool readAll(int fd, qint64 sizeHint, qint64 limit, QByteArray *bytes);

/// Whether a file with status should be moved out of the way so that a fresh one can take
/// its place: it is there, but no reading will ever use it.
inline bool isInTheWay(Status status)
{
    return status == Status::NotRegular || status == Status::TooLarge
        || status == Status::Unreadable;
}

} // namespace RegularFile

} // namespace platform
