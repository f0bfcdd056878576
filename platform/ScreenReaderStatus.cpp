// SPDX-License-Identifier: GPL-3.0-or-later
#include "ScreenReaderStatus.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QThread>

namespace platform {

namespace {

// Combines two sources into one running state: the enabled property on the session bus, and the
// focus listeners registered on the accessibility bus. The constructor subscribes to the first and
// asks for the second bus's address; the answer starts a thread that opens that connection, and
// its end leads to listenToRegistry(), which subscribes and fetches the listeners already there.
// Replies and signals alike change the state through update(), which alone emits runningChanged().
const QString busService = QStringLiteral("org.a11y.Bus");
const QString busPath = QStringLiteral("/org/a11y/bus");
const QString statusInterface = QStringLiteral("org.a11y.Status");
const QString enabledProperty = QStringLiteral("ScreenReaderEnabled");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString registryService = QStringLiteral("org.a11y.atspi.Registry");
const QString registryPath = QStringLiteral("/org/a11y/atspi/registry");
const QString registryInterface = QStringLiteral("org.a11y.atspi.Registry");
const QString connectionName = QStringLiteral("beadgrid-screen-reader-status");

} // namespace

ScreenReaderStatus &ScreenReaderStatus::instance()
{
    // Owned by the application object, whose end deletes it and so runs the destructor's bounded
    // wait.
    static ScreenReaderStatus *status = new ScreenReaderStatus(qApp);
    return *status;
}

ScreenReaderStatus::ScreenReaderStatus(QObject *parent)
    : QObject(parent)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // Subscribed before the current value is asked for, so that a change made in between is not
    // missed.
    bus.connect(busService, busPath, propertiesInterface, QStringLiteral("PropertiesChanged"), this,
        SLOT(propertiesChanged(QDBusMessage)));
    QDBusMessage get
        = QDBusMessage::createMethodCall(busService, busPath, propertiesInterface, "Get");
    get << statusInterface << enabledProperty;
    // Never wait for a bus: none (or a slow one) leaves typing as set.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(get), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        // Properties.Get wraps its result in a variant, hence QDBusVariant first and the bool
        // inside it. On an error m_enabled keeps its value.
        const QDBusPendingReply<QDBusVariant> reply = *w;
        if (!reply.isError())
            update([this, on = reply.value().variant().toBool()] { m_enabled = on; });
        w->deleteLater();
    });
    // The accessibility bus is separate from the session bus, which only tells where to reach it.
    QDBusMessage address = QDBusMessage::createMethodCall(
        busService, busPath, busService, QStringLiteral("GetAddress"));
    auto *addressWatcher = new QDBusPendingCallWatcher(bus.asyncCall(address), this);
    connect(addressWatcher, &QDBusPendingCallWatcher::finished, this,
        [this](QDBusPendingCallWatcher *w) {
            const QDBusPendingReply<QString> reply = *w;
            if (!reply.isError())
                connectRegistry(reply.value());
            w->deleteLater();
        });
}

// Destroying a QThread that still runs aborts the process, so m_connecting may delete its thread
// only after wait() has succeeded.
ScreenReaderStatus::~ScreenReaderStatus()
{
    // A bus that never answers must not hold up a quit: after half a second the thread is
    // left to end with the process.
    if (m_connecting && !m_connecting->wait(QDeadlineTimer(500)))
        m_connecting.release();
}

void ScreenReaderStatus::connectRegistry(const QString &address)
{
    // m_connecting is kept after the thread has finished, so it also marks that the one attempt to
    // connect was made.
    if (m_connecting)
        return;
    // A connection of our own: the toolkit's bridge keeps its own to the same bus. Opening it
    // waits for the bus's answers, which come while the first frame is drawn.
    m_connecting.reset(
        QThread::create([address] { QDBusConnection::connectToBus(address, connectionName); }));
    // finished is emitted in the new thread, but this object lives in another, so the slot is
    // queued and runs in this object's thread. Connected before start(), or a quick end could go
    // unheard.
    connect(m_connecting.get(), &QThread::finished, this, &ScreenReaderStatus::listenToRegistry);
    m_connecting->start();
}

void ScreenReaderStatus::listenToRegistry()
{
    // Looks up by name the connection the thread opened; if that failed, the listener table stays
    // empty and only m_enabled counts.
    QDBusConnection bus(connectionName);
    if (!bus.isConnected())
        return;
    // Both signals are subscribed to before the list is requested, so that no registration falls
    // between the two.
    bus.connect(registryService, registryPath, registryInterface,
        QStringLiteral("EventListenerRegistered"), this, SLOT(listenerRegistered(QDBusMessage)));
    bus.connect(registryService, registryPath, registryInterface,
        QStringLiteral("EventListenerDeregistered"), this,
        SLOT(listenerDeregistered(QDBusMessage)));
    const QDBusMessage get = QDBusMessage::createMethodCall(
        registryService, registryPath, registryInterface, QStringLiteral("GetRegisteredEvents"));
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(get), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        // The reply is taken as a raw message because its array of structures is decoded by hand
        // below.
        const QDBusMessage reply = w->reply();
        w->deleteLater();
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return;
        // a(ss): the listener's bus name and the event.
        const QDBusArgument list = reply.arguments().first().value<QDBusArgument>();
        QHash<QString, int> listeners;
        list.beginArray();
        while (!list.atEnd()) {
            QString client;
            QString event;
            list.beginStructure();
            list >> client >> event;
            list.endStructure();
            // A client listed with "focus:", "object:state-changed:focused" and "window:activate"
            // ends with a count of 2; one with no focus event gets no entry.
            if (followsFocus(event))
                ++listeners[client];
        }
        list.endArray();
        // The list replaces the table instead of being added to it, so registrations already
        // counted from signals before the reply do not count twice.
        update([this, listeners] { m_focusListeners = listeners; });
    });
}

std::optional<bool> ScreenReaderStatus::enabledFromChange(const QDBusMessage &message)
{
    const QList<QVariant> arguments = message.arguments();
    // The signal carries the interface name, then the changed properties; the object's other
    // interfaces send it too and are ignored here.
    if (arguments.size() < 2 || arguments.at(0).toString() != statusInterface)
        return std::nullopt;
    // Inside a message the map is still marshalled as a QDBusArgument, which qdbus_cast unpacks.
    const QVariantMap changed = qdbus_cast<QVariantMap>(arguments.at(1));
    const auto value = changed.constFind(enabledProperty);
    if (value == changed.cend())
        return std::nullopt;
    return value->toBool();
}

bool ScreenReaderStatus::followsFocus(const QString &event)
{
    // Case and hyphens are dropped before comparing: "Focus::" becomes "focus::" and matches the
    // prefix, "object:state-changed:focused" becomes "object:statechanged:focused" and matches
    // whole.
    const QString e = event.toLower().remove(QLatin1Char('-'));
    return e.startsWith(QLatin1String("focus:"))
        || e == QLatin1String("object:statechanged:focused");
}

void ScreenReaderStatus::propertiesChanged(const QDBusMessage &message)
{
    if (const std::optional<bool> enabled = enabledFromChange(message))
        update([this, on = *enabled] { m_enabled = on; });
}

void ScreenReaderStatus::listenerRegistered(const QDBusMessage &message)
{
    const QList<QVariant> arguments = message.arguments();
    // Argument 0 is the client's bus name, 1 the event. A client not yet in the table starts from
    // 0, so its first event makes 1.
    if (arguments.size() >= 2 && followsFocus(arguments.at(1).toString()))
        update([this, client = arguments.at(0).toString()] { ++m_focusListeners[client]; });
}

void ScreenReaderStatus::listenerDeregistered(const QDBusMessage &message)
{
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() < 2 || !followsFocus(arguments.at(1).toString()))
        return;
    update([this, client = arguments.at(0).toString()] {
        // Entries at zero must go, since isRunning() asks only whether the table is empty: a count
        // of 2 falls to 1 and stays, the next call removes it. An unknown client is inserted at 0,
        // falls to -1 and is removed at once.
        if (--m_focusListeners[client] <= 0)
            m_focusListeners.remove(client);
    });
}

// Every state change must pass through here, as the signal depends on comparing isRunning() before
// and after. With m_enabled already true, a first focus listener changes the table but emits
// nothing.
void ScreenReaderStatus::update(const std::function<void()> &change)
{
    const bool before = isRunning();
    change();
    if (isRunning() != before)
        Q_EMIT runningChanged(isRunning());
}

} // namespace platform
