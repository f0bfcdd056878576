// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

// Holds an flock on a file for as long as its descriptor stays open. lock() and tryLock() differ
// only in the flag they give take(), which opens the file, locks it and stores the descriptor;
// m_fd >= 0 is the whole record of being locked. unlock() closes the descriptor but leaves the
// file in place, because removing it would let a waiter on the old file and a newcomer on a new
// one both hold a lock.
FileLock::FileLock(const QString &path)
    : m_path(path)
{ }

FileLock::~FileLock()
{
    unlock();
}

namespace {

int openLockFile(const QString &path)
{
    const QString dir = QFileInfo(path).absolutePath();
    if (!QFileInfo::exists(dir)) {
        if (!QDir().mkpath(dir))
            return -1;
        // Only a folder created here is narrowed to its owner; one that already existed keeps its
        // permissions.
        QFile::setPermissions(
            dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    const QByteArray name = QFile::encodeName(path);
    // O_NOFOLLOW makes a symbolic link at the path fail with ELOOP. O_CLOEXEC keeps the descriptor
    // out of programs started by this process, which would otherwise keep the lock alive after
    // unlock().
    int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 && errno == EISDIR) {
        // Nothing of ours makes a folder here; move it out of the way rather than never
        // starting again.
        if (::rmdir(name.constData()) != 0)
            ::rename(name.constData(), QByteArray(name + ".moved-aside").constData());
        fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    }
    return fd;
}

QString openError(const QString &path, int error)
{
    struct stat status = {};
    const QByteArray name = QFile::encodeName(path);
    // lstat looks at the link itself, where stat would report on its target.
    if (error == ELOOP || (::lstat(name.constData(), &status) == 0 && S_ISLNK(status.st_mode)))
        return QStringLiteral("%1 is a symbolic link, not a lock file").arg(path);
    if (error == EACCES && ::lstat(name.constData(), &status) == 0 && status.st_uid != ::getuid())
        return QStringLiteral("%1 belongs to another user").arg(path);
    return QStringLiteral("cannot open %1: %2")
        .arg(path, QString::fromLocal8Bit(std::strerror(error)));
}

bool takeLock(int fd, int operation)
{
    int result;
    // A signal can interrupt the wait for the lock; that is no failure, so the call is repeated.
    do {
        result = ::flock(fd, operation);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

} // namespace

bool FileLock::lock()
{
    return take(LOCK_EX);
}

bool FileLock::tryLock()
{
    return take(LOCK_EX | LOCK_NB);
}

bool FileLock::take(int operation)
{
    // Locks are not counted: a second lock() changes nothing, and a single unlock() releases it.
    if (m_fd >= 0)
        return true;
    m_error.clear();
    m_errno = 0;
    const int fd = openLockFile(m_path);
    if (fd < 0) {
        m_errno = errno;
        m_error = openError(m_path, m_errno);
        return false;
    }
    if (!takeLock(fd, operation)) {
        // Saved first, since close() may overwrite errno.
        const int error = errno;
        ::close(fd);
        // Only a holder makes a non-blocking lock fail with EWOULDBLOCK.
        if (error != EWOULDBLOCK) {
            m_errno = error;
            m_error = QStringLiteral("cannot lock %1: %2")
                          .arg(m_path, QString::fromLocal8Bit(std::strerror(error)));
        }
        return false;
    }
    m_fd = fd;
    return true;
}

bool FileLock::setContent(const QByteArray &content)
{
    if (m_fd < 0 || ::ftruncate(m_fd, 0) != 0)
        return false;
    qsizetype done = 0;
    while (done < content.size()) {
        // A write may be partial: if 4 of 10 bytes go out, the next round writes 6 at offset 4.
        // The explicit offset makes the descriptor's file position irrelevant.
        const ssize_t written
            = ::pwrite(m_fd, content.constData() + done, size_t(content.size() - done), done);
        if (written < 0 && errno == EINTR)
            continue;
        // Zero counts as failure too, or the loop could spin without progress. The file then holds
        // only part of the content.
        if (written <= 0)
            return false;
        done += written;
    }
    return true;
}

void FileLock::unlock()
{
    if (m_fd < 0)
        return;
    // Closing the descriptor releases the lock.
    ::close(m_fd);
    // Makes a second unlock(), such as the destructor's, do nothing.
    m_fd = -1;
}

} // namespace platform
