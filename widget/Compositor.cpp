/*
 * Decides whether translucent windows can blend with what lies behind them: on X11 from the owner
 * of a selection, elsewhere by answering yes. A failed step on X11 counts as no compositor.
 */
#include "Compositor.h"

#include <QGuiApplication>

#ifdef BEADGRID_HAVE_XCB
#include <xcb/xcb.h>

#include <QByteArray>
#include <cstdlib>
#endif

bool hasCompositor()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return true;
#ifdef BEADGRID_HAVE_XCB
    auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return false;
    // A compositing manager owns the selection _NET_WM_CM_S<screen>.
    const QByteArray name = "_NET_WM_CM_S0";
    // The 1 asks only for an existing atom, so a name nobody has interned comes back as
    // XCB_ATOM_NONE.
    xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(connection,
        xcb_intern_atom(connection, 1, uint16_t(name.size()), name.constData()), nullptr);
    if (!atom)
        return false;
    const xcb_atom_t selection = atom->atom;
    std::free(atom);
    if (selection == XCB_ATOM_NONE)
        return false;
    xcb_get_selection_owner_reply_t *owner = xcb_get_selection_owner_reply(
        connection, xcb_get_selection_owner(connection, selection), nullptr);
    // A failed request leaves owner null, which free accepts.
    const bool owned = owner && owner->owner != XCB_NONE;
    std::free(owner);
    return owned;
#else
    return false;
#endif
}
