// SPDX-License-Identifier: GPL-3.0-or-later
#include "DBusMenuExporter.h"

#include <QAction>
#include <QActionGroup>
#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QEvent>
#include <QGuiApplication>
#include <QMenu>

namespace platform::dbusmenu {

/// (ia{sv}av): an item, its properties and its children, each a variant of the same.
struct LayoutItem
{
    int id = 0;
    QVariantMap properties;
    QList<LayoutItem> children;
};

/// (ia{sv})
struct ItemProperties
{
    int id = 0;
    QVariantMap properties;
};
using ItemPropertiesList = QList<ItemProperties>;

/// (ias)
struct ItemKeys
{
    int id = 0;
    QStringList keys;
};
using ItemKeysList = QList<ItemKeys>;

/// (isvu)
struct Event
{
    int id = 0;
    QString eventId;
    QDBusVariant data;
    uint timestamp = 0;
};
using EventList = QList<Event>;

} // namespace platform::dbusmenu

using namespace platform::dbusmenu;

Q_DECLARE_METATYPE(LayoutItem)
Q_DECLARE_METATYPE(ItemProperties)
Q_DECLARE_METATYPE(ItemKeys)
Q_DECLARE_METATYPE(Event)

namespace platform::dbusmenu {

// Each child is boxed in a variant, and marshalling that variant runs this operator again for the
// child. That works only once registerTypes() has told QtDBus how to write a LayoutItem held in a
// QVariant.
QDBusArgument &operator<<(QDBusArgument &argument, const LayoutItem &item)
{
    argument.beginStructure();
    argument << item.id << item.properties;
    // The element type is named even for an item without children, because an empty D-Bus array
    // still carries its signature.
    argument.beginArray(QMetaType::fromType<QDBusVariant>());
    for (const LayoutItem &child : item.children)
        argument << QDBusVariant(QVariant::fromValue(child));
    argument.endArray();
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, LayoutItem &item)
{
    argument.beginStructure();
    argument >> item.id >> item.properties;
    // The target may have been filled before, and the loop below only appends.
    item.children.clear();
    argument.beginArray();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        const QVariant value = child.variant();
        // A structure inside a variant arrives still marshalled, as a QDBusArgument, and is read
        // by this same operator in turn. A child of another type is passed over.
        if (value.canConvert<QDBusArgument>()) {
            LayoutItem childItem;
            value.value<QDBusArgument>() >> childItem;
            item.children.append(childItem);
        }
    }
    argument.endArray();
    argument.endStructure();
    return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const ItemProperties &item)
{
    argument.beginStructure();
    argument << item.id << item.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, ItemProperties &item)
{
    argument.beginStructure();
    argument >> item.id >> item.properties;
    argument.endStructure();
    return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const ItemKeys &item)
{
    argument.beginStructure();
    argument << item.id << item.keys;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, ItemKeys &item)
{
    argument.beginStructure();
    argument >> item.id >> item.keys;
    argument.endStructure();
    return argument;
}

// D-Bus carries no field names, so the order written here, the order read below and the signature
// (isvu) have to change together.
QDBusArgument &operator<<(QDBusArgument &argument, const Event &event)
{
    argument.beginStructure();
    argument << event.id << event.eventId << event.data << event.timestamp;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, Event &event)
{
    argument.beginStructure();
    argument >> event.id >> event.eventId >> event.data >> event.timestamp;
    argument.endStructure();
    return argument;
}

} // namespace platform::dbusmenu

namespace {

const QString interfaceName = QStringLiteral("com.canonical.dbusmenu");

void registerTypes()
{
    // The initialiser of a static runs once, however many exporters are made. The list types are
    // registered beside their elements because the adaptor's slots and signals pass whole lists.
    static const bool registered = [] {
        qDBusRegisterMetaType<LayoutItem>();
        qDBusRegisterMetaType<ItemProperties>();
        qDBusRegisterMetaType<ItemPropertiesList>();
        qDBusRegisterMetaType<ItemKeys>();
        qDBusRegisterMetaType<ItemKeysList>();
        qDBusRegisterMetaType<Event>();
        qDBusRegisterMetaType<EventList>();
        return true;
    }();
    Q_UNUSED(registered);
}

/// Qt marks mnemonics with "&", dbusmenu with "_".
QString dbusMenuLabel(QString text)
{
    // Literal underscores are doubled before any "&" becomes "_"; the other way round, the
    // mnemonic marks would be doubled too. "&Save_as && quit" first becomes "&Save__as && quit",
    // and the loop then turns it into "_Save__as & quit".
    text.replace(QLatin1Char('_'), QLatin1String("__"));
    QString label;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) != QLatin1Char('&'))
            label += text.at(i);
        else if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('&'))
            label += text.at(++i);
        else
            label += QLatin1Char('_');
    }
    return label;
}

// Builds the properties afresh from the action on every call, so nothing has to be kept in step
// with it. A separator gets only its type and visibility, and the toggle keys appear only for a
// checkable action.
QVariantMap itemProperties(const QAction *action)
{
    QVariantMap properties;
    if (action->isSeparator()) {
        properties.insert(QStringLiteral("type"), QStringLiteral("separator"));
    } else {
        properties.insert(QStringLiteral("label"), dbusMenuLabel(action->text()));
        properties.insert(QStringLiteral("enabled"), action->isEnabled());
        if (action->isCheckable()) {
            properties.insert(QStringLiteral("toggle-type"),
                action->actionGroup() && action->actionGroup()->isExclusive()
                    ? QStringLiteral("radio")
                    : QStringLiteral("checkmark"));
            properties.insert(QStringLiteral("toggle-state"), action->isChecked() ? 1 : 0);
        }
    }
    // A hidden action is still listed and merely marked invisible. Leaving it out would shift the
    // ids after it away from the positions that DBusMenuExporter::action() counts.
    properties.insert(QStringLiteral("visible"), action->isVisible());
    return properties;
}

// No names means every property. A name the item lacks is left out rather than sent empty: asking
// a plain action for "label" and "toggle-state" yields the label alone.
QVariantMap filtered(const QVariantMap &properties, const QStringList &names)
{
    if (names.isEmpty())
        return properties;
    QVariantMap kept;
    for (const QString &name : names) {
        const auto found = properties.constFind(name);
        if (found != properties.constEnd())
            kept.insert(name, *found);
    }
    return kept;
}

} // namespace

namespace platform {

/// com.canonical.dbusmenu for one flat menu: the root (id 0) and its actions (ids 1…n).
class DBusMenuAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
    Q_PROPERTY(uint Version READ version)
    Q_PROPERTY(QString TextDirection READ textDirection)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(QStringList IconThemePath READ iconThemePath)
public:
    // Being a child of the exporter is what attaches the adaptor to the exported object, and it
    // also frees it. Each layoutChanged() goes out as LayoutUpdated for parent 0, the root, so a
    // change to one item announces the whole menu.
    explicit DBusMenuAdaptor(DBusMenuExporter *exporter)
        : QDBusAbstractAdaptor(exporter)
        , m_exporter(exporter)
    {
        connect(exporter, &DBusMenuExporter::layoutChanged, this,
            [this](uint revision) { Q_EMIT LayoutUpdated(revision, 0); });
    }

    uint version() const { return 3; }
    QString textDirection() const
    {
        return QGuiApplication::isRightToLeft() ? QStringLiteral("rtl") : QStringLiteral("ltr");
    }
    QString status() const { return QStringLiteral("normal"); }
    QStringList iconThemePath() const { return {}; }

public Q_SLOTS:
    // QtDBus replies with the returned revision first and layout second. For an unknown id the
    // error reply has already gone out from unknownItem(), and the 0 returned after it is not
    // sent.
    uint GetLayout(int parentId, int recursionDepth, const QStringList &propertyNames,
        platform::dbusmenu::LayoutItem &layout)
    {
        if (parentId != 0 && !m_exporter->action(parentId)) {
            unknownItem(parentId);
            return 0;
        }
        layout.id = parentId;
        if (parentId != 0) {
            layout.properties
                = filtered(itemProperties(m_exporter->action(parentId)), propertyNames);
            return m_exporter->revision();
        }
        layout.properties.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
        // Depth 0 asks for the root alone. Any other depth, -1 included, gives the same single
        // level, since the items have no children. A menu that has been destroyed leaves a root
        // without items.
        if (recursionDepth == 0 || !m_exporter->menu())
            return m_exporter->revision();
        const QList<QAction *> actions = m_exporter->menu()->actions();
        // An id is the position plus one, the inverse of DBusMenuExporter::action(). Ids are
        // therefore not stable: when the first of three actions is removed, item 2 becomes item 1,
        // and the host has to read the layout again.
        for (qsizetype i = 0; i < actions.size(); ++i)
            layout.children.append(
                { int(i + 1), filtered(itemProperties(actions[i]), propertyNames), {} });
        return m_exporter->revision();
    }

    QList<platform::dbusmenu::ItemProperties> GetGroupProperties(
        const QList<int> &ids, const QStringList &propertyNames)
    {
        ItemPropertiesList items;
        for (int id : ids) {
            if (id == 0)
                items.append({ 0,
                    filtered({ { QStringLiteral("children-display"), QStringLiteral("submenu") } },
                        propertyNames) });
            else if (const QAction *action = m_exporter->action(id))
                items.append({ id, filtered(itemProperties(action), propertyNames) });
        }
        return items;
    }

    QDBusVariant GetProperty(int id, const QString &name)
    {
        const QAction *action = m_exporter->action(id);
        if (!action) {
            unknownItem(id);
            return {};
        }
        return QDBusVariant(itemProperties(action).value(name));
    }

    void Event(int id, const QString &eventId, const QDBusVariant &data, uint timestamp)
    {
        Q_UNUSED(data);
        Q_UNUSED(timestamp);
        if (!happen(id, eventId))
            unknownItem(id);
    }

    QList<int> EventGroup(const QList<platform::dbusmenu::Event> &events)
    {
        QList<int> idErrors;
        // The type is written in full because plain Event names the slot inside this class.
        for (const platform::dbusmenu::Event &event : events) {
            if (!happen(event.id, event.eventId))
                idErrors.append(event.id);
        }
        return idErrors;
    }

    bool AboutToShow(int id)
    {
        Q_UNUSED(id);
        // The items are always current: the host never needs to fetch them again for a show.
        return false;
    }

    // The returned list holds the items that need an update, none here as in AboutToShow();
    // idErrors is a second output and collects the ids that match no action.
    QList<int> AboutToShowGroup(const QList<int> &ids, QList<int> &idErrors)
    {
        for (int id : ids) {
            if (id != 0 && !m_exporter->action(id))
                idErrors.append(id);
        }
        return {};
    }

Q_SIGNALS:
    void ItemsPropertiesUpdated(const QList<platform::dbusmenu::ItemProperties> &updatedProps,
        const QList<platform::dbusmenu::ItemKeys> &removedProps);
    void LayoutUpdated(uint revision, int parent);
    void ItemActivationRequested(int id, uint timestamp);

private:
    // False means only that the id is unknown. The root, events other than "clicked", and clicks
    // on a disabled item or a separator are accepted without effect, so the host gets no error for
    // them.
    bool happen(int id, const QString &eventId)
    {
        QAction *action = m_exporter->action(id);
        if (id != 0 && !action)
            return false;
        // The host waits for the reply: the action (quitting, say) runs after it has gone.
        if (action && eventId == QLatin1String("clicked") && action->isEnabled()
            && !action->isSeparator())
            QMetaObject::invokeMethod(action, &QAction::trigger, Qt::QueuedConnection);
        return true;
    }

    // The call's context is kept on the exporter, so the error is sent through it. Outside a D-Bus
    // call there is no message to answer, hence the check.
    void unknownItem(int id)
    {
        if (m_exporter->calledFromDBus())
            m_exporter->sendErrorReply(
                QDBusError::InvalidArgs, QStringLiteral("no menu item %1").arg(id));
    }

    DBusMenuExporter *m_exporter;
};

// The types and the adaptor are in place before registerObject() makes the path reachable, so a
// host's first call finds them. Of the bus only the connection name is kept, in m_service, and the
// destructor uses it to get the same connection back.
DBusMenuExporter::DBusMenuExporter(QMenu *menu, const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
    , m_menu(menu)
    , m_service(bus.name())
{
    registerTypes();
    new DBusMenuAdaptor(this);
    if (menu)
        menu->installEventFilter(this);
    QDBusConnection(bus).registerObject(objectPath, this, QDBusConnection::ExportAdaptors);
}

DBusMenuExporter::~DBusMenuExporter()
{
    QDBusConnection(m_service).unregisterObject(objectPath);
}

// With three actions, ids 1 to 3 give positions 0 to 2, while 0 and 4 give null. The root thus has
// no action, and callers have to tell id 0 from an unknown one themselves. A destroyed menu clears
// m_menu, and every id gives null.
QAction *DBusMenuExporter::action(int id) const
{
    if (!m_menu || id < 1 || id > m_menu->actions().size())
        return nullptr;
    return m_menu->actions().at(id - 1);
}

bool DBusMenuExporter::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_menu
        && (event->type() == QEvent::ActionAdded || event->type() == QEvent::ActionChanged
            || event->type() == QEvent::ActionRemoved)) {
        // Raised before the signal, so a host that answers with GetLayout() receives the revision
        // it was told of or a later one. Each event counts by itself: adding three actions raises
        // it by three.
        ++m_revision;
        Q_EMIT layoutChanged(m_revision);
    }
    return QObject::eventFilter(watched, event);
}

} // namespace platform

#include "DBusMenuExporter.moc"
