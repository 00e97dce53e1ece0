#include "notes/note_look.h"

#include <algorithm>
#include <cmath>

double clampFontSize(double size) {
    if (size <= minFont || std::isnan(size)) return minFont;
    return std::min(size, maxFont);
}

double headerHeightFor(double fontSize) {
    return std::max(22.0, std::round(fontSize + 12));
}

Rgba readableText(const Rgba& bg) {
    const double luma = 0.299 * bg.r + 0.587 * bg.g + 0.114 * bg.b;
    const double w = luma > 0.55 ? 0.12 : 0.97;
    return {w, w, w, 1.0};
}

Rgba darkened(const Rgba& c) {
    constexpr double f = 0.1;
    return {c.r * (1 - f), c.g * (1 - f), c.b * (1 - f), c.a * (1 - f) + f};
}

HeaderLayout layoutHeaderRects(double W, double H, double fontSize) {
    HeaderLayout l{};
    const double h = headerHeightFor(fontSize);
    const double b = h - 8;
    const double y = (h - b) / 2;
    l.headerHeight = h;
    l.header = {0, H - h, W, h};
    l.body = {0, 0, W, H - h};
    l.titleFontSize = std::max(11.0, 0.95 * fontSize);
    l.symbolSize = std::max(11.0, 0.8 * fontSize);
    l.closeFontSize = std::max(13.0, fontSize);
    l.swatchSize = b - 2;
    l.closeButton = {5, y, b, b};
    l.colorButton = {W - b - 5, y, b, b};
    l.linkButton = {W - 2 * b - 10, y, b, b};
    l.veskButton = {W - 3 * b - 15, y, b, b};
    l.attachButton = {W - 4 * b - 20, y, b, b};
    l.scopeButton = {W - 5 * b - 25, y, b, b};
    const double tx = l.closeButton.maxX() + 4;
    l.title = {tx, (h - (fontSize + 4)) / 2, l.scopeButton.minX() - tx - 4, fontSize + 4};
    const ScreenRect& s = l.body;
    l.placeholder = {s.minX() + 6, s.minY() + 6, std::max(0.0, s.width - 12), std::max(0.0, s.height - 12)};
    return l;
}
