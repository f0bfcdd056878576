// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <functional>

namespace platform {

/// A message to the user through the desktop's notification service
/// (org.freedesktop.Notifications on the session bus). Without a bus or a service,
/// fallback is run instead, on the calling thread's event loop; nothing ever blocks.
void notify(const QString &summary, const QString &body, std::function<void()> fallback);
/// The same for a program on its way out, whose event loop has ended: the message is sent at
/// once and its answer waited for up to timeoutMs. False when no service took it.
bool notifyNow(const QString &summary, const QString &body, int timeoutMs);

} // namespace platform
