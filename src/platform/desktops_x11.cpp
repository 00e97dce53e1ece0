#include "platform/desktops_x11.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QHash>
#include <cstdlib>
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

// What was read from the server is kept until the server says it changed: the notes ask for their
// desktops at every save and sync, and each read would be a synchronous round trip. A window's desktop
// is asked for as soon as the server says it changed, without waiting for the answer, so by the time a
// save reads it the reply is already here (a quit with 1,000 notes would otherwise wait 1,000 times).
struct X11Desktops::State : QAbstractNativeEventFilter {
    xcb_ewmh_connection_t ewmh{};
    int screen = 0;
    bool atomsReady = false;
    bool supported = false;
    bool watching = false;
    std::optional<std::optional<quint32>> count;
    std::optional<std::optional<quint32>> current;
    QHash<xcb_window_t, std::optional<quint32>> windows;
    QHash<xcb_window_t, xcb_get_property_cookie_t> asked; // sent, reply not taken yet
    quint64 changes = 0;

    ~State() override {
        if (watching && qApp) qApp->removeNativeEventFilter(this);
        for (const xcb_get_property_cookie_t& c : std::as_const(asked))
            xcb_discard_reply(ewmh.connection, c.sequence);
        if (atomsReady) xcb_ewmh_connection_wipe(&ewmh);
    }

    void forget(xcb_window_t w) {
        windows.remove(w);
        if (const auto c = asked.constFind(w); c != asked.cend()) {
            xcb_discard_reply(ewmh.connection, c->sequence);
            asked.erase(c);
        }
    }

    // Goes out with Qt's flush after the event pass that brought the change: nothing waits for it yet.
    void ask(xcb_window_t w) {
        forget(w);
        asked.insert(w, xcb_ewmh_get_wm_desktop(&ewmh, w));
    }

    // A change the server made before it read a question still unanswered is in that answer: a
    // window given its desktop before it is shown announces the program's write and the window
    // manager's at its map, and one question covers both. (An event carries the number of the
    // program's last request the server had read.)
    void changed(xcb_window_t w, uint32_t eventSequence) {
        const auto c = asked.constFind(w);
        if (c != asked.cend() && int32_t(c->sequence - eventSequence) > 0) return;
        ask(w);
    }

    std::optional<quint32> read(xcb_get_property_cookie_t cookie) {
        uint32_t d = 0;
        if (!xcb_ewmh_get_wm_desktop_reply(&ewmh, cookie, &d, nullptr)) return std::nullopt;
        return d;
    }

    xcb_window_t root() const { return ewmh.screens[screen]->root; }

    // Qt selects property changes on its own windows; the root's are added to whatever Qt selected.
    void watch() {
        xcb_connection_t* conn = ewmh.connection;
        xcb_get_window_attributes_reply_t* attrs =
            xcb_get_window_attributes_reply(conn, xcb_get_window_attributes(conn, root()), nullptr);
        const uint32_t mask = (attrs ? attrs->your_event_mask : 0) | XCB_EVENT_MASK_PROPERTY_CHANGE;
        free(attrs);
        xcb_change_window_attributes(conn, root(), XCB_CW_EVENT_MASK, &mask);
        xcb_flush(conn);
        qApp->installNativeEventFilter(this);
        watching = true;
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        switch (event->response_type & ~0x80) {
        case XCB_PROPERTY_NOTIFY: {
            const auto* p = reinterpret_cast<const xcb_property_notify_event_t*>(event);
            if (p->atom == ewmh._NET_WM_DESKTOP) {
                // Only windows that will be asked about: the root's selection brings no others.
                if (p->window != root()) changed(p->window, event->full_sequence);
                ++changes;
            }
            if (p->window == root() && p->atom == ewmh._NET_NUMBER_OF_DESKTOPS) {
                count.reset();
                ++changes;
            }
            if (p->window == root() && p->atom == ewmh._NET_CURRENT_DESKTOP) current.reset();
            break;
        }
        case XCB_DESTROY_NOTIFY:
            forget(reinterpret_cast<const xcb_destroy_notify_event_t*>(event)->window);
            break;
        default:
            break;
        }
        return false;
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
    if (state_->supported) state_->watch();
    return state_->supported ? state_.get() : nullptr;
}

bool X11Desktops::supported() {
    return state() != nullptr;
}

std::optional<quint32> X11Desktops::desktopCount() {
    State* s = state();
    if (!s) return std::nullopt;
    if (!s->count) {
        uint32_t n = 0;
        s->count = xcb_ewmh_get_number_of_desktops_reply(
                       &s->ewmh, xcb_ewmh_get_number_of_desktops(&s->ewmh, s->screen), &n, nullptr)
                       ? std::optional<quint32>(n)
                       : std::nullopt;
    }
    return *s->count;
}

std::optional<quint32> X11Desktops::currentDesktop() {
    State* s = state();
    if (!s) return std::nullopt;
    if (!s->current) {
        uint32_t d = 0;
        s->current = xcb_ewmh_get_current_desktop_reply(
                         &s->ewmh, xcb_ewmh_get_current_desktop(&s->ewmh, s->screen), &d, nullptr)
                         ? std::optional<quint32>(d)
                         : std::nullopt;
    }
    return *s->current;
}

std::optional<quint32> X11Desktops::windowDesktop(quint64 window) {
    State* s = state();
    if (!s || window == 0 || window > 0xFFFFFFFFu) return std::nullopt;
    const auto w = xcb_window_t(window);
    const auto known = s->windows.constFind(w);
    if (known != s->windows.constEnd()) return *known;
    const auto asked = s->asked.constFind(w);
    const xcb_get_property_cookie_t cookie =
        asked != s->asked.cend() ? *asked : xcb_ewmh_get_wm_desktop(&s->ewmh, w);
    if (asked != s->asked.cend()) s->asked.erase(asked);
    const std::optional<quint32> read = s->read(cookie);
    s->windows.insert(w, read);
    return read;
}

quint64 X11Desktops::changes() {
    State* s = state();
    return s ? s->changes : 0; // without desktop support nothing is ever read from them
}

bool X11Desktops::setWindowDesktop(quint64 window, quint32 desktop) {
    State* s = state();
    if (!s || window == 0 || window > 0xFFFFFFFFu) return false;
    const auto w = xcb_window_t(window);
    s->forget(w); // read anew: the window manager may not take the request
    ++s->changes;
    // The property is what the window manager reads when it maps the window; the request is what it
    // obeys for a window it already manages. Sending both covers a window in either state.
    xcb_ewmh_set_wm_desktop(&s->ewmh, w, desktop);
    xcb_ewmh_request_change_wm_desktop(&s->ewmh, s->screen, w, desktop, XCB_EWMH_CLIENT_SOURCE_TYPE_NORMAL);
    // Sent at once: a launch that restores 1,000 notes then hands the X server and the window manager
    // each note while it builds the next, where held back until the event loop it was measured slower.
    return xcb_flush(s->ewmh.connection) > 0;
}
