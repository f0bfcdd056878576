/*
 * Holds a lock as an open descriptor with flock() on it, so m_fd is also the lock state, -1 when
 * free. lock() and tryLock() both open the file and then lock it, and differ only in waiting; when
 * a step fails the object stays unlocked.
 */
#include "FileLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {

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
        QFile::setPermissions(
            dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    const QByteArray name = QFile::encodeName(path);
    // O_CLOEXEC matters for the lock itself: a started program that inherited the descriptor would
    // keep the lock held after this process closed it. O_NOFOLLOW refuses a symbolic link at the
    // path.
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

bool takeLock(int fd, int operation)
{
    int result;
    do {
        result = ::flock(fd, operation);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

} // namespace

bool FileLock::lock()
{
    // Locking does not nest: a second call changes nothing, and one unlock() releases.
    if (m_fd >= 0)
        return true;
    const int fd = openLockFile(m_path);
    if (fd < 0)
        return false;
    if (!takeLock(fd, LOCK_EX)) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

bool FileLock::tryLock()
{
    if (m_fd >= 0)
        return true;
    const int fd = openLockFile(m_path);
    if (fd < 0)
        return false;
    if (!takeLock(fd, LOCK_EX | LOCK_NB)) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

// The file stays on disk: if it were deleted, one process could hold the old file while another
// locks a new one at the same path.
void FileLock::unlock()
{
    if (m_fd < 0)
        return;
    // Closing the descriptor releases the lock.
    ::close(m_fd);
    m_fd = -1;
}

} // namespace platform
