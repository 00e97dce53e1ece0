#include "platform/window_system.h"

#include <QByteArray>
#include <QGuiApplication>
#include <xcb/xcb.h>

namespace {
xcb_connection_t* x11Connection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* conn = x11 ? x11->connection() : nullptr;
    return conn && !xcb_connection_has_error(conn) ? conn : nullptr;
}

// Qt's xcb platform puts every window on the connection's first screen.
xcb_screen_t* firstScreen(xcb_connection_t* conn) {
    const xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn));
    return it.rem ? it.data : nullptr;
}
} // namespace

bool WindowSystem::compositing() {
    xcb_connection_t* conn = x11Connection();
    if (!conn) return true;
    const QByteArray name = QByteArrayLiteral("_NET_WM_CM_S0");
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(conn, xcb_intern_atom(conn, 1, uint16_t(name.size()), name.constData()), nullptr);
    // An atom nobody ever interned has no owner either.
    if (!atom) return false;
    const xcb_atom_t selection = atom->atom;
    free(atom);
    if (selection == XCB_ATOM_NONE) return false;
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(conn, xcb_get_selection_owner(conn, selection), nullptr);
    const bool owned = owner && owner->owner != XCB_WINDOW_NONE;
    free(owner);
    return owned;
}

std::optional<bool> WindowSystem::primaryButtonDown() {
    xcb_connection_t* conn = x11Connection();
    xcb_screen_t* screen = conn ? firstScreen(conn) : nullptr;
    if (!screen) return std::nullopt;
    xcb_query_pointer_reply_t* reply =
        xcb_query_pointer_reply(conn, xcb_query_pointer(conn, screen->root), nullptr);
    if (!reply) return std::nullopt;
    const bool down = reply->mask & XCB_BUTTON_MASK_1;
    free(reply);
    return down;
}
