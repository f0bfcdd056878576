// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace platform {

/// Whole-file replacement that either fully happens or leaves the old file as it was.
namespace AtomicFile {

/// Writes bytes to a user-only (0600) temporary file beside path, flushes it to disk, renames
/// it over path and syncs the folder. Every step is checked: on a full disk, a file size
/// limit, a read-only folder or a link to nowhere it returns false, removes its temporary
/// file and leaves path untouched; error (when given) then says why. A link at path is
/// followed, so the file it names is replaced and the link stays.
bool replace(const QString &path, const QByteArray &bytes, QString *error = nullptr);
/// The same with the file's bytes given as parts, written one after another.
bool replace(const QString &path, const QList<QByteArrayView> &parts, QString *error = nullptr);

/// An open file's descriptor, closed with the last holder: a file whose bytes a later
/// replacement copies without keeping them in memory.
class OpenFile
{
public:
    explicit OpenFile(int fd)
        : m_fd(fd)
    { }
    ~OpenFile();
    /// A descriptor of its own for the file fd is open on (which stays the caller's), or
    /// nothing when none can be made.
    static std::shared_ptr<const OpenFile> duplicate(int fd);
    OpenFile(const OpenFile &) = delete;
    OpenFile &operator=(const OpenFile &) = delete;

    int fd() const { return m_fd; }

private:
    const int m_fd;
};

/// Writes a replacement's bytes to fd; false, with errno set, when it cannot (ECANCELED when
/// it chose not to: the replacement is abandoned, which Defaults does not count as a failure).
using Writer = std::function<bool(int fd)>;
/// The same with the file's bytes written by write. With written, a successful replacement
/// leaves it the new file, open for reading.
bool replace(const QString &path, const Writer &write, QString *error = nullptr,
    std::shared_ptr<const OpenFile> *written = nullptr);
/// Writes all of bytes to fd; false, with errno set, when it cannot.
bool writeAll(int fd, QByteArrayView bytes);
bool writeAll(int fd, const QList<QByteArrayView> &parts);
/// Hands length bytes of from, starting at offset, to take in pieces, without reading them
/// into memory whole; false, with errno set, when they cannot be read (EIO when from is
/// shorter), or when take returns false.
bool readRange(
    int from, qint64 offset, qint64 length, const std::function<bool(QByteArrayView)> &take);
/// Appends length bytes of from, starting at offset, to to; false, with errno set, when
/// they cannot be read or written.
bool copyRange(int from, qint64 offset, qint64 length, int to);

/// A name beside path for a file that is to replace it, of the shape removeLeftovers() takes
/// for a leftover: "<name>.XXXXXX". Nothing is created.
QString temporaryName(const QString &path);

/// Makes temporary, a complete file in path's folder, the new path: flushes it to disk,
/// renames it over path and syncs the folder. False, with the reason in error, when a step
/// failed; temporary is then the caller's to remove.
bool commit(const QString &temporary, const QString &path, QString *error = nullptr);

/// Removes the temporary files that replace() (or an older writer) left beside path when the
/// process was killed between creating and renaming them: "<name>.XXXXXX" in path's folder,
/// and "<name>.XXXXXX.lock", the lock QSettings takes while it writes one. Only call it while
/// no other process can be writing path.
void removeLeftovers(const QString &path);

/// Notes a file being written (a replacement's temporary file) for the handlers that
/// removeTemporariesOnSignals() installs, from construction to destruction.
class PendingTemporary
{
public:
    explicit PendingTemporary(const QByteArray &path);
    ~PendingTemporary();
    PendingTemporary(const PendingTemporary &) = delete;
    PendingTemporary &operator=(const PendingTemporary &) = delete;

private:
    int m_slot = -1;
};

/// Makes TERM, INT and HUP remove the temporary files being written at that moment before
/// the process ends by the signal, as it would have without: for short-lived programs that
/// have no event loop to quit through. A kill -9 leaves them to removeLeftovers().
void removeTemporariesOnSignals();

/// Creates path (and missing parents) and makes the leaf user-only (0700); an existing leaf
/// owned by the user is tightened to 0700 as well. False when it is not a usable folder.
bool makePrivateDir(const QString &path);

} // namespace AtomicFile

} // namespace platform
