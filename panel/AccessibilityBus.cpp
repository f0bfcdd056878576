// SPDX-License-Identifier: GPL-3.0-or-later
#include "AccessibilityBus.h"

#include <QAccessible>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QVersionNumber>
#include <QWidget>

namespace {

/// An object reference as the accessibility bus carries it: the sender's bus name and path.
struct BusReference
{
    QString service;
    QDBusObjectPath path;
};

} // namespace

Q_DECLARE_METATYPE(BusReference)

namespace {

QDBusArgument &operator<<(QDBusArgument &argument, const BusReference &reference)
{
    argument.beginStructure();
    argument << reference.service << reference.path;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, BusReference &reference)
{
    argument.beginStructure();
    argument >> reference.service >> reference.path;
    argument.endStructure();
    return argument;
}

// Checked against Qt 6.4's AT-SPI bridge, which connects to the accessibility bus under the
// connection name "a11y" and names an element /org/a11y/atspi/accessible/<uniqueId>.
constexpr int checkedMajor = 6;
constexpr int checkedMinor = 4;
const QString pathPrefix = QStringLiteral("/org/a11y/atspi/accessible/");

// The bridge's connection: clients know an event's element by its sender and path.
QDBusConnection bridge()
{
    return QDBusConnection(QStringLiteral("a11y"));
}

QString pathOf(QAccessibleInterface *element)
{
    return pathPrefix + QString::number(QAccessible::uniqueId(element));
}

// An object event of element with its details, in the form the bridge sends its own.
void sendEvent(QAccessibleInterface *element, const QString &member, const QString &kind,
    int detail, const QDBusVariant &data)
{
    if (!AccessibilityBus::isActive())
        return;
    QDBusConnection bus = bridge();
    QDBusMessage signal = QDBusMessage::createSignal(
        pathOf(element), QStringLiteral("org.a11y.atspi.Event.Object"), member);
    signal << kind << detail << 0 << QVariant::fromValue(data)
           << QVariant::fromValue(BusReference {
                  bus.baseService(), QDBusObjectPath(pathPrefix + QStringLiteral("root")) });
    bus.send(signal);
}

void sendState(QAccessibleInterface *element, const QString &state, bool on)
{
    if (element && element->isValid() && bridge().isConnected())
        sendEvent(element, QStringLiteral("StateChanged"), state, int(on), QDBusVariant(0));
}

void forward(QAccessibleEvent *event)
{
    const QAccessible::UpdateHandler self = QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(self);
}

// The bridge announces a widget shown or hidden with "showing" alone and drops a change of
// visibility reported as a state change: a client that looked before would keep the old
// "visible" forever.
void updateHandler(QAccessibleEvent *event)
{
    forward(event);
    QAccessibleInterface *element = event->accessibleInterface();
    // An announcement is heard as it shows; no client looks at it later.
    if (element && element->role() == QAccessible::Notification)
        return;
    switch (event->type()) {
    case QAccessible::ObjectShow:
    case QAccessible::ObjectHide:
        sendState(event->accessibleInterface(), QStringLiteral("visible"),
            event->type() == QAccessible::ObjectShow);
        break;
    case QAccessible::DescriptionChanged:
        // The bridge sends the new description as a reference to the element, which Orca 43
        // drops ("bad content sent to speak()"); the text itself it speaks for the focus.
        if (element && element->isValid() && bridge().isConnected()) {
            sendEvent(element, QStringLiteral("PropertyChange"),
                QStringLiteral("accessible-description"), 0,
                QDBusVariant(element->text(QAccessible::Description)));
        }
        break;
    case QAccessible::StateChanged: {
        const auto *change = static_cast<QAccessibleStateChangeEvent *>(event);
        if (change->changedStates().expanded) {
            QAccessibleInterface *element = event->accessibleInterface();
            sendState(element, QStringLiteral("expanded"), element && element->state().expanded);
        }
        if (change->changedStates().invisible) {
            QAccessibleInterface *element = event->accessibleInterface();
            const bool shown = element && !element->state().invisible;
            sendState(element, QStringLiteral("visible"), shown);
            sendState(element, QStringLiteral("showing"), shown);
        }
        break;
    }
    default:
        break;
    }
}

} // namespace

namespace AccessibilityBus {

bool isCheckedQt(const char *version)
{
    const QVersionNumber number = QVersionNumber::fromString(QLatin1String(version));
    return number.majorVersion() == checkedMajor && number.minorVersion() == checkedMinor;
}

bool isActive()
{
    static const bool checked = isCheckedQt(qVersion());
    return checked;
}

void installNotices()
{
    if (!isActive()) {
        qWarning("beadgrid: the accessibility notices were checked against Qt %d.%d only, not "
                 "%s: they stay off",
            checkedMajor, checkedMinor, qVersion());
        return;
    }
    qDBusRegisterMetaType<BusReference>();
    QAccessible::installUpdateHandler(updateHandler);
}

void sendChildren(QWidget *container, bool removed)
{
    // The bridge's own notice of new children carries the child as a plain text, which
    // clients reject.
    if (!QAccessible::isActive() || !bridge().isConnected())
        return;
    QAccessibleInterface *element = QAccessible::queryAccessibleInterface(container);
    if (!element || !element->isValid())
        return;
    int index = 0;
    for (QObject *part : container->children()) {
        auto *widget = qobject_cast<QWidget *>(part);
        if (!widget || widget->isWindow())
            continue;
        if (QAccessibleInterface *child = QAccessible::queryAccessibleInterface(widget)) {
            const BusReference reference { bridge().baseService(), QDBusObjectPath(pathOf(child)) };
            sendEvent(element, QStringLiteral("ChildrenChanged"),
                removed ? QStringLiteral("remove") : QStringLiteral("add"), index,
                QDBusVariant(QVariant::fromValue(reference)));
        }
        ++index;
    }
}

} // namespace AccessibilityBus
