#include "platform/window_system.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QGuiApplication>
#include <QList>
#include <QPointer>
#include <QWindow>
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
// Hands each time mark back as it comes in the event stream: a property of our own, appended with
// nothing, whose change the server stamps with its time.
class TimeMarks : public QAbstractNativeEventFilter {
public:
    struct Asked {
        xcb_window_t window;
        QPointer<QObject> owner;
        std::function<void(quint32)> done;
    };
    xcb_atom_t atom = XCB_ATOM_NONE;
    QList<Asked> asked;

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t" || asked.isEmpty()) return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
        const auto* p = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        if (p->atom != atom) return false;
        for (qsizetype i = 0; i < asked.size();) {
            if (asked[i].window != p->window) {
                ++i;
                continue;
            }
            const Asked a = asked.takeAt(i);
            if (a.owner) a.done(p->time);
        }
        return true;
    }
};

TimeMarks* timeMarks(xcb_connection_t* conn) {
    static TimeMarks* marks = nullptr;
    if (marks) return marks->atom == XCB_ATOM_NONE ? nullptr : marks;
    marks = new TimeMarks; // lives as long as the application's event dispatcher
    const QByteArray name = QByteArrayLiteral("_ZOVIDARODODE_TIME_MARK");
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        conn, xcb_intern_atom(conn, 0, uint16_t(name.size()), name.constData()), nullptr);
    if (atom) marks->atom = atom->atom;
    free(atom);
    if (marks->atom == XCB_ATOM_NONE) return nullptr;
    qGuiApp->installNativeEventFilter(marks);
    return marks;
}
} // namespace

bool WindowSystem::askServerTime(QWindow* window, QObject* owner, std::function<void(quint32 time)> done) {
    xcb_connection_t* conn = x11Connection();
    if (!conn || !window || !window->handle()) return false;
    TimeMarks* marks = timeMarks(conn);
    if (!marks) return false;
    const auto id = xcb_window_t(window->winId());
    marks->asked.removeIf([](const TimeMarks::Asked& a) { return !a.owner; });
    marks->asked.append({id, owner, std::move(done)});
    // Qt's windows listen to their own property changes: the stamp arrives with their other events.
    xcb_change_property(conn, XCB_PROP_MODE_APPEND, id, marks->atom, XCB_ATOM_INTEGER, 32, 0, nullptr);
    xcb_flush(conn);
    return true;
}

bool WindowSystem::compositing() {
    xcb_connection_t* conn = x11Connection();
    if (!conn) return true;
    const QByteArray name = QByteArrayLiteral("_NET_WM_CM_S0");
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        conn, xcb_intern_atom(conn, 1, uint16_t(name.size()), name.constData()), nullptr);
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
