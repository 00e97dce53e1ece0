// Displays and placement of the notes.
#include "app/app_delegate.h"
#include "notes/screens.h"
#include "notes/sticky_controller.h"

#include <algorithm>

std::optional<ScreenInfo> AppDelegate::screen(const QString& uuid) const {
    for (const ScreenInfo& s : screenProvider().screens())
        if (s.key == uuid)
            return s;
    return std::nullopt;
}

std::optional<ScreenInfo> AppDelegate::screenContaining(ScreenPoint p) const {
    for (const ScreenInfo& s : screenProvider().screens())
        if (s.frame.contains(p))
            return s;
    return std::nullopt;
}

ScreenRect AppDelegate::resolvePlacement(const NoteData& d) const {
    std::optional<ScreenInfo> s = screen(d.displayUUID);
    if (!s)
        s = screenProvider().mainScreen();
    if (!s)
        return {d.offsetX, d.offsetY, d.width, d.height};
    const ScreenRect& F = s->frame;
    const ScreenRect& V = s->visibleFrame;
    const double x = F.minX() + d.offsetX, y = F.minY() + d.offsetY;
    const double cx = std::min(std::max(V.minX(), V.maxX() - d.width), std::max(x, V.minX()));
    const double cy = std::min(std::max(V.minY(), V.maxY() - d.height), std::max(y, V.minY()));
    return {cx, cy, d.width, d.height};
}

void AppDelegate::screensChanged() {
    for (StickyController* c : notes) {
        const ScreenRect R = c->frame();
        const ScreenPoint P = R.mid();
        auto clampInto = [&R](const ScreenRect& V, double x, double y) {
            return ScreenRect{std::min(std::max(V.minX(), x), std::max(V.minX(), V.maxX() - R.width)),
                              std::min(std::max(V.minY(), y), std::max(V.minY(), V.maxY() - R.height)), R.width,
                              R.height};
        };
        if (!screenContaining(P)) {
            const auto T = screenProvider().mainScreen();
            if (!T)
                continue;
            c->setFrameProgrammatically(clampInto(T->visibleFrame, R.minX(), R.minY()));
            c->isFallbackPlacement = true;
        } else if (c->isFallbackPlacement) {
            if (const auto H = screen(c->homeDisplayUUID)) {
                c->setFrameProgrammatically(
                    clampInto(H->visibleFrame, H->frame.minX() + c->homeOffsetX, H->frame.minY() + c->homeOffsetY));
                c->isFallbackPlacement = false;
            }
        }
    }
    scheduleSave();
}
