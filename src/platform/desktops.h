#pragma once

#include <QtGlobal>
#include <optional>

// Virtual desktops of the window manager (EWMH on X11). Desktops are numbered from 0; a window on
// every desktop reports `allDesktops`. Main thread only.
class DesktopsBackend {
public:
    static constexpr quint32 allDesktops = 0xFFFFFFFF;

    virtual ~DesktopsBackend() = default;
    // The window manager keeps desktops and lets windows be put on them.
    virtual bool supported() = 0;
    virtual std::optional<quint32> desktopCount() = 0;
    virtual std::optional<quint32> currentDesktop() = 0;
    // The desktop a window is on, when the window has one.
    virtual std::optional<quint32> windowDesktop(quint64 window) = 0;
    // Puts a window on a desktop: takes effect at once for a managed window and at its next map for
    // one not yet shown.
    virtual bool setWindowDesktop(quint64 window, quint32 desktop) = 0;
    // Changes whenever a window's desktop or the desktops may have changed, so what was read from
    // them can be kept until then. A backend that cannot tell gives a new number at every call.
    virtual quint64 changes() { return ++unknownChanges_; }

private:
    quint64 unknownChanges_ = 0;
};

// The process's backend: the X11 one unless a test installed another.
DesktopsBackend& desktopsBackend();
void setDesktopsBackend(DesktopsBackend* backend); // nullptr restores the X11 one
