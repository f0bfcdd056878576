// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFunctionPointer>
#include <QString>

namespace platform {

/// The entry point of one of our modules, loaded for the rest of the process. The modules
/// live in lib/beadgrid: looked for beside the program as installed (the build tree has the
/// same layout), then in the install location; buildPath, the build tree's own copy, only for
/// the build tree's programs. Null when none loads, with the reason in why.
QFunctionPointer moduleEntry(
    const QString &fileName, const QString &buildPath, const char *entry, QString *why = nullptr);

} // namespace platform
