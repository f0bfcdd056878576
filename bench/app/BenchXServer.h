// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <xcb/xproto.h>

#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>

namespace bench {

/// Starts a private 1440 × 900 Xvfb that dies with the benchmark, on a display it picks
/// itself, and waits until it takes connections. Returns ":N" and sets *pid.
std::string startXvfb(pid_t *pid);

/// The program's window: window itself or, under a window manager, one inside its frame (at
/// most three levels down), whose size fits.
std::optional<xcb_window_t> programWindow(xcb_connection_t *connection, xcb_window_t window,
    const std::function<bool(int width, int height)> &fits);

} // namespace bench
