#include "ScreenReaderStatus.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace platform {

namespace {

const QString service = QStringLiteral("org.a11y.Bus");
const QString path = QStringLiteral("/org/a11y/bus");
const QString statusInterface = QStringLiteral("org.a11y.Status");
const QString enabledProperty = QStringLiteral("ScreenReaderEnabled");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

} // namespace

ScreenReaderStatus &ScreenReaderStatus::instance()
{
    static ScreenReaderStatus *status = new ScreenReaderStatus(qApp);
    return *status;
}

ScreenReaderStatus::ScreenReaderStatus(QObject *parent)
    : QObject(parent)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    bus.connect(service, path, propertiesInterface, QStringLiteral("PropertiesChanged"), this,
        SLOT(propertiesChanged(QDBusMessage)));
    QDBusMessage get
        = QDBusMessage::createMethodCall(service, path, propertiesInterface, QStringLiteral("Get"));
    get << statusInterface << enabledProperty;
    // Never wait for the bus: no accessibility bus (or a slow one) leaves typing as set.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(get), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        const QDBusPendingReply<QDBusVariant> reply = *w;
        if (!reply.isError())
            setRunning(reply.value().variant().toBool());
        w->deleteLater();
    });
}

std::optional<bool> ScreenReaderStatus::runningFromChange(const QDBusMessage &message)
{
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() < 2 || arguments.at(0).toString() != statusInterface)
        return std::nullopt;
    const QVariantMap changed = qdbus_cast<QVariantMap>(arguments.at(1));
    const auto value = changed.constFind(enabledProperty);
    if (value == changed.cend())
        return std::nullopt;
    return value->toBool();
}

void ScreenReaderStatus::propertiesChanged(const QDBusMessage &message)
{
    if (const std::optional<bool> running = runningFromChange(message))
        setRunning(*running);
}

void ScreenReaderStatus::setRunning(bool running)
{
    if (m_running == running)
        return;
    m_running = running;
    Q_EMIT runningChanged(running);
}

} // namespace platform
