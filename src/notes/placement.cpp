#include "notes/placement.h"

#include "notes/window_geometry.h"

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
