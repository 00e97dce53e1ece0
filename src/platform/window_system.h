#pragma once

#include <optional>

// What the X server can tell about the screen our windows share. Off X11 (Wayland, offscreen) the
// answers are those of a composited screen with no pointer knowledge of its own.
namespace WindowSystem {

// True where a compositing manager draws the screen (it owns _NET_WM_CM_S<screen>): only there is a
// window with an alpha channel put on screen reliably. Asked anew at each call, so a compositor
// started or stopped later counts for the windows made after it.
bool compositing();

// Whether the pointer's first button is down now, read from the X server, so it is right also while
// the window manager has grabbed the pointer for a move. Nothing off X11.
std::optional<bool> primaryButtonDown();

} // namespace WindowSystem
