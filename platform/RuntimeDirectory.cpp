// SPDX-License-Identifier: GPL-3.0-or-later
#include "RuntimeDirectory.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

/// Whether path is a real folder (no link) of this user that others cannot enter; one of ours
/// that others could enter is closed first.
bool isPrivateFolder(const QString &path, bool ours, QString *why)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat status = {};
    if (::lstat(name.constData(), &status) != 0) {
        *why = QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    if (!S_ISDIR(status.st_mode)) {
        *why = QStringLiteral("%1 is not a folder").arg(path);
        return false;
    }
    if (status.st_uid != ::getuid()) {
        *why = QStringLiteral("%1 belongs to another user").arg(path);
        return false;
    }
    if ((status.st_mode & 077) != 0) {
        if (!ours || ::chmod(name.constData(), 0700) != 0) {
            *why = QStringLiteral("%1 is open to other users").arg(path);
            return false;
        }
    }
    return true;
}

} // namespace

QString runtimeDirectory(QString *why)
{
    QString reason;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime)
        && isPrivateFolder(QDir::cleanPath(runtime), false, &reason))
        return QDir::cleanPath(runtime);
    const QString unusable = runtime.isEmpty()
        ? QStringLiteral("XDG_RUNTIME_DIR is not set")
        : QStringLiteral("XDG_RUNTIME_DIR is unusable (%1)").arg(reason);

    // The name holds the user id, so it is ours unless someone made it first; then it fails
    // the check and we say so instead of using it.
    const QString fallback
        = QDir::tempPath() + QStringLiteral("/beadgrid-") + QString::number(::getuid());
    if (::mkdir(QFile::encodeName(fallback).constData(), 0700) != 0 && errno != EEXIST) {
        reason
            = QStringLiteral("%1: %2").arg(fallback, QString::fromLocal8Bit(std::strerror(errno)));
    } else if (isPrivateFolder(fallback, true, &reason)) {
        return fallback;
    }
    if (why)
        *why = QStringLiteral("%1, and %2").arg(unusable, reason);
    return QString();
}

} // namespace platform
