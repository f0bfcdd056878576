// SPDX-License-Identifier: GPL-3.0-or-later
#include "FakeColourPortal.h"

#include <QDBusConnection>
#include <QUuid>

QDBusVariant FakeColourPortal::Read(const QString &group, const QString &key)
{
    QVariant value = true;
    // The portal's colour scheme is an unsigned integer, hence the uint. Read() runs on the
    // service's thread while a test may set the scheme from another, which is why it is atomic.
    if (group == QLatin1String("org.freedesktop.appearance")
        && key == QLatin1String("color-scheme"))
        value = uint(scheme);
    // A variant holding the variant, as the real portal answers.
    return QDBusVariant(QVariant::fromValue(QDBusVariant(value)));
}

ColourPortalService::~ColourPortalService()
{
    // The thread must have ended before the members go: m_portal is destroyed first, and no call
    // may be running in it then.
    m_thread.quit();
    m_thread.wait();
}

bool ColourPortalService::start(const QString &busAddress)
{
    // A fresh connection name keeps several services in one process from sharing a connection.
    QDBusConnection bus = QDBusConnection::connectToBus(
        busAddress, QStringLiteral("portal-") + QUuid::createUuid().toString(QUuid::Id128));
    if (!bus.isConnected())
        return false;
    // The portal moves before it is registered, so that its slots run in m_thread from the first
    // call on.
    m_portal->moveToThread(&m_thread);
    m_thread.start();
    return bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), m_portal.get(),
               QDBusConnection::ExportAllSlots)
        && bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
}
