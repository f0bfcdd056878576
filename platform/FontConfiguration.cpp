// SPDX-License-Identifier: GPL-3.0-or-later
#include "FontConfiguration.h"

#include <fontconfig/fontconfig.h>

namespace platform {

void loadFontConfiguration()
{
    // Keeps the first configuration loaded; later calls, Qt's included, return it.
    FcInit();
}

} // namespace platform
