/*
 * Sets up and steers translucent top-level windows, with direct xcb calls for what Qt does not
 * offer. The X11 steps start from x11Connection(), whose null result on other platforms turns them
 * into plain Qt calls or nothing. A window goes through setUp() before it is shown and
 * shapeForMap() before it is mapped, then keepPlace() and skipTaskbar() on showing. updateMask()
 * settles the mask according to compositing(), and setGeometry() serves later resizes.
 */
#include "FramelessSurface.h"

#include <QGuiApplication>
#include <QPainterPath>
#include <QPointer>
#include <QRect>
#include <QRegion>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace platform::FramelessSurface {

namespace {
constexpr int maxGeometryWaitMs = 100;
}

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

bool compositing()
{
    xcb_connection_t *connection = x11Connection();
    if (!connection)
        return QGuiApplication::platformName() != QLatin1String("offscreen");
    // The compositing manager owns _NET_WM_CM_S<screen>; Xinerama and RandR setups are screen 0.
    const xcb_atom_t selection = atom(connection, "_NET_WM_CM_S0");
    if (selection == XCB_ATOM_NONE)
        return false;
    xcb_get_selection_owner_reply_t *owner = xcb_get_selection_owner_reply(
        connection, xcb_get_selection_owner(connection, selection), nullptr);
    // Only an owner shows that a compositing manager runs; the atom proves nothing, since atom()
    // creates it when it is new.
    const bool owned = owner && owner->owner != XCB_NONE;
    free(owner);
    return owned;
}

void updateMask(QWidget *window, const QPainterPath &shape)
{
    if (compositing()) {
        if (!window->mask().isEmpty())
            window->clearMask();
        return;
    }
    setShape(window, shape);
}

void shapeForMap(QWidget *window, const QPainterPath &shape)
{
    // Only X11 window managers frame a window with their own background.
    if (x11Connection())
        setShape(window, shape);
}

} // namespace platform::FramelessSurface
