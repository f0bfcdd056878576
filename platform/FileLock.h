// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace platform {

/// An exclusive advisory lock (flock) on a file, shared by every process of the user that
/// opens the same path. The kernel drops it when the holder dies, so a crash never leaves a
/// stale lock behind. Two FileLock objects in one process exclude each other too.
class FileLock
{
public:
    explicit FileLock(const QString &path);
    ~FileLock();
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;

    /// Waits until the lock is held. Creates the file (user-only) and its folder when
    /// needed; false when the file cannot be opened, with the reason in errorString().
    bool lock();
    /// Takes the lock only if nobody holds it; false when a live process does (errorString()
    /// is then empty) or the file cannot be opened (errorString() says why). Whatever a dead
    /// holder left in or at the path never blocks it: the file's content means nothing, and a
    /// folder in its place is moved aside.
    bool tryLock();
    void unlock();
    bool isLocked() const { return m_fd >= 0; }
    QString path() const { return m_path; }
    /// Why the last lock() or tryLock() could not open the file; empty when it could.
    QString errorString() const { return m_error; }
    /// The errno of that failure, 0 when there was none.
    int error() const { return m_errno; }
    /// Replaces the file's content while the lock is held: a note for whoever finds it taken.
    bool setContent(const QByteArray &content);

private:
    bool take(int operation);

    QString m_path;
    QString m_error;
    int m_errno = 0;
    int m_fd = -1;
};

} // namespace platform
