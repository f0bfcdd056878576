// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <cstdint>

namespace platform {

/// Asks the running widget host to reload its widgets' timelines, over a local socket that
/// only the user can reach ($XDG_RUNTIME_DIR). Without a running host there is nothing to
/// reload, and that is not an error.
class WidgetCenter
{
public:
    /// What a client asks of the host: one byte per request.
    enum class Message : std::uint8_t {
        ReloadAllTimelines = 1,
    };
    /// The host's answer once the request has been carried out.
    static constexpr std::uint8_t acknowledged = 0x06;

    /// Full path of the host's socket in the user's runtime directory; empty when the user
    /// has no usable one, with the reason in why.
    static QString serverName(QString *why = nullptr);
    /// Full path of the lock that keeps to one host per user; empty as serverName().
    static QString lockPath(QString *why = nullptr);

    /// Makes the running host read every placed widget's timeline anew and redraw it;
    /// waits at most timeoutMs for the host to confirm. True when a host confirmed, false
    /// when none runs (or it did not answer in time).
    static bool reloadAllTimelines(int timeoutMs = 2000);
};

} // namespace platform
