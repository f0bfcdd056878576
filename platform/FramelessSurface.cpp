// SPDX-License-Identifier: GPL-3.0-or-later
#include "FramelessSurface.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QImage>
#include <QLibraryInfo>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRect>
#include <QRegion>
#include <QTimer>
#include <QVersionNumber>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace platform::FramelessSurface {

namespace {
constexpr int maxGeometryWaitMs = 100;
} // namespace

void setUp(QWidget *window)
{
    // Needed before the native window exists, because whether its pixels have an alpha channel is
    // decided when it is created.
    window->setAttribute(Qt::WA_TranslucentBackground);
    window->setAttribute(Qt::WA_NoSystemBackground);
    window->setAutoFillBackground(false);
}

namespace {

xcb_atom_t atom(xcb_connection_t *connection, const char *name)
{
    // Waits for the server's answer, one round trip per name. The 0 creates a name not yet known,
    // so XCB_ATOM_NONE means that the request failed.
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return value;
}

xcb_connection_t *x11Connection()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

void setShape(QWidget *window, const QPainterPath &shape)
{
    QRegion region;
    for (const QPolygonF &polygon : shape.toFillPolygons())
        region += QRegion(polygon.toPolygon());
    window->setMask(region);
}

/// The window that the window manager's frames around window end in: the one the
/// compositor draws (window itself when it is not framed).
xcb_window_t topLevel(xcb_connection_t *connection, xcb_window_t window)
{
    for (;;) {
        xcb_query_tree_reply_t *tree
            = xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr);
        const xcb_window_t parent = tree ? tree->parent : xcb_window_t(XCB_NONE);
        const bool top = !tree || parent == XCB_NONE || parent == tree->root;
        free(tree);
        if (top)
            return window;
        window = parent;
    }
}

/// Says on a window and on the frame around it that the window is fully opaque as a whole.
void sayOpaque(
    xcb_connection_t *connection, xcb_window_t frame, xcb_window_t window, xcb_atom_t opacity)
{
    const quint32 opaque = 0xffffffff;
    for (const xcb_window_t each : { frame, window }) {
        xcb_change_property(
            connection, XCB_PROP_MODE_REPLACE, each, opacity, XCB_ATOM_CARDINAL, 32, 1, &opaque);
    }
    xcb_flush(connection);
}

/// Paints window as it is now into its X background just before the map, so that the content
/// the server gives it at the map, which a compositor may show before the first Expose is
/// painted, is the window itself. Without a background the server makes up that content:
/// uniform #808080 for a translucent window under openbox and xcompmgr (checked against Qt 6.4,
/// which creates its windows with none, on Debian 12's X server 21.1). The painting also fills
/// the font and paint caches, so the first frame after the Expose comes quicker.
void paintBackground(QWidget *window, xcb_connection_t *connection)
{
    const xcb_window_t id = xcb_window_t(window->winId());
    xcb_get_geometry_reply_t *geometry
        = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, id), nullptr);
    if (!geometry)
        return;
    const int depth = geometry->depth;
    const QSize size(geometry->width, geometry->height);
    free(geometry);
    if ((depth != 32 && depth != 24) || size.isEmpty())
        return;
    // The layouts settle as they would before the first frame.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const qreal ratio = window->devicePixelRatioF();
    QImage image(size, depth == 32 ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    {
        // The window itself paints nothing; its children are drawn where they stand.
        QPainter painter(&image);
        for (QObject *child : window->children()) {
            auto *widget = qobject_cast<QWidget *>(child);
            if (widget && widget->isVisible() && !widget->isWindow())
                widget->render(&painter, widget->pos(), QRegion(), QWidget::DrawChildren);
        }
    }
    const uint32_t bytes = uint32_t(image.sizeInBytes());
    // One request holds it (some megabytes with BIG-REQUESTS); a window too big goes without.
    if (bytes + 24 > xcb_get_maximum_request_length(connection) * 4u)
        return;
    const xcb_pixmap_t pixmap = xcb_generate_id(connection);
    xcb_create_pixmap(
        connection, uint8_t(depth), pixmap, id, uint16_t(size.width()), uint16_t(size.height()));
    const xcb_gcontext_t gc = xcb_generate_id(connection);
    xcb_create_gc(connection, gc, pixmap, 0, nullptr);
    xcb_put_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, uint16_t(size.width()),
        uint16_t(size.height()), 0, 0, 0, uint8_t(depth), bytes, image.constBits());
    xcb_free_gc(connection, gc);
    xcb_change_window_attributes(connection, id, XCB_CW_BACK_PIXMAP, &pixmap);
    // The window holds it as long as it is its background.
    xcb_free_pixmap(connection, pixmap);
    xcb_flush(connection);
}

/// At the window's first Expose, back to no background, as Qt made the window: from its first
/// frame on only Qt's painting shows, and no later resize or exposure brings back the picture
/// of the window at its map. The window keeps its content until Qt paints over it.
class MapBackground : public QObject
{
public:
    MapBackground(QWindow *window, xcb_connection_t *connection)
        : QObject(window)
        , m_window(window)
        , m_connection(connection)
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::Expose || !m_window->isExposed())
            return false;
        m_window->removeEventFilter(this);
        const uint32_t none = XCB_BACK_PIXMAP_NONE;
        xcb_change_window_attributes(
            m_connection, xcb_window_t(m_window->winId()), XCB_CW_BACK_PIXMAP, &none);
        xcb_flush(m_connection);
        deleteLater();
        return false;
    }

private:
    QWindow *const m_window;
    xcb_connection_t *const m_connection;
};

/// Right after a window's first frame, says that it is fully opaque as a whole (what no
/// opacity says too), on the window and on the frame around it. A compositor may have made
/// a shadow for the frame as for an opaque window; xcompmgr does, when the frame is placed
/// before it is mapped, and keeps it until the frame's size or opacity changes, showing it
/// through the card's transparent corners. Said on the frame in the same breath as the first
/// frame, the compositor drops the shadow before it composites that frame. It hears only
/// once it has seen the map, so a compositor running behind hears it again later.
/// Checked against xcompmgr 1.1.8 (Debian 12) with Qt 6.4's first expose right after the
/// map; only used there (see saysOpaqueAfterMap()).
class MapOpacity : public QObject
{
public:
    MapOpacity(QWindow *window, xcb_connection_t *connection)
        : QObject(window)
        , m_window(window)
        , m_connection(connection)
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Expose || !m_window->isExposed())
            return false;
        m_window->removeEventFilter(this);
        // Asked before, so that no round trip parts the frame and the word.
        m_frame = topLevel(m_connection, xcb_window_t(m_window->winId()));
        m_opacity = atom(m_connection, "_NET_WM_WINDOW_OPACITY");
        static_cast<QObject *>(watched)->event(event);
        sayOpaque();
        for (const int ms : { soonMs, againMs })
            QTimer::singleShot(ms, this, [this] { sayOpaque(); });
        QTimer::singleShot(lastMs, this, [this] {
            sayOpaque();
            deleteLater();
        });
        return true;
    }

private:
    // Within the next frame and soon after for a compositor a little behind, and once more for
    // one far behind (a busy machine).
    static constexpr int soonMs = 8;
    static constexpr int againMs = 100;
    static constexpr int lastMs = 1000;

    void sayOpaque()
    {
        FramelessSurface::sayOpaque(
            m_connection, m_frame, xcb_window_t(m_window->winId()), m_opacity);
    }

    QWindow *const m_window;
    xcb_connection_t *const m_connection;
    xcb_window_t m_frame = 0;
    xcb_atom_t m_opacity = XCB_ATOM_NONE;
};

} // namespace

void skipTaskbar(QWidget *window)
{
    xcb_connection_t *connection = x11Connection();
    if (!connection || !window->windowHandle())
        return;
    // Qt sets no "skip taskbar" for tool windows; ask the window manager the EWMH way.
    xcb_client_message_event_t event = {};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = xcb_window_t(window->winId());
    event.type = atom(connection, "_NET_WM_STATE");
    event.data.data32[0] = 1; // add
    event.data.data32[1] = atom(connection, "_NET_WM_STATE_SKIP_TASKBAR");
    event.data.data32[2] = atom(connection, "_NET_WM_STATE_SKIP_PAGER");
    event.data.data32[3] = 1; // from a normal application
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_send_event(connection, 0, root,
        XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
        reinterpret_cast<const char *>(&event));
    xcb_flush(connection);
}

void setGeometry(QWidget *window, const QRect &frame, const std::function<void()> &applied)
{
    const QRect old = window->geometry();
    xcb_connection_t *connection = x11Connection();
    QWindow *handle = window->windowHandle();
    // An unchanged geometry would bring no change signal to wait for. applied still runs on this
    // path, so callers can put their follow-up work there.
    if (!connection || !handle || !window->isVisible() || old == frame) {
        window->setGeometry(frame);
        if (applied)
            applied();
        return;
    }
    // Going from x 100..499 to 0..499 moves only the left edge, so north-east gravity holds the
    // old content at the right; going to 100..599 gives north-west.
    const bool rightEdgeStays = frame.left() != old.left() && frame.right() == old.right();
    const uint32_t gravity = rightEdgeStays ? XCB_GRAVITY_NORTH_EAST : XCB_GRAVITY_NORTH_WEST;
    xcb_change_window_attributes(
        connection, xcb_window_t(window->winId()), XCB_CW_BIT_GRAVITY, &gravity);

    // A new x, a new width and the timer can each call finish(). The shared flag lets only the
    // first one through, so applied runs at most once. A change of y or height alone is finished
    // by the timer.
    auto done = std::make_shared<bool>(false);
    auto connections = std::make_shared<QList<QMetaObject::Connection>>();
    const QPointer<QWidget> target(window);
    const auto finish = [done, connections, target, applied] {
        if (*done)
            return;
        *done = true;
        for (const QMetaObject::Connection &connection : std::as_const(*connections))
            QObject::disconnect(connection);
        if (target && applied)
            applied();
    };
    *connections << QObject::connect(handle, &QWindow::xChanged, window, finish)
                 << QObject::connect(handle, &QWindow::widthChanged, window, finish);
    // A window manager that ignores the request must not leave the mask waiting.
    QTimer::singleShot(maxGeometryWaitMs, window, finish);
    // Requested last, so that gravity and connections are in place before anything can react to
    // the new geometry.
    window->setGeometry(frame);
}

void keepPlace(QWidget *window, const QRect &frame, Settle when)
{
    if (when == Settle::Now) {
        if (window->geometry() != frame)
            window->setGeometry(frame);
        return;
    }
    // The window is the timer's context, so deleting it cancels the call and the captured pointer
    // is not used afterwards.
    QTimer::singleShot(0, window, [window, place = frame.topLeft()] {
        if (window->pos() != place)
            window->move(place);
    });
}

bool startSystemMove(QWidget *window)
{
    QWindow *handle = window->windowHandle();
    return handle && QGuiApplication::platformName().startsWith(QLatin1String("wayland"))
        && handle->startSystemMove();
}

bool tellsMinimised()
{
    return x11Connection() != nullptr;
}

bool keepsRoom()
{
    return x11Connection() != nullptr;
}

namespace {

/// The compositing manager's window: it owns _NET_WM_CM_S<screen>; Xinerama and RandR setups
/// are screen 0. None without one.
xcb_window_t compositorWindow(xcb_connection_t *connection)
{
    // The masks ask on every frame of an animation: the atom is looked up once, the owner each
    // time, as a compositor may start or stop.
    static xcb_atom_t selection = XCB_ATOM_NONE;
    if (selection == XCB_ATOM_NONE)
        selection = atom(connection, "_NET_WM_CM_S0");
    if (selection == XCB_ATOM_NONE)
        return XCB_NONE;
    xcb_get_selection_owner_reply_t *owner = xcb_get_selection_owner_reply(
        connection, xcb_get_selection_owner(connection, selection), nullptr);
    const xcb_window_t window = owner ? owner->owner : xcb_window_t(XCB_NONE);
    free(owner);
    return window;
}

} // namespace

bool saysOpaqueAfterMap()
{
    xcb_connection_t *connection = x11Connection();
    if (!connection)
        return false;
    const QVersionNumber qt = QLibraryInfo::version();
    if (qt.majorVersion() != 6 || qt.minorVersion() != 4)
        return false;
    // xcompmgr names the window that holds the compositing selection after itself.
    const xcb_window_t compositor = compositorWindow(connection);
    if (compositor == XCB_NONE)
        return false;
    xcb_get_property_reply_t *name = xcb_get_property_reply(connection,
        xcb_get_property(connection, 0, compositor, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 0, 64),
        nullptr);
    const bool xcompmgr = name
        && QByteArray(static_cast<const char *>(xcb_get_property_value(name)),
               xcb_get_property_value_length(name))
            == "xcompmgr";
    free(name);
    return xcompmgr;
}

bool compositing()
{
    xcb_connection_t *connection = x11Connection();
    if (!connection)
        return QGuiApplication::platformName() != QLatin1String("offscreen");
    return compositorWindow(connection) != XCB_NONE;
}

void updateMask(QWidget *window, const QPainterPath &shape)
{
    if (compositing()) {
        const QRect bounds = shape.boundingRect().toAlignedRect();
        if (bounds.contains(window->rect())) {
            if (!window->mask().isEmpty())
                window->clearMask();
        } else if (window->mask() != QRegion(bounds)) {
            window->setMask(bounds);
        }
        return;
    }
    setShape(window, shape);
}

void shapeForMap(QWidget *window, const QPainterPath &shape)
{
    // Only X11 window managers frame a window with their own background.
    xcb_connection_t *connection = x11Connection();
    if (!connection)
        return;
    setShape(window, shape);
    QWindow *handle = window->windowHandle();
    if (!handle)
        return;
    if (saysOpaqueAfterMap())
        new MapOpacity(handle, connection);
    // Filtered before the opacity's, which takes the Expose.
    paintBackground(window, connection);
    new MapBackground(handle, connection);
}

} // namespace platform::FramelessSurface
