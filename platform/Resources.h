// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace platform {

/// The directory that holds Audio/ and the other resources: $BEADGRID_DATA_DIR when set,
/// else share/beadgrid beside the program (installed or in the build tree).
QString resourceDirectory();
/// resourceDirectory() + "/" + relativePath.
QString resourcePath(const QString &relativePath);

} // namespace platform
