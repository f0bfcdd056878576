// SPDX-License-Identifier: GPL-3.0-or-later
#include "Resources.h"

#include "BuildInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace platform {

// Locates the data folder and builds paths inside it; nothing is kept between calls, so each one
// reads the environment and, without an override, probes the disk again.
QString resourceDirectory()
{
    const QString fromEnv = qEnvironmentVariable("BEADGRID_DATA_DIR");
    if (!fromEnv.isEmpty())
        return QDir::cleanPath(fromEnv);
    QStringList candidates;
    // applicationDirPath() needs the application object, so without one this candidate is left
    // out.
    if (QCoreApplication::instance())
        candidates << QCoreApplication::applicationDirPath() + QStringLiteral("/../share/beadgrid");
    candidates << QString::fromUtf8(buildinfo::buildDataDir)
               << QString::fromUtf8(buildinfo::installDataDir);
    for (const QString &dir : std::as_const(candidates)) {
        if (QFileInfo(dir).isDir())
            return QDir::cleanPath(dir);
    }
    // No candidate is a folder: the install location is returned unchecked, so callers must expect
    // a path that may not be there.
    return QDir::cleanPath(candidates.constLast());
}

QString resourcePath(const QString &relativePath)
{
    return resourceDirectory() + QLatin1Char('/') + relativePath;
}

} // namespace platform
