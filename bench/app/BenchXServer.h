// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <sys/types.h>

namespace bench {

/// Starts a private 1440 × 900 Xvfb that dies with the benchmark, on a display it picks
/// itself, and waits until it takes connections. Returns ":N" and sets *pid.
std::string startXvfb(pid_t *pid);

} // namespace bench
