// SPDX-License-Identifier: GPL-3.0-or-later
#include "AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::AtomicFile {

namespace {

// Replaces files by writing a temporary one beside the target, flushing it and renaming it into
// place, so a reader finds either the old or the new content. The order matters: data reaches the
// disk before the rename, and the folder is synced after it. Failures travel as false plus errno,
// which is turned into a message before cleanup calls can overwrite it. A fixed table of names,
// shared with a signal handler, lets a dying process remove its unfinished files, and separate
// helpers clear leftovers and copy byte ranges.
bool fail(QString *error, const QString &what, int code)
{
    if (error)
        *error = QStringLiteral("%1: %2").arg(what, QString::fromLocal8Bit(std::strerror(code)));
    return false;
}

void syncDirectory(const QString &path)
{
    // The rename is durable only once the folder's entry is on disk.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Leaves the temporary file in place when the rename fails; removing it is up to the caller.
bool renameAndSync(const QByteArray &temporary, const QString &target, QString *error)
{
    if (::rename(temporary.constData(), QFile::encodeName(target).constData()) != 0)
        return fail(error, QStringLiteral("cannot replace %1").arg(target), errno);
    syncDirectory(QFileInfo(target).absolutePath());
    return true;
}

/// The file a save replaces: path itself, or the file a link there names.
bool resolveTarget(const QString &path, QString *target, QString *error)
{
    const QFileInfo info(path);
    if (!info.isSymLink()) {
        *target = path;
        return true;
    }
    // Only the folder must exist, so a link to a file not yet created is accepted. Since the
    // temporary file is made beside the linked file, the rename stays within one folder.
    const QString linked = info.symLinkTarget();
    if (linked.isEmpty() || !QFileInfo(linked).absoluteDir().exists())
        return fail(
            error, QStringLiteral("%1 links to a folder that does not exist").arg(path), ENOENT);
    *target = linked;
    return true;
}

// The files being written, for a signal handler to remove: a slot is free (0), being filled
// (1) or holds a path (2). Plain atomics and fixed buffers, as a handler may use no more.
constexpr int pendingSlots = 16;
struct PendingSlot
{
    std::atomic<int> state { 0 };
    char path[4096] = {};
};
PendingSlot pending[pendingSlots];

// Uses only calls permitted in a signal handler. The acquire pairs with the release in
// PendingTemporary, so a state of 2 means the path is complete. Restoring the default action and
// raising again makes the process end by the signal itself.
void removePendingAndDie(int signal)
{
    for (PendingSlot &slot : pending) {
        if (slot.state.load(std::memory_order_acquire) == 2)
            ::unlink(slot.path);
    }
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

} // namespace

// Without a slot, because the path is too long or all 16 are taken, the file is still written but
// the handler does not know of it.
PendingTemporary::PendingTemporary(const QByteArray &path)
{
    if (size_t(path.size()) >= sizeof PendingSlot::path)
        return;
    for (int i = 0; i < pendingSlots; ++i) {
        // Reset on each round, because a failed exchange stores the slot's actual state here.
        int free = 0;
        if (!pending[i].state.compare_exchange_strong(free, 1, std::memory_order_acquire))
            continue;
        // State 1 keeps other threads and the handler away during the copy. The extra byte is the
        // terminating zero that unlink() needs.
        std::memcpy(pending[i].path, path.constData(), size_t(path.size()) + 1);
        pending[i].state.store(2, std::memory_order_release);
        m_slot = i;
        return;
    }
}

// Frees the slot only; the file itself is not touched.
PendingTemporary::~PendingTemporary()
{
    if (m_slot >= 0)
        pending[m_slot].state.store(0, std::memory_order_release);
}

void removeTemporariesOnSignals()
{
    struct sigaction action = {};
    action.sa_handler = removePendingAndDie;
    sigemptyset(&action.sa_mask);
    for (int signal : { SIGTERM, SIGINT, SIGHUP })
        ::sigaction(signal, &action, nullptr);
}

bool replace(const QString &path, const QByteArray &bytes, QString *error)
{
    return replace(path, QList<QByteArrayView> { bytes }, error);
}

bool replace(const QString &path, const QList<QByteArrayView> &parts, QString *error)
{
    return replace(
        path, [&](int fd) { return writeAll(fd, parts); }, error);
}

bool replace(const QString &path, const Writer &write, QString *error,
    std::shared_ptr<const OpenFile> *written)
{
    QString target;
    if (!resolveTarget(path, &target, error))
        return false;
    const QString dir = QFileInfo(target).absolutePath();

    // Noted before it exists, so that no moment of its life escapes a signal's handler.
    QByteArray temporary;
    int fd = -1;
    std::optional<PendingTemporary> noted;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        const QByteArray name = QFile::encodeName(temporaryName(target));
        // Replaces the note of the name tried before, so one slot serves all attempts.
        noted.emplace(name);
        // O_EXCL refuses a name that exists, and the loop then tries another, up to 100 times; any
        // other error ends it. Reading is allowed as well because a duplicate handed out through
        // written shares this descriptor's access mode.
        fd = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0)
            temporary = name;
        else if (errno != EEXIST)
            break;
    }
    if (fd < 0)
        return fail(error, QStringLiteral("cannot create a file in %1").arg(dir), errno);
    // Created 0600: a history is nobody else's business.
    auto discard = [&](const QString &what) {
        // Saved first, since close() and unlink() may change errno.
        const int code = errno;
        ::close(fd);
        ::unlink(temporary.constData());
        return fail(error, what, code);
    };
    if (!write(fd))
        return discard(QStringLiteral("cannot write %1").arg(target));
    // Without this flush, a crash after the rename could leave the new name on incomplete data.
    if (::fdatasync(fd) != 0)
        return discard(QStringLiteral("cannot flush %1 to disk").arg(target));
    // Kept before the rename, so that it is this file whatever replaces the path next.
    std::shared_ptr<const OpenFile> kept;
    if (written) {
        kept = OpenFile::duplicate(fd);
        if (!kept)
            return discard(QStringLiteral("cannot keep %1 open").arg(target));
    }
    // Closing can report a late write error. The descriptor must not be closed again after that,
    // so discard() is not used from here on.
    if (::close(fd) != 0) {
        const int code = errno;
        ::unlink(temporary.constData());
        return fail(error, QStringLiteral("cannot write %1").arg(target), code);
    }
    if (!renameAndSync(temporary, target, error)) {
        ::unlink(temporary.constData());
        return false;
    }
    // Set only after success, so after a failure the caller still holds its earlier file.
    if (written)
        *written = std::move(kept);
    return true;
}

OpenFile::~OpenFile()
{
    ::close(m_fd);
}

std::shared_ptr<const OpenFile> OpenFile::duplicate(int fd)
{
    // The duplicate shares its file position with fd; readRange() is unaffected because it reads
    // at explicit offsets.
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    return copy < 0 ? nullptr : std::make_shared<const OpenFile>(copy);
}

bool writeAll(int fd, QByteArrayView bytes)
{
    const char *data = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        // A write may take only part: of 10 bytes 4 may go out, and the next round sends the other
        // 6.
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (written == 0) {
            // A write of zero bytes sets no errno, yet callers build their message from it.
            errno = ENOSPC;
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}

bool writeAll(int fd, const QList<QByteArrayView> &parts)
{
    // Stops at the first part that fails, which leaves its errno intact; an empty list succeeds
    // and writes nothing.
    return std::all_of(
        parts.begin(), parts.end(), [fd](QByteArrayView part) { return writeAll(fd, part); });
}

bool readRange(
    int from, qint64 offset, qint64 length, const std::function<bool(QByteArrayView)> &take)
{
    // At most 256 KiB are held at once: 600000 bytes arrive as 262144, 262144 and 75712 if each
    // read is full. The buffer is reused, so take must not keep the view after it returns.
    QByteArray buffer(qsizetype(std::min<qint64>(length, 1 << 18)), Qt::Uninitialized);
    while (length > 0) {
        const ssize_t got
            = ::pread(from, buffer.data(), size_t(std::min<qint64>(length, buffer.size())), offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            // End of file sets no errno, so a source that is too short is given one here.
            if (got == 0)
                errno = EIO;
            return false;
        }
        if (!take(QByteArrayView(buffer.constData(), got)))
            return false;
        offset += got;
        length -= got;
    }
    return true;
}

bool copyRange(int from, qint64 offset, qint64 length, int to)
{
    return readRange(
        from, offset, length, [to](QByteArrayView part) { return writeAll(to, part); });
}

QString temporaryName(const QString &path)
{
    // The alphabet of mkostemp's six characters.
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString name = path + QLatin1Char('.');
    for (int i = 0; i < 6; ++i)
        name += QLatin1Char(alphabet[QRandomGenerator::global()->bounded(62)]);
    return name;
}

bool commit(const QString &temporary, const QString &path, QString *error)
{
    const QByteArray name = QFile::encodeName(temporary);
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return fail(error, QStringLiteral("cannot open %1").arg(temporary), errno);
    const bool synced = ::fsync(fd) == 0;
    // Keeps the reason of a failed fsync() from being overwritten by close().
    const int code = errno;
    if (::close(fd) != 0 || !synced)
        return fail(
            error, QStringLiteral("cannot flush %1 to disk").arg(path), synced ? errno : code);
    return renameAndSync(name, path, error);
}

void removeLeftovers(const QString &path)
{
    const QFileInfo info(path);
    const QDir dir = info.absoluteDir();
    // The six characters mkostemp and QSaveFile append; nothing else of ours looks like it.
    const QRegularExpression pattern(QStringLiteral("^%1\\.[A-Za-z0-9]{6}(\\.lock)?$")
                                         .arg(QRegularExpression::escape(info.fileName())));
    // The filter accepts any six characters, and the pattern then insists on letters and digits:
    // "x.ab-123" passes the first and fails the second. Hidden is needed for names that begin with
    // a dot.
    const QStringList names = dir.entryList({ info.fileName() + QStringLiteral(".??????"),
                                                info.fileName() + QStringLiteral(".??????.lock") },
        QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        if (pattern.match(name).hasMatch())
            QFile::remove(dir.filePath(name));
    }
}

bool makePrivateDir(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat status = {};
    if (::stat(name.constData(), &status) != 0) {
        // Missing parents are created as well, but only the leaf has its mode changed.
        if (!QDir().mkpath(path) || ::stat(name.constData(), &status) != 0)
            return false;
        ::chmod(name.constData(), 0700);
        return true;
    }
    if (!S_ISDIR(status.st_mode))
        return false;
    // Clears the group and other bits, so 0755 becomes 0700. A folder of another owner is accepted
    // with its mode unchanged.
    if (status.st_uid == ::getuid() && (status.st_mode & 077) != 0)
        ::chmod(name.constData(), status.st_mode & ~mode_t(077));
    return true;
}

} // namespace platform::AtomicFile
