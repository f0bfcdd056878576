// SPDX-License-Identifier: GPL-3.0-or-later
#include "StatusNotifierItem.h"

#include "DBusMenuExporter.h"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QScreen>
#include <QtEndian>

#include <unistd.h>

namespace platform::sni {

/// (iiay): one size of an icon, ARGB32 in network byte order.
struct IconPixmap
{
    int width = 0;
    int height = 0;
    // Holds four bytes per pixel in the order A, R, G, B, rows from top to bottom with no padding,
    // so its length is width * height * 4: a 22 × 22 icon takes 1936 bytes.
    QByteArray bytes;
};
using IconPixmapList = QList<IconPixmap>;

/// (sa(iiay)ss): an icon name, its pixmaps, a title and a description.
struct ToolTip
{
    QString iconName;
    IconPixmapList icon;
    QString title;
    QString description;
};

} // namespace platform::sni

using namespace platform::sni;

// The macro works only at global scope, which is why the namespace is closed here and reopened for
// the operators. A QList of a declared type needs no declaration of its own.
Q_DECLARE_METATYPE(IconPixmap)
Q_DECLARE_METATYPE(ToolTip)

namespace platform::sni {

// The order of the fields is the wire format (iiay), so a field added or moved here has to change
// in the reading operator and in the signature too. QtDBus writes an IconPixmapList by calling
// this for each element.
QDBusArgument &operator<<(QDBusArgument &argument, const IconPixmap &pixmap)
{
    argument.beginStructure();
    argument << pixmap.width << pixmap.height << pixmap.bytes;
    argument.endStructure();
    return argument;
}

// The adaptor only sends these types, but qDBusRegisterMetaType needs both directions to compile.
// The fields are read in the order in which they were written.
const QDBusArgument &operator>>(const QDBusArgument &argument, IconPixmap &pixmap)
{
    argument.beginStructure();
    argument >> pixmap.width >> pixmap.height >> pixmap.bytes;
    argument.endStructure();
    return argument;
}

// The icon field goes out as an array through the operator for IconPixmap, which gives the a(iiay)
// in the middle of the signature.
QDBusArgument &operator<<(QDBusArgument &argument, const ToolTip &toolTip)
{
    argument.beginStructure();
    argument << toolTip.iconName << toolTip.icon << toolTip.title << toolTip.description;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, ToolTip &toolTip)
{
    argument.beginStructure();
    argument >> toolTip.iconName >> toolTip.icon >> toolTip.title >> toolTip.description;
    argument.endStructure();
    return argument;
}

} // namespace platform::sni

namespace {

const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString watcherInterface = QStringLiteral("org.kde.StatusNotifierWatcher");

// Hosts pick the size nearest their own, from a 16-pixel panel to a doubled 22-pixel one.
constexpr int iconSizes[] = { 16, 22, 24, 32, 44, 48, 64 };

// QtDBus cannot marshal properties of these types before they are registered, so the constructor
// calls this before it makes the adaptor. The static's initialiser runs once, however many items
// are made.
void registerTypes()
{
    static const bool registered = [] {
        qDBusRegisterMetaType<IconPixmap>();
        qDBusRegisterMetaType<IconPixmapList>();
        qDBusRegisterMetaType<ToolTip>();
        return true;
    }();
    Q_UNUSED(registered);
}

// Renders the icon at every size in iconSizes. A null icon gives an empty list. QIcon does not
// enlarge bitmaps, so an icon that has only a 32-pixel one yields 32 × 32 again for 44, 48 and 64;
// the sizes sent are therefore taken from the image, not from the request.
IconPixmapList pixmapsOf(const QIcon &icon)
{
    IconPixmapList pixmaps;
    if (icon.isNull())
        return pixmaps;
    for (int size : iconSizes) {
        // At a ratio of 1: the size asked for is the size in pixels the host shows.
        const QImage image
            = icon.pixmap(QSize(size, size), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
        if (image.isNull())
            continue;
        IconPixmap pixmap { image.width(), image.height(), {} };
        // The cast comes first so that the product is worked out in qsizetype rather than int. The
        // buffer has to be full size before the loop, which writes through a raw pointer without
        // checks.
        pixmap.bytes.resize(qsizetype(image.width()) * image.height() * 4);
        auto *out = reinterpret_cast<quint32 *>(pixmap.bytes.data());
        for (int y = 0; y < image.height(); ++y) {
            // A pixel is a native 32-bit 0xAARRGGBB value, which a little-endian machine stores as
            // B, G, R, A. Converting to big endian puts the bytes in wire order: 0xFF102030 goes
            // out as FF 10 20 30.
            const auto *line = reinterpret_cast<const quint32 *>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x)
                *out++ = qToBigEndian(line[x]);
        }
        pixmaps.append(pixmap);
    }
    return pixmaps;
}

} // namespace

namespace platform {

/// org.kde.StatusNotifierItem: what the host reads of the item and how it tells it of clicks.
class StatusNotifierItemAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(int WindowId READ windowId)
    Q_PROPERTY(QString IconThemePath READ none)
    Q_PROPERTY(QDBusObjectPath Menu READ menu)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
    Q_PROPERTY(QString IconName READ none)
    Q_PROPERTY(platform::sni::IconPixmapList IconPixmap READ iconPixmap)
    Q_PROPERTY(QString OverlayIconName READ none)
    Q_PROPERTY(platform::sni::IconPixmapList OverlayIconPixmap READ noPixmaps)
    Q_PROPERTY(QString AttentionIconName READ none)
    Q_PROPERTY(platform::sni::IconPixmapList AttentionIconPixmap READ noPixmaps)
    Q_PROPERTY(QString AttentionMovieName READ none)
    Q_PROPERTY(platform::sni::ToolTip ToolTip READ toolTip)
public:
    // The item is the parent because QtDBus exports the adaptors it finds among an object's
    // children, and adaptorOf() looks there as well. The item also deletes the adaptor, so m_item
    // needs no guard.
    explicit StatusNotifierItemAdaptor(StatusNotifierItem *item)
        : QDBusAbstractAdaptor(item)
        , m_item(item)
    { }

    QString category() const { return QStringLiteral("ApplicationStatus"); }
    QString id() const { return m_item->id(); }
    QString title() const { return m_item->title(); }
    QString status() const { return QStringLiteral("Active"); }
    int windowId() const { return 0; }
    // Shared by the name and path properties that stay empty, which leaves the host with the
    // pixmaps to show.
    QString none() const { return {}; }
    QDBusObjectPath menu() const
    {
        // "/NO_DBUSMENU" is what hosts take for an item without a menu.
        return QDBusObjectPath(
            m_item->contextMenu() ? DBusMenuExporter::objectPath : QStringLiteral("/NO_DBUSMENU"));
    }
    // False tells the host that the item has an action of its own, so that a click arrives as
    // Activate instead of just opening the menu.
    bool itemIsMenu() const { return false; }
    platform::sni::IconPixmapList iconPixmap() const { return m_pixmaps; }
    platform::sni::IconPixmapList noPixmaps() const { return {}; }
    // Only the title is filled in; the icon name, the pixmaps and the description stay empty.
    platform::sni::ToolTip toolTip() const { return { {}, {}, m_item->toolTip(), {} }; }

    // Renders once per change, so that a host's reads of IconPixmap only copy the list. The signal
    // carries no data and makes the host read the property again, so the new pixmaps must be in
    // place before it goes out.
    void iconChanged()
    {
        m_pixmaps = pixmapsOf(m_item->icon());
        Q_EMIT NewIcon();
    }

public Q_SLOTS:
    // Slot and signal names in this class are the method and signal names on the bus, so renaming
    // one breaks the interface for hosts.
    void Activate(int x, int y) { m_item->hostActivated(x, y); }
    void ContextMenu(int x, int y) { m_item->hostAskedForMenu(x, y); }

Q_SIGNALS:
    void NewTitle();
    void NewIcon();
    void NewAttentionIcon();
    void NewOverlayIcon();
    void NewToolTip();
    void NewStatus(const QString &status);

private:
    StatusNotifierItem *m_item;
    platform::sni::IconPixmapList m_pixmaps;
};

namespace {

// The constructor makes the adaptor, so the setters can use the result without a null check. The
// search stops at direct children, so it cannot pick up the adaptor of another item parented
// further down.
StatusNotifierItemAdaptor *adaptorOf(const StatusNotifierItem *item)
{
    return item->findChild<StatusNotifierItemAdaptor *>(QString(), Qt::FindDirectChildrenOnly);
}

} // namespace

// No bus, no watcher, an error and a timeout all count as no host.
bool StatusNotifierItem::isHostAvailable()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(watcherService, watcherPath,
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << watcherInterface << QStringLiteral("IsStatusNotifierHostRegistered");
    // Asking must not start a watcher that nothing shows.
    call.setAutoStartService(false);
    // Blocks the calling thread for up to 1000 ms. A timeout comes back as an error message, which
    // the type test below turns into false.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 1000);
    // Get wraps the value in a D-Bus variant, which has to be unpacked before toBool(). The test
    // for an empty list must come first, as constFirst() needs an element.
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
        && reply.arguments().constFirst().value<QDBusVariant>().variant().toBool();
}

QPoint StatusNotifierItem::fromNativePixels(QPoint native)
{
    // Qt keeps a screen's top left where the X screen has it and scales what lies beyond.
    const QList<QScreen *> screens = QGuiApplication::screens();
    for (const QScreen *screen : screens) {
        const QRect logical = screen->geometry();
        const qreal ratio = screen->devicePixelRatio();
        // Only the size is scaled back to native pixels, not the corner. A 1920 × 1080 screen at
        // (3840, 0) with ratio 2 covers native x from 3840 to 7679, so the native point (4840,
        // 200) becomes (3840, 0) + (1000, 200) / 2 = (4340, 100).
        const QRect nativeGeometry(logical.topLeft(), (QSizeF(logical.size()) * ratio).toSize());
        if (nativeGeometry.contains(native))
            return logical.topLeft() + ((native - logical.topLeft()) / ratio);
    }
    const QScreen *primary = QGuiApplication::primaryScreen();
    // A point on none of the screens is scaled from the origin by the primary screen's ratio; with
    // no screen at all it is returned as it came.
    return primary ? native / primary->devicePixelRatio() : native;
}

// Touches nothing on the bus: the name is only composed here, and show() claims it. The title is
// the application's display name until setTitle() is called.
StatusNotifierItem::StatusNotifierItem(const QString &id, QObject *parent)
    : QObject(parent)
    , m_id(id)
    , m_title(QGuiApplication::applicationDisplayName())
{
    registerTypes();
    new StatusNotifierItemAdaptor(this);
    static int count = 0;
    // The process id separates programs and the counter separates items within one: the second
    // item of process 4321 is org.kde.StatusNotifierItem-4321-2.
    m_serviceName = QStringLiteral("org.kde.StatusNotifierItem-%1-%2").arg(::getpid()).arg(++count);
}

// An item that was never exported has nothing to withdraw. The body runs before the members are
// destroyed, so the object and its name leave the bus while the menu exporter still exists.
StatusNotifierItem::~StatusNotifierItem()
{
    if (!m_exported)
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterObject(objectPath);
    bus.unregisterService(m_serviceName);
}

// The icon is stored first because iconChanged() reads it back through icon(). This works before
// show() too, so the pixmaps are ready when a host first asks.
void StatusNotifierItem::setIcon(const QIcon &icon)
{
    m_icon = icon;
    adaptorOf(this)->iconChanged();
}

void StatusNotifierItem::setToolTip(const QString &toolTip)
{
    m_toolTip = toolTip;
    Q_EMIT adaptorOf(this)->NewToolTip();
}

void StatusNotifierItem::setTitle(const QString &title)
{
    m_title = title;
    Q_EMIT adaptorOf(this)->NewTitle();
}

// Assigning alone would build the new exporter while the old one still existed, so the old one is
// dropped first. Before the item is exported only the pointer is kept, and show() makes the
// exporter. Null removes the menu.
void StatusNotifierItem::setContextMenu(QMenu *menu)
{
    m_menu = menu;
    m_menuExporter.reset();
    if (m_exported && menu)
        m_menuExporter = std::make_unique<DBusMenuExporter>(menu, QDBusConnection::sessionBus());
}

// May be called repeatedly: the export and the watching are set up once, and later calls just
// register again. Without a session bus it does nothing and can be tried later.
void StatusNotifierItem::show()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    if (!m_exported) {
        // The object is exported before the name is claimed, so whoever sees the name appear also
        // finds the object behind it.
        m_exported = bus.registerObject(objectPath, this, QDBusConnection::ExportAdaptors)
            && bus.registerService(m_serviceName);
        if (!m_exported)
            return;
        if (m_menu)
            m_menuExporter = std::make_unique<DBusMenuExporter>(m_menu, bus);
        m_watcher = std::make_unique<QDBusServiceWatcher>(
            watcherService, bus, QDBusServiceWatcher::WatchForOwnerChange);
        // An empty new owner means the watcher has gone. When one watcher replaces another
        // directly, listeners first get registeredChanged(false), then true once the new one has
        // accepted the item.
        connect(m_watcher.get(), &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString &, const QString &, const QString &newOwner) {
                if (m_registered) {
                    m_registered = false;
                    Q_EMIT registeredChanged(false);
                }
                if (!newOwner.isEmpty())
                    registerWithWatcher();
            });
    }
    registerWithWatcher();
}

// Asynchronous, so a slow watcher does not hold up the caller; m_registered changes only when the
// answer arrives.
void StatusNotifierItem::registerWithWatcher()
{
    QDBusMessage call = QDBusMessage::createMethodCall(watcherService, watcherPath,
        watcherInterface, QStringLiteral("RegisterStatusNotifierItem"));
    call << m_serviceName;
    // Parented to the item, so an item deleted before the answer takes the pending call with it
    // and the lambda never runs on a dead object.
    auto *pending
        = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    connect(
        pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
            call->deleteLater();
            // An error reply counts as not registered. The signal goes out only on a change, so
            // repeated calls to show() do not repeat it.
            const bool registered = !call->isError();
            if (registered == m_registered)
                return;
            m_registered = registered;
            Q_EMIT registeredChanged(registered);
        });
}

// The test is made on the raw values, before scaling: (1, 0) on a screen at the origin with ratio
// 3 still counts as a place, although it rounds to (0, 0).
void StatusNotifierItem::hostActivated(int x, int y)
{
    // Hosts that do not know the place send (0, 0).
    if (x == 0 && y == 0)
        Q_EMIT activated(std::nullopt);
    else
        Q_EMIT activated(fromNativePixels(QPoint(x, y)));
}

// popup() returns at once, so the host's call is not held up while the menu is open. m_menu is a
// QPointer and turns null if the caller deletes the menu.
void StatusNotifierItem::hostAskedForMenu(int x, int y)
{
    // Hosts that draw no menus of their own ask the item to show its menu.
    if (m_menu)
        m_menu->popup(fromNativePixels(QPoint(x, y)));
}

} // namespace platform

#include "StatusNotifierItem.moc"
