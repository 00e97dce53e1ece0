#include "platform/desktops_fake.h"

FakeDesktops::FakeDesktops(quint32 count, quint32 current) : count(count), current(current) {
    setDesktopsBackend(this);
}

FakeDesktops::~FakeDesktops() {
    setDesktopsBackend(nullptr);
}

std::optional<quint32> FakeDesktops::desktopCount() {
    if (!isSupported) return std::nullopt;
    return count;
}

std::optional<quint32> FakeDesktops::currentDesktop() {
    if (!isSupported) return std::nullopt;
    return current;
}

std::optional<quint32> FakeDesktops::windowDesktop(quint64 window) {
    if (!isSupported || !windows.contains(window)) return std::nullopt;
    return windows.value(window);
}

bool FakeDesktops::setWindowDesktop(quint64 window, quint32 desktop) {
    if (!isSupported || window == 0) return false;
    windows.insert(window, desktop);
    moves.append({window, desktop});
    return true;
}
