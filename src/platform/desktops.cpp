#include "platform/desktops.h"

#include "platform/desktops_x11.h"

namespace {
DesktopsBackend* g_override = nullptr;
}

DesktopsBackend& desktopsBackend() {
    if (g_override) return *g_override;
    static X11Desktops x11;
    return x11;
}

void setDesktopsBackend(DesktopsBackend* backend) {
    g_override = backend;
}
