// SPDX-License-Identifier: GPL-3.0-or-later
#include "DBusMenuExporter.h"
#include "StatusNotifierItem.h"

#include <QApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QMenu>
#include <QPixmap>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <chrono>
#include <future>
#include <memory>

// The tray item as a StatusNotifierItem host sees it, on a session bus of the test's own: the
// watcher is a stand-in on a connection of its own, which the test closes to make it go away.

namespace {

const QString itemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString menuInterface = QStringLiteral("com.canonical.dbusmenu");

/// The watcher's side: who registered.
class FakeWatcher : public QObject
{
    Q_OBJECT
public:
    // A connection of its own gives the watcher its own identity on the bus, so it can vanish
    // while the item's side stays connected.
    explicit FakeWatcher(const QString &connectionName)
        : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName))
    {
        makeAdaptor();
    }
    // Qt closes the connection only when the last QDBusConnection for it is gone. That is m_bus,
    // destroyed right after this body, and the bus then drops the watcher's service name.
    ~FakeWatcher() override { QDBusConnection::disconnectFromBus(m_bus.name()); }

    QStringList registered() const { return m_registered; }
    void makeAdaptor();
    void add(const QString &service) { m_registered.append(service); }

    bool start()
    {
        // The object is exported before the name is claimed, so whoever sees the name appear can
        // call the object at once. ExportAdaptors publishes what the adaptor offers, not the slots
        // of FakeWatcher itself.
        return m_bus.registerObject(
                   QStringLiteral("/StatusNotifierWatcher"), this, QDBusConnection::ExportAdaptors)
            && m_bus.registerService(platform::StatusNotifierItem::watcherService);
    }

private:
    QDBusConnection m_bus;
    QStringList m_registered;
};

// Qt turns the public slots and properties of an adaptor into the methods and properties of the
// D-Bus interface named here, so their spelling is part of the protocol.
class FakeWatcherAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
public:
    explicit FakeWatcherAdaptor(FakeWatcher *watcher)
        : QDBusAbstractAdaptor(watcher)
        , m_watcher(watcher)
    { }
    bool hostRegistered() const { return true; }

public Q_SLOTS:
    void RegisterStatusNotifierItem(const QString &service) { m_watcher->add(service); }

private:
    FakeWatcher *m_watcher;
};

void FakeWatcher::makeAdaptor()
{
    // The adaptor becomes a child of the watcher, which is how registerObject() finds it and who
    // deletes it. This body stands below the adaptor because it needs the complete type.
    new FakeWatcherAdaptor(this);
}

// Each caller passes a new name, because connectToBus() returns the existing connection for a name
// already in use. The result is null when a registration failed.
std::unique_ptr<FakeWatcher> startWatcher(const QString &name)
{
    auto watcher = std::make_unique<FakeWatcher>(name);
    return watcher->start() ? std::move(watcher) : nullptr;
}

QDBusMessage callItem(const platform::StatusNotifierItem &item, const QString &path,
    const QString &interface, const QString &method, const QVariantList &arguments)
{
    // Addressed by the item's own service name, as a host would do it. A refusal or a wait of more
    // than 5 s comes back as an error message, not as an exception.
    QDBusMessage call = QDBusMessage::createMethodCall(item.serviceName(), path, interface, method);
    call.setArguments(arguments);
    return QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
}

QVariant itemProperty(const platform::StatusNotifierItem &item, const QString &name)
{
    const QDBusMessage reply = callItem(item, platform::StatusNotifierItem::objectPath,
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
        { itemInterface, name });
    // Get wraps its result in a variant, which is taken off here. An error reply holds no such
    // variant and ends as an invalid QVariant.
    return reply.arguments().value(0).value<QDBusVariant>().variant();
}

/// Asks from a thread of its own: the watcher answers on this one, which must not wait.
bool hostAvailable()
{
    std::future<bool> answer = std::async(
        std::launch::async, [] { return platform::StatusNotifierItem::isHostAvailable(); });
    // qWaitFor() runs this thread's event loop between the checks, which lets the watcher answer.
    // The zero wait only asks whether the result is there.
    const bool answered = QTest::qWaitFor(
        [&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
        10000);
    // After a timeout this is false without calling get(), which would block.
    return answered && answer.get();
}

struct MenuItem
{
    int id = 0;
    QVariantMap properties;
};

/// The root's children from a GetLayout reply: (ia{sv}av), each child a variant of the same.
QList<MenuItem> layoutChildren(const QDBusArgument &layout)
{
    QList<MenuItem> children;
    int id = -1;
    QVariantMap properties;
    // The reads must follow the signature step by step. The root's id and properties come first
    // and are read only to reach the array of children.
    layout.beginStructure();
    layout >> id >> properties;
    layout.beginArray();
    while (!layout.atEnd()) {
        QDBusVariant child;
        layout >> child;
        // Must be const: QDBusArgument has overloads for reading and writing, and a non-const
        // object would pick the writing beginStructure().
        const QDBusArgument item = child.variant().value<QDBusArgument>();
        MenuItem entry;
        item.beginStructure();
        item >> entry.id >> entry.properties;
        // A child's own children are left unread, which is enough for a menu without submenus.
        item.endStructure();
        children.append(entry);
    }
    layout.endArray();
    layout.endStructure();
    return children;
}

} // namespace

class StatusNotifierItemTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void hostAvailableOnlyWithAWatcher();
    void registersAgainWhenTheWatcherComesBack();
    void iconInNetworkByteOrder();
    void activationGivesThePlace_data();
    void activationGivesThePlace();
    void menuThroughDBusMenu();

private:
    std::unique_ptr<platform::StatusNotifierItem> makeItem();

    // Shared by the items of the different tests and longer-lived than each of them, since
    // makeItem() only passes its address.
    QMenu m_menu;
    QAction *m_quit = nullptr;
};

void StatusNotifierItemTest::initTestCase()
{
    // A skip in initTestCase() skips the whole class.
    if (!QDBusConnection::sessionBus().isConnected())
        QSKIP("needs a session bus (run under dbus-run-session)");
    m_menu.addAction(QStringLiteral("打开独立窗口"));
    m_menu.addSeparator();
    // menuThroughDBusMenu() relies on this order: entry 0 opens the window, 1 is the separator, 2
    // quits. The menu owns the action, and m_quit only points to it.
    m_quit = m_menu.addAction(QStringLiteral("退出珠格"));
}

std::unique_ptr<platform::StatusNotifierItem> StatusNotifierItemTest::makeItem()
{
    auto item = std::make_unique<platform::StatusNotifierItem>(QStringLiteral("test-item"));
    // Larger than the sizes asked for later, since QIcon scales a pixmap down but not up.
    QPixmap red(64, 64);
    red.fill(Qt::red);
    item->setIcon(QIcon(red));
    item->setToolTip(QStringLiteral("tip"));
    item->setContextMenu(&m_menu);
    return item;
}

void StatusNotifierItemTest::hostAvailableOnlyWithAWatcher()
{
    QVERIFY(!hostAvailable());
    const std::unique_ptr<FakeWatcher> watcher = startWatcher(QStringLiteral("watcher-1"));
    QVERIFY(watcher);
    QVERIFY(hostAvailable());
}

void StatusNotifierItemTest::registersAgainWhenTheWatcherComesBack()
{
    std::unique_ptr<FakeWatcher> watcher = startWatcher(QStringLiteral("watcher-2"));
    QVERIFY(watcher);
    const std::unique_ptr<platform::StatusNotifierItem> item = makeItem();
    QSignalSpy changes(item.get(), &platform::StatusNotifierItem::registeredChanged);
    item->show();
    QTRY_VERIFY(item->isRegistered());
    QCOMPARE(watcher->registered(), QStringList { item->serviceName() });

    watcher.reset();
    // The loss arrives as a message from the bus, so the event loop has to run before it shows.
    QTRY_VERIFY(!item->isRegistered());
    watcher = startWatcher(QStringLiteral("watcher-3"));
    QVERIFY(watcher);
    // The new watcher starts with an empty list, so a single entry proves that the item registered
    // anew, and only once.
    QTRY_COMPARE(watcher->registered(), QStringList { item->serviceName() });
    QTRY_VERIFY(item->isRegistered());
    // Registered, lost, registered again: one signal for each change.
    QCOMPARE(changes.size(), 3);
}

void StatusNotifierItemTest::iconInNetworkByteOrder()
{
    const std::unique_ptr<FakeWatcher> watcher = startWatcher(QStringLiteral("watcher-4"));
    const std::unique_ptr<platform::StatusNotifierItem> item = makeItem();
    item->show();
    QCOMPARE(itemProperty(*item, QStringLiteral("Menu")).value<QDBusObjectPath>().path(),
        platform::DBusMenuExporter::objectPath);

    const QDBusArgument pixmaps
        = itemProperty(*item, QStringLiteral("IconPixmap")).value<QDBusArgument>();
    QList<int> sizes;
    pixmaps.beginArray();
    while (!pixmaps.atEnd()) {
        int width = 0;
        int height = 0;
        QByteArray bytes;
        pixmaps.beginStructure();
        pixmaps >> width >> height >> bytes;
        pixmaps.endStructure();
        // Four bytes to a pixel and no padding between lines: a 16 by 16 icon has 1024 bytes.
        QCOMPARE(bytes.size(), width * height * 4);
        // Opaque red is A, R, G, B = ff ff 00 00 whatever the machine's byte order.
        QCOMPARE(bytes.left(4), QByteArray::fromHex("ffff0000"));
        sizes.append(width);
    }
    pixmaps.endArray();
    // From a 16-pixel panel to a 22-pixel one at twice the scale.
    QVERIFY(sizes.contains(16) && sizes.contains(22) && sizes.contains(44));
}

void StatusNotifierItemTest::activationGivesThePlace_data()
{
    QTest::addColumn<QPoint>("native");
    QTest::addColumn<bool>("known");
    QTest::newRow("a click at the top right") << QPoint(700, 12) << true;
    QTest::newRow("a click at the bottom left") << QPoint(30, 590) << true;
    // Hosts that do not know where the icon is send (0, 0).
    QTest::newRow("no place") << QPoint(0, 0) << false;
}

void StatusNotifierItemTest::activationGivesThePlace()
{
    QFETCH(QPoint, native);
    QFETCH(bool, known);
    const std::unique_ptr<FakeWatcher> watcher = startWatcher(QStringLiteral("watcher-5"));
    const std::unique_ptr<platform::StatusNotifierItem> item = makeItem();
    item->show();
    QSignalSpy activations(item.get(), &platform::StatusNotifierItem::activated);
    const QDBusMessage reply = callItem(*item, platform::StatusNotifierItem::objectPath,
        itemInterface, QStringLiteral("Activate"), { native.x(), native.y() });
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    QTRY_COMPARE(activations.size(), 1);
    // The signal carries an optional point, so a missing place differs from a real one at the
    // origin.
    const auto at = activations.at(0).at(0).value<std::optional<QPoint>>();
    QCOMPARE(at.has_value(), known);
    if (!known)
        return;
    // The host speaks in the X screen's pixels; Qt's screen coordinates are those divided by
    // the scale (QT_SCALE_FACTOR=2 in the suite's second run).
    const qreal ratio = QGuiApplication::primaryScreen()->devicePixelRatio();
    // At a ratio of 2, the click at (700, 12) is expected at (350, 6).
    QCOMPARE(*at, (QPointF(native) / ratio).toPoint());
}

void StatusNotifierItemTest::menuThroughDBusMenu()
{
    const std::unique_ptr<FakeWatcher> watcher = startWatcher(QStringLiteral("watcher-6"));
    const std::unique_ptr<platform::StatusNotifierItem> item = makeItem();
    item->show();
    // Parent 0 is the root, depth -1 asks for every level, and an empty list of names asks for all
    // properties. The reply holds the revision first and the layout second.
    const QDBusMessage reply = callItem(*item, platform::DBusMenuExporter::objectPath,
        menuInterface, QStringLiteral("GetLayout"), { 0, -1, QStringList() });
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    const QList<MenuItem> items = layoutChildren(reply.arguments().at(1).value<QDBusArgument>());
    QCOMPARE(items.size(), 3);
    QCOMPARE(items[0].properties.value(QStringLiteral("label")).toString(),
        QStringLiteral("打开独立窗口"));
    QCOMPARE(
        items[1].properties.value(QStringLiteral("type")).toString(), QStringLiteral("separator"));
    QCOMPARE(
        items[2].properties.value(QStringLiteral("label")).toString(), QStringLiteral("退出珠格"));

    QSignalSpy quits(m_quit, &QAction::triggered);
    // The id comes from the layout just read, as a host would take it. The types must fit the
    // method's signature: the data goes in a variant, and the time is unsigned, hence 0u.
    const QDBusMessage clicked = callItem(*item, platform::DBusMenuExporter::objectPath,
        menuInterface, QStringLiteral("Event"),
        { items[2].id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u });
    QCOMPARE(clicked.type(), QDBusMessage::ReplyMessage);
    // The action may be triggered after the reply has been sent, so the count is polled.
    QTRY_COMPARE(quits.size(), 1);

    const QDBusMessage unknown = callItem(*item, platform::DBusMenuExporter::objectPath,
        menuInterface, QStringLiteral("Event"),
        { 99, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u });
    // An id the menu does not have must be answered with an error, not silently accepted.
    QCOMPARE(unknown.type(), QDBusMessage::ErrorMessage);
}

// QMenu and QPixmap need a full QApplication, which the guiless main does not create.
QTEST_MAIN(StatusNotifierItemTest)
#include "tst_statusnotifieritem.moc"
