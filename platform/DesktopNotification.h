#pragma once

#include <QString>

#include <functional>

namespace platform {

/// A message to the user through the desktop's notification service
/// (org.freedesktop.Notifications on the session bus). Without a bus or a service,
/// fallback is run instead, on the calling thread's event loop; nothing ever blocks.
void notify(const QString &summary, const QString &body, std::function<void()> fallback);

} // namespace platform
