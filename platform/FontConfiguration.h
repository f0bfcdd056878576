// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace platform {

/// Reads the font configuration (its files and the font caches) unless it is read. The
/// toolkit's font database reads the same one when it first needs it, so a start-up can have
/// this done on another thread meanwhile.
void loadFontConfiguration();

} // namespace platform
