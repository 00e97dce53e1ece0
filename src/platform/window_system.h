#pragma once

#include <QtGlobal>
#include <functional>
#include <optional>

class QObject;
class QWindow;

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

// Asks the X server what time it is now, through a mark on the window, in the clock of input events'
// timestamps (QInputEvent::timestamp()). `done` runs on the main thread with that time once the mark
// comes back in the window's event stream, so every input the server made before it has reached Qt
// by then; false (and nothing runs) off X11 or when the window has no native window yet. Nothing runs
// once `owner` is gone.
bool askServerTime(QWindow* window, QObject* owner, std::function<void(quint32 time)> done);

} // namespace WindowSystem
