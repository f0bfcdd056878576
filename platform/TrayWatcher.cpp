// SPDX-License-Identifier: GPL-3.0-or-later
#include "TrayWatcher.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QGuiApplication>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <cstdlib>
#include <utility>

namespace platform {

namespace {

// Tracks two independent signs of a tray: the owner of an X11 selection and the owner of a name on
// the session bus. The constructor sets up both watches, and each subscribes to changes before it
// asks for the present owner. Later changes arrive through the native event filter or the bus
// watcher, which update the members that present() combines and then emit changed(). A watch that
// cannot be set up leaves its member at zero or false, and the other one works alone.
xcb_connection_t *x11Connection()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

} // namespace

TrayWatcher::TrayWatcher(QObject *parent)
    : QObject(parent)
{
    watchXEmbed();
    watchBus();
}

TrayWatcher::~TrayWatcher()
{
    // Set just before the filter is installed, so zero means there is nothing to remove.
    if (m_selectionEvent)
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

void TrayWatcher::watchXEmbed()
{
    xcb_connection_t *connection = x11Connection();
    if (!connection)
        return;
    const xcb_query_extension_reply_t *xfixes = xcb_get_extension_data(connection, &xcb_xfixes_id);
    if (!xfixes || !xfixes->present)
        return;
    // The version must be agreed on before the extension's requests; Qt agrees on one too.
    free(xcb_xfixes_query_version_reply(connection,
        xcb_xfixes_query_version(connection, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION),
        nullptr));
    char *host = nullptr;
    int displayNumber = 0;
    int screenNumber = 0;
    // With a null name xcb parses DISPLAY: ":0.1" gives screen 1, and a failure falls back to
    // screen 0.
    if (!xcb_parse_display(nullptr, &host, &displayNumber, &screenNumber))
        screenNumber = 0;
    free(host);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // rem counts the current screen too, so stopping at 1 keeps screens.data on a real screen even
    // when the number is too high.
    for (int i = 0; i < screenNumber && screens.rem > 1; ++i)
        xcb_screen_next(&screens);
    const QByteArray name = "_NET_SYSTEM_TRAY_S" + QByteArray::number(screenNumber);
    xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(connection,
        xcb_intern_atom(connection, 0, uint16_t(name.size()), name.constData()), nullptr);
    if (!atom)
        return;
    m_selection = atom->atom;
    free(atom);
    // The server hands out extension event numbers at run time, so the type is the extension's
    // base plus the notify offset.
    m_selectionEvent = xfixes->first_event + XCB_XFIXES_SELECTION_NOTIFY;
    QCoreApplication::instance()->installNativeEventFilter(this);
    // Selected before the owner is asked, so that no change falls between the two.
    xcb_xfixes_select_selection_input(connection, screens.data->root, m_selection,
        XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER
            | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY
            | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    xcb_get_selection_owner_reply_t *owner = xcb_get_selection_owner_reply(
        connection, xcb_get_selection_owner(connection, m_selection), nullptr);
    m_xembedOwner = owner ? owner->owner : 0;
    free(owner);
}

void TrayWatcher::watchBus()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    m_busWatcher = new QDBusServiceWatcher(
        notifierWatcher, bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_busWatcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
        [this](const QString &, const QString &, const QString &newOwner) {
            m_notifierWatcher = !newOwner.isEmpty();
            Q_EMIT changed();
        });
    m_notifierWatcher = bus.interface() && bus.interface()->isServiceRegistered(notifierWatcher);
}

bool TrayWatcher::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (!m_selectionEvent || eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    // The top bit marks events sent with SendEvent; masking it leaves the type.
    if ((event->response_type & 0x7f) != m_selectionEvent)
        return false;
    const auto *notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t *>(event);
    if (notify->selection != m_selection)
        return false;
    // A tray that quits or dies leaves the selection without an owner; one that sets itself
    // as the owner again has not changed.
    const uint32_t owner
        = notify->subtype == XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER ? notify->owner : 0;
    // Stored before the signal goes out, so that a slot calling present() sees the new state.
    if (std::exchange(m_xembedOwner, owner) != owner)
        Q_EMIT changed();
    // Only this watcher asked for these.
    return true;
}

} // namespace platform
