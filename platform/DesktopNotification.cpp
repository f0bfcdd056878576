// SPDX-License-Identifier: GPL-3.0-or-later
#include "DesktopNotification.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>
#include <QTimer>
#include <QVariantMap>

namespace platform {

namespace {

// Sends notices over the session bus in two ways that share one message builder. notify() posts
// the call and leaves the answer to a watcher, so its result arrives only while the event loop
// runs; notifyNow() blocks for the reply and needs no loop. Both treat an error reply as a notice
// that was not taken.
QDBusMessage notifyCall(const QString &summary, const QString &body)
{
    QDBusMessage call
        = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
            QStringLiteral("/org/freedesktop/Notifications"),
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // The desktop entry tells the service whose notice it is (its icon, its settings).
    QVariantMap hints;
    if (!QGuiApplication::desktopFileName().isEmpty())
        hints.insert(QStringLiteral("desktop-entry"), QGuiApplication::desktopFileName());
    // The order and integer widths must match the signature of Notify: id 0 replaces no earlier
    // notice, the empty list offers no actions, and -1 leaves the display time to the service.
    call << QCoreApplication::applicationName() << quint32(0) << QStringLiteral("beadgrid")
         << summary << body << QStringList() << hints << qint32(-1);
    return call;
}

} // namespace

void notify(const QString &summary, const QString &body, std::function<void()> fallback)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        // Queued rather than called here, so fallback never runs inside notify(), just as when an
        // error reply arrives later.
        if (fallback)
            QTimer::singleShot(0, QCoreApplication::instance(), std::move(fallback));
        return;
    }
    const QDBusMessage call = notifyCall(summary, body);
    // The application owns the watcher in case no answer comes before it ends; otherwise the
    // handler below deletes it.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
        [fallback = std::move(fallback)](QDBusPendingCallWatcher *finished) {
            // An error reply is also what a bus without a notification service gives.
            if (finished->isError() && fallback)
                fallback();
            finished->deleteLater();
        });
}

bool notifyNow(const QString &summary, const QString &body, int timeoutMs)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    // A timeout also yields an error message, so it returns false like a refusal.
    return bus.call(notifyCall(summary, body), QDBus::Block, timeoutMs).type()
        == QDBusMessage::ReplyMessage;
}

} // namespace platform
