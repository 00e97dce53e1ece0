#pragma once

#include "platform/desktops.h"

#include <memory>

// EWMH desktops over the application's own xcb connection. Unsupported off X11 (Wayland, offscreen)
// and when no window manager announces _NET_NUMBER_OF_DESKTOPS, _NET_CURRENT_DESKTOP and
// _NET_WM_DESKTOP. The connection and the window manager's support are looked up once.
class X11Desktops : public DesktopsBackend {
public:
    X11Desktops();
    ~X11Desktops() override;

    bool supported() override;
    std::optional<quint32> desktopCount() override;
    std::optional<quint32> currentDesktop() override;
    std::optional<quint32> windowDesktop(quint64 window) override;
    bool setWindowDesktop(quint64 window, quint32 desktop) override;
    quint64 changes() override;

private:
    struct State;
    State* state();
    std::unique_ptr<State> state_;
    bool looked_ = false;
};
