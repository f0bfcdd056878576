// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace platform {

/// The folder for the user's sockets and instance locks: $XDG_RUNTIME_DIR when it is a folder
/// the user owns that nobody else may enter, else a folder of our own in the temporary
/// folder, made and checked the same way. Never a name another user could have taken first.
/// Empty when there is no such folder, with the reason in why.
QString runtimeDirectory(QString *why = nullptr);

} // namespace platform
