#pragma once

// A note colour as sRGB components in doubles: QColor keeps 16 bits a channel and would break exact
// round trips through the note file and the memo cloud.
struct Rgba {
    double r = 0, g = 0, b = 0, a = 1;
    friend bool operator==(const Rgba&, const Rgba&) = default;
};
