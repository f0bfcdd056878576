// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace platform {

/// Turns off what the toolkit would wake a resting program for: Qt's global pixmap cache,
/// whose trimming timer fires 30 s after each new entry, and the end of idle thread-pool
/// threads 30 s after their last fill. Called once the application object exists, before the
/// first paint.
void quietIdleToolkit();

/// Whether this Qt fills large antialiased shapes on QThreadPool::globalInstance() (checked
/// against Qt 6.4.2), so that keeping its threads keeps their ends from waking the program.
bool isFillPoolKnown();

} // namespace platform
