#include "platform/desktops_x11.h"

#include <QGuiApplication>
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

struct X11Desktops::State {
    xcb_ewmh_connection_t ewmh{};
    int screen = 0;
    bool atomsReady = false;
    bool supported = false;
    ~State() {
        if (atomsReady) xcb_ewmh_connection_wipe(&ewmh);
    }
};

X11Desktops::X11Desktops() = default;
X11Desktops::~X11Desktops() = default;

namespace {
bool announces(xcb_ewmh_connection_t* ewmh, int screen, std::initializer_list<xcb_atom_t> needed) {
    xcb_ewmh_get_atoms_reply_t atoms;
    if (!xcb_ewmh_get_supported_reply(ewmh, xcb_ewmh_get_supported(ewmh, screen), &atoms, nullptr))
        return false;
    int found = 0;
    for (xcb_atom_t want : needed)
        for (uint32_t i = 0; i < atoms.atoms_len; ++i)
            if (atoms.atoms[i] == want) {
                ++found;
                break;
            }
    xcb_ewmh_get_atoms_reply_wipe(&atoms);
    return found == int(needed.size());
}
} // namespace

X11Desktops::State* X11Desktops::state() {
    if (looked_) return state_ && state_->supported ? state_.get() : nullptr;
    looked_ = true;
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* conn = x11 ? x11->connection() : nullptr;
    if (!conn || xcb_connection_has_error(conn)) return nullptr;
    state_ = std::make_unique<State>();
    xcb_intern_atom_cookie_t* cookies = xcb_ewmh_init_atoms(conn, &state_->ewmh);
    state_->atomsReady = xcb_ewmh_init_atoms_replies(&state_->ewmh, cookies, nullptr);
    if (!state_->atomsReady) return nullptr; // the replies call has already cleaned up
    // The first screen of the connection: Qt's xcb platform puts every window there.
    state_->screen = 0;
    xcb_ewmh_connection_t* e = &state_->ewmh;
    xcb_window_t wmWindow = 0;
    const bool hasWm = xcb_ewmh_get_supporting_wm_check_reply(
        e, xcb_ewmh_get_supporting_wm_check(e, e->screens[state_->screen]->root), &wmWindow, nullptr);
    state_->supported = hasWm && wmWindow != 0 &&
                        announces(e, state_->screen,
                                  {e->_NET_NUMBER_OF_DESKTOPS, e->_NET_CURRENT_DESKTOP, e->_NET_WM_DESKTOP});
    return state_->supported ? state_.get() : nullptr;
}

bool X11Desktops::supported() {
    return state() != nullptr;
}

std::optional<quint32> X11Desktops::desktopCount() {
    State* s = state();
    uint32_t n = 0;
    if (!s || !xcb_ewmh_get_number_of_desktops_reply(
                  &s->ewmh, xcb_ewmh_get_number_of_desktops(&s->ewmh, s->screen), &n, nullptr))
        return std::nullopt;
    return n;
}

std::optional<quint32> X11Desktops::currentDesktop() {
    State* s = state();
    uint32_t d = 0;
    if (!s || !xcb_ewmh_get_current_desktop_reply(&s->ewmh, xcb_ewmh_get_current_desktop(&s->ewmh, s->screen),
                                                  &d, nullptr))
        return std::nullopt;
    return d;
}

std::optional<quint32> X11Desktops::windowDesktop(quint64 window) {
    State* s = state();
    uint32_t d = 0;
    if (!s || window == 0 || window > 0xFFFFFFFFu ||
        !xcb_ewmh_get_wm_desktop_reply(&s->ewmh, xcb_ewmh_get_wm_desktop(&s->ewmh, xcb_window_t(window)), &d,
                                       nullptr))
        return std::nullopt;
    return d;
}

bool X11Desktops::setWindowDesktop(quint64 window, quint32 desktop) {
    State* s = state();
    if (!s || window == 0 || window > 0xFFFFFFFFu) return false;
    const auto w = xcb_window_t(window);
    // The property is what the window manager reads when it maps the window; the request is what it
    // obeys for a window it already manages. Sending both covers a window in either state.
    xcb_ewmh_set_wm_desktop(&s->ewmh, w, desktop);
    xcb_ewmh_request_change_wm_desktop(&s->ewmh, s->screen, w, desktop, XCB_EWMH_CLIENT_SOURCE_TYPE_NORMAL);
    return xcb_flush(s->ewmh.connection) > 0;
}
