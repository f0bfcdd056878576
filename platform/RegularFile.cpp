// SPDX-License-Identifier: GPL-3.0-or-later
#include "RegularFile.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::RegularFile {

namespace {

// The size of a transparent huge page on x86-64 and most other 64-bit systems.
constexpr qint64 hugePage = 2 * 1024 * 1024;

} // namespace

Opened open(const QString &path, qint64 limit)
{
    Opened opened;
    const int fd
        = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        opened.status = errno == ENOENT || errno == ENOTDIR ? Status::Missing
            : errno == ENXIO                                ? Status::NotRegular
                                                            : Status::Unreadable;
        return opened;
    }
    auto file = std::make_shared<const AtomicFile::OpenFile>(fd);
    struct stat info = {};
    if (::fstat(fd, &info) != 0) {
        opened.status = Status::Unreadable;
        return opened;
    }
    if (!S_ISREG(info.st_mode)) {
        opened.status = Status::NotRegular;
        return opened;
    }
    if (info.st_size > limit) {
        opened.status = Status::TooLarge;
        return opened;
    }
    opened.status = Status::Read;
    opened.file = std::move(file);
    opened.size = info.st_size;
    return opened;
}

bool readAll(int fd, qint64 sizeHint, qint64 limit, QByteArray *bytes)
{
    // One byte more than the file should hold shows whether it grew meanwhile.
    const qint64 capacity = std::min(sizeHint, limit) + 1;
    bytes->resize(qsizetype(capacity));
    if (capacity >= hugePage * 2) {
        // A long history: the buffer is taken in huge pages where the system allows, so
        // that filling it costs a few page faults instead of thousands.
        const auto begin = (quintptr(bytes->data()) + hugePage - 1) & ~quintptr(hugePage - 1);
        const auto end = (quintptr(bytes->data()) + quintptr(capacity)) & ~quintptr(hugePage - 1);
        if (end > begin)
            ::madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
    }
    qint64 got = 0;
    for (;;) {
        if (got == bytes->size()) {
            if (got > limit)
                return false;
            bytes->resize(qsizetype(std::min(got * 2, limit + 1)));
        }
        const ssize_t n = ::read(fd, bytes->data() + got, size_t(bytes->size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        got += n;
    }
    bytes->truncate(qsizetype(got));
    return true;
}

Reading read(const QString &path, qint64 limit)
{
    Opened opened = open(path, limit);
    Reading reading { opened.status, {}, {} };
    if (opened.status != Status::Read)
        return reading;
    if (!readAll(opened.file->fd(), opened.size, limit, &reading.bytes)) {
        reading.status = reading.bytes.size() > limit ? Status::TooLarge : Status::Unreadable;
        reading.bytes.clear();
        return reading;
    }
    reading.file = std::move(opened.file);
    return reading;
}

} // namespace platform::RegularFile
