// SPDX-License-Identifier: GPL-3.0-or-later
#include "DamagedCopies.h"

#include "AtomicFile.h"
#include "RegularFile.h"

#include <QFile>
#include <QFileInfo>

namespace platform::DamagedCopies {

namespace {

// Keeps up to 100 numbered copies beside a file: keep() writes given bytes unless a copy already
// holds them, moveAside() renames the file itself, and latest() finds the highest name. Numbers
// are expected to have no gaps, since the searches stop at the first free one.
constexpr int maxCopies = 100;

QString copyName(const QString &path, int n)
{
    if (n == 1)
        return path + QStringLiteral(".damaged");
    return path + QStringLiteral(".damaged.") + QString::number(n);
}

bool holds(const QString &path, const QByteArray &bytes)
{
    const RegularFile::Reading kept = RegularFile::read(path, bytes.size());
    return kept.status == RegularFile::Status::Read && kept.bytes == bytes;
}

} // namespace

void keep(const QString &path, const QByteArray &bytes)
{
    for (int n = 1; n <= maxCopies; ++n) {
        const QString target = copyName(path, n);
        if (QFileInfo::exists(target)) {
            if (holds(target, bytes))
                return;
            continue;
        }
        AtomicFile::replace(target, bytes);
        return;
    }
}

void moveAside(const QString &path)
{
    for (int n = 1; n <= maxCopies; ++n) {
        const QString target = copyName(path, n);
        if (!QFileInfo::exists(target)) {
            QFile::rename(path, target);
            return;
        }
    }
}

// With ".damaged" and ".damaged.2" present and ".damaged.3" free, this gives the second. Without
// any copy it still gives the ".damaged" name, so the result may name no file.
QString latest(const QString &path)
{
    for (int n = 1; n <= maxCopies; ++n) {
        if (!QFileInfo::exists(copyName(path, n + 1)))
            return copyName(path, n);
    }
    return copyName(path, maxCopies);
}

} // namespace platform::DamagedCopies
