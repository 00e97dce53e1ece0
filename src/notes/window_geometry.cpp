#include "notes/window_geometry.h"

#include <algorithm>
#include <cmath>

double rollupExpandHeight(std::optional<double> savedExpandedHeight, double fallback) {
    return savedExpandedHeight.value_or(fallback);
}

double rollupCollapseHeight(double headerHeight) {
    return headerHeight;
}

bool isValidPaletteIndex(long long index, long long count) {
    return index >= 0 && index < count;
}

ScreenRect resizedFrame(const ScreenRect& c, double dw, double dh, ScreenSize minSize,
                        std::optional<ScreenRect> visibleFrame) {
    double w = std::max(c.width + dw, minSize.width);
    double h = std::max(c.height + dh, minSize.height);
    const double x = c.minX();
    double y = c.maxY() - h;
    if (visibleFrame) {
        const ScreenRect& V = *visibleFrame;
        if (x + w > V.maxX()) w = std::max(std::min(V.maxX() - x, w), minSize.width);
        if (y < V.minY()) {
            h = std::max(c.maxY() - V.minY(), minSize.height);
            y = c.maxY() - h;
            if (y < V.minY()) y = V.minY();
        }
    }
    return {x, y, w, h};
}

ScreenPoint clampedOrigin(ScreenPoint o, ScreenSize s, double dx, double dy, const ScreenRect& V) {
    return {std::min(std::max(V.minX(), V.maxX() - s.width), std::max(o.x + dx, V.minX())),
            std::min(std::max(V.minY(), V.maxY() - s.height), std::max(o.y + dy, V.minY()))};
}

ScreenRect snapRect(SnapKind kind, const ScreenRect& V) {
    const double half = std::floor(V.width * 0.5);
    switch (kind) {
    case SnapKind::leftHalf:
        return {V.minX(), V.minY(), half, V.height};
    case SnapKind::rightHalf:
        return {V.maxX() - half, V.minY(), half, V.height};
    case SnapKind::maximize:
        break;
    }
    return V;
}
