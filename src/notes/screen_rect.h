#pragma once

#include <QtGlobal>

// Global screen coordinates as the note file keeps them: origin at the lower left of the primary
// display, y growing upwards. Every geometry rule works in these; only the window boundary converts.
struct ScreenPoint {
    double x = 0, y = 0;
    friend bool operator==(const ScreenPoint&, const ScreenPoint&) = default;
};

struct ScreenSize {
    double width = 0, height = 0;
    friend bool operator==(const ScreenSize&, const ScreenSize&) = default;
};

struct ScreenRect {
    double x = 0, y = 0, width = 0, height = 0;

    double minX() const { return x; }
    double minY() const { return y; }
    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    double midX() const { return x + width / 2; }
    double midY() const { return y + height / 2; }
    ScreenPoint origin() const { return {x, y}; }
    ScreenPoint mid() const { return {midX(), midY()}; }
    ScreenSize size() const { return {width, height}; }
    // Left and bottom edges inside, right and top edges outside.
    bool contains(ScreenPoint p) const {
        return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
    }

    friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};
