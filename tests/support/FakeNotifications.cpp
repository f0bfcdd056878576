// SPDX-License-Identifier: GPL-3.0-or-later
#include "FakeNotifications.h"

bool FakeNotifications::serveOn(QDBusConnection bus)
{
    // The object is registered before the name, so a client that waits for the name finds the
    // object behind it.
    return bus.isConnected()
        && bus.registerObject(
            QStringLiteral("/org/freedesktop/Notifications"), this, QDBusConnection::ExportAllSlots)
        && bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
}

uint FakeNotifications::Notify(const QString &app, uint replaces, const QString &icon,
    const QString &summary, const QString &body, const QStringList &actions,
    const QVariantMap &hints, int timeout)
{
    Q_UNUSED(replaces)
    Q_UNUSED(actions)
    Q_UNUSED(timeout)
    shown.append(
        { app, icon, summary, body, hints.value(QStringLiteral("desktop-entry")).toString() });
    // The id is the entry's position counted from 1, so it is never 0. A replacement is appended
    // like any other notification and gets a new id.
    return uint(shown.size());
}
