// SPDX-License-Identifier: GPL-3.0-or-later
#include "PointerPresses.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <xcb/xcb.h>
#include <xcb/xinput.h>

namespace platform {

namespace {

xcb_connection_t *x11Connection()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

} // namespace

PointerPresses::PointerPresses(QObject *parent)
    : QObject(parent)
{
    xcb_connection_t *connection = x11Connection();
    if (!connection)
        return;
    const xcb_query_extension_reply_t *extension
        = xcb_get_extension_data(connection, &xcb_input_id);
    if (!extension || !extension->present)
        return;
    // Raw events are XInput 2's, which Qt itself asks the server for (a second version query
    // from the same client would be refused).
    m_opcode = extension->major_opcode;
}

PointerPresses::~PointerPresses()
{
    setEnabled(false);
    if (m_installed)
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

void PointerPresses::setEnabled(bool enabled)
{
    if (enabled == m_enabled || m_opcode < 0)
        return;
    m_enabled = enabled;
    if (enabled && !m_installed) {
        QCoreApplication::instance()->installNativeEventFilter(this);
        m_installed = true;
    }
    select(enabled);
}

void PointerPresses::select(bool enabled)
{
    xcb_connection_t *connection = x11Connection();
    if (!connection)
        return;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    struct
    {
        xcb_input_event_mask_t head;
        uint32_t mask;
    } mask = {};
    // For the master devices only: Qt selects its own events on the root for all devices,
    // which a selection for the same devices would replace.
    mask.head.deviceid = XCB_INPUT_DEVICE_ALL_MASTER;
    mask.head.mask_len = 1;
    mask.mask = enabled ? XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS : 0;
    xcb_input_xi_select_events(connection, root, 1, &mask.head);
    xcb_flush(connection);
}

bool PointerPresses::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (!m_enabled || eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<xcb_generic_event_t *>(message);
    if ((event->response_type & 0x7f) != XCB_GE_GENERIC)
        return false;
    const auto *generic = reinterpret_cast<const xcb_ge_generic_event_t *>(event);
    if (generic->extension == m_opcode && generic->event_type == XCB_INPUT_RAW_BUTTON_PRESS) {
        const auto *press = reinterpret_cast<const xcb_input_raw_button_press_event_t *>(event);
        // Wheels are buttons 4 to 7 in X: scrolling is no click.
        if (press->detail < 4 || press->detail > 7)
            Q_EMIT pressed();
    }
    return false;
}

} // namespace platform
