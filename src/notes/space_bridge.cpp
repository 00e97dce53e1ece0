#include "notes/space_bridge.h"

#include "platform/desktops.h"

bool CGSSpaceBridge::forceUnavailable = false;

bool CGSSpaceBridge::available() {
    return !forceUnavailable && desktopsBackend().supported();
}

std::optional<qint64> CGSSpaceBridge::currentActiveSpaceID() {
    if (!available()) return std::nullopt;
    const auto d = desktopsBackend().currentDesktop();
    if (!d || *d == DesktopsBackend::allDesktops) return std::nullopt;
    return qint64(*d) + 1;
}

std::optional<QList<qint64>> CGSSpaceBridge::orderedSpaceIDs() {
    if (!available()) return std::nullopt;
    const auto n = desktopsBackend().desktopCount();
    if (!n || *n == 0) return std::nullopt;
    QList<qint64> ids;
    ids.reserve(qsizetype(*n));
    for (quint32 i = 0; i < *n; ++i)
        ids.append(qint64(i) + 1);
    return ids;
}

std::optional<QSet<qint64>> CGSSpaceBridge::allSpaceIDs() {
    // X11 desktops span every display, so every display has the same Spaces.
    const auto ordered = orderedSpaceIDs();
    if (!ordered) return std::nullopt;
    return QSet<qint64>(ordered->cbegin(), ordered->cend());
}

bool CGSSpaceBridge::moveWindow(qint64 windowNumber, qint64 toSpace) {
    if (!available() || windowNumber < 1) return false;
    if (toSpace < 1 || toSpace > qint64(DesktopsBackend::allDesktops)) return false;
    return desktopsBackend().setWindowDesktop(quint64(windowNumber), quint32(toSpace - 1));
}

std::optional<qint64> CGSSpaceBridge::windowSpaceID(qint64 windowNumber) {
    if (!available() || windowNumber < 1) return std::nullopt;
    const auto d = desktopsBackend().windowDesktop(quint64(windowNumber));
    if (!d || *d == DesktopsBackend::allDesktops) return std::nullopt;
    return qint64(*d) + 1;
}

std::optional<qint64> targetSpaceID(qint64 n, const std::optional<QList<qint64>>& ordered) {
    if (n < 1 || n > 16 || !ordered || ordered->size() < n) return std::nullopt;
    return ordered->at(qsizetype(n - 1));
}
