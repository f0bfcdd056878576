// SPDX-License-Identifier: GPL-3.0-or-later
#include "Modules.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QStringList>

namespace platform {

// Tries the candidates in order, beside the program first and the install folder last, and returns
// the first entry point found. why is written only on failure and may be null.
QFunctionPointer moduleEntry(
    const QString &fileName, const QString &buildPath, const char *entry, QString *why)
{
    // Not QCoreApplication's: the command line looks for its module before it makes one.
    const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    QStringList paths;
    if (!program.isEmpty()) {
        const QString programDir = QFileInfo(program).absolutePath();
        paths << QDir::cleanPath(
            programDir + QStringLiteral("/" BEADGRID_MODULES_FROM_BINDIR "/") + fileName);
        const QString buildDir = QDir::cleanPath(QStringLiteral(BEADGRID_BUILD_DIR));
        // The added slash keeps a sibling folder out: with a build folder /src/build, a program in
        // /src/build-old does not match.
        if (programDir.startsWith(buildDir + QLatin1Char('/')))
            paths << buildPath;
    }
    paths << QStringLiteral(BEADGRID_MODULES_INSTALL_DIR "/") + fileName;

    // Stands if no candidate is a file. Otherwise each file that fails to load or lacks the entry
    // overwrites it, so the caller sees the last such failure.
    QString reason = QStringLiteral("not found in %1").arg(paths.join(QStringLiteral(", ")));
    for (const QString &path : std::as_const(paths)) {
        if (!QFileInfo(path).isFile())
            continue;
        // Never unloaded: what the module made may outlive everything else.
        QLibrary library(path);
        if (!library.load()) {
            reason = library.errorString();
            continue;
        }
        if (const QFunctionPointer function = library.resolve(entry))
            return function;
        reason = QStringLiteral("%1 has no %2").arg(path, QString::fromLatin1(entry));
    }
    if (why)
        *why = reason;
    return nullptr;
}

} // namespace platform
