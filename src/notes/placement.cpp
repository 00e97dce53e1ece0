#include "notes/placement.h"

#include "notes/window_geometry.h"

#include <algorithm>

std::optional<ScreenInfo> screenWithKey(const QList<ScreenInfo>& screens, const QString& key) {
    for (const ScreenInfo& s : screens)
        if (s.key == key) return s;
    return std::nullopt;
}

std::optional<ScreenInfo> screenAt(const QList<ScreenInfo>& screens, ScreenPoint p) {
    for (const ScreenInfo& s : screens)
        if (s.frame.contains(p)) return s;
    return std::nullopt;
}

ScreenRect placedFrame(const ScreenInfo& display, double offsetX, double offsetY, ScreenSize size) {
    const ScreenPoint o = clampedOrigin({display.frame.minX() + offsetX, display.frame.minY() + offsetY},
                                        size, 0, 0, display.visibleFrame);
    return {o.x, o.y, size.width, size.height};
}

Rehoming rehomeAfterScreenChange(const QList<ScreenInfo>& screens,
                                 const std::optional<ScreenInfo>& mainScreen, const ScreenRect& frame,
                                 bool isFallbackPlacement, const QString& homeKey, double homeOffsetX,
                                 double homeOffsetY) {
    if (!screenAt(screens, frame.mid())) {
        if (!mainScreen) return {std::nullopt, isFallbackPlacement};
        const ScreenPoint o = clampedOrigin(frame.origin(), frame.size(), 0, 0, mainScreen->visibleFrame);
        return {ScreenRect{o.x, o.y, frame.width, frame.height}, true};
    }
    if (isFallbackPlacement) {
        if (const auto home = screenWithKey(screens, homeKey))
            return {placedFrame(*home, homeOffsetX, homeOffsetY, frame.size()), false};
    }
    return {std::nullopt, isFallbackPlacement};
}

namespace {
bool overlaps(const ScreenRect& a, const ScreenRect& b) {
    return a.minX() < b.maxX() && b.minX() < a.maxX() && a.minY() < b.maxY() && b.minY() < a.maxY();
}
bool coversWhole(const ScreenRect& a, const ScreenRect& b) {
    return a.minX() <= b.minX() && a.maxX() >= b.maxX() && a.minY() <= b.minY() && a.maxY() >= b.maxY();
}
ScreenRect inside(const ScreenRect& visible, double x, double y, ScreenSize size) {
    const ScreenPoint o = clampedOrigin({x, y}, size, 0, 0, visible);
    return {o.x, o.y, size.width, size.height};
}
} // namespace

ScreenRect stickerFrameAmong(const ScreenRect& visible, ScreenSize size, const QList<ScreenRect>& notes) {
    const auto overlapsNone = [&](const ScreenRect& r) {
        return std::none_of(notes.begin(), notes.end(), [&](const ScreenRect& n) { return overlaps(r, n); });
    };
    const ScreenRect centred =
        inside(visible, visible.midX() - size.width / 2, visible.midY() - size.height / 2, size);
    if (overlapsNone(centred)) return centred;
    constexpr double gap = 12;
    for (const ScreenRect& n : notes) {
        const ScreenRect beside[] = {
            {n.maxX() + gap, n.maxY() - size.height, size.width, size.height},
            {n.minX() - gap - size.width, n.maxY() - size.height, size.width, size.height},
            {n.minX(), n.minY() - gap - size.height, size.width, size.height},
            {n.minX(), n.maxY() + gap, size.width, size.height},
        };
        for (const ScreenRect& r : beside) {
            // Pulled back inside the display it would lie over something else.
            if (inside(visible, r.x, r.y, size) == r && overlapsNone(r)) return r;
        }
    }
    constexpr double step = 28;
    const int steps = int(std::max(visible.width, visible.height) / step);
    for (int k = 1; k <= steps; ++k) {
        const ScreenRect r = inside(visible, centred.x + k * step, centred.y - k * step, size);
        const bool hidesOne = std::any_of(notes.begin(), notes.end(),
                                          [&](const ScreenRect& n) { return coversWhole(r, n); });
        if (!hidesOne) return r;
    }
    return centred;
}
