#pragma once

#include "core/rgba.h"
#include "notes/screen_rect.h"

// The look of a note as plain rules: font clamping, header height, text colour, and where each header
// control goes. Rectangles are in the note's own coordinates with y growing upwards (origin at the
// bottom left of the note), as the rest of the geometry.

inline constexpr double minFont = 9;
inline constexpr double maxFont = 48;

double clampFontSize(double size);
// max(22, round(fontSize + 12)), halves away from zero.
double headerHeightFor(double fontSize);

// Dark grey (white level 0.12) on light colours, light grey (0.97) on dark ones; luma exactly 0.55
// gives light text.
Rgba readableText(const Rgba& background);
// The header and border colour: the note colour mixed with 10 % black.
Rgba darkened(const Rgba& c);

inline constexpr Rgba keyBorderColor{0.788, 0.663, 0.38, 1.0};
inline constexpr double keyBorderWidth = 2.5;
// A linked note flashes in this blue.
inline constexpr Rgba linkFlashColor{0.0, 0.48, 1.0, 1.0};
inline constexpr double normalBorderWidth = 1.0;
inline constexpr double cornerRadius = 8;

struct HeaderLayout {
    double headerHeight;
    ScreenRect header, body;
    ScreenRect closeButton, colorButton, linkButton, veskButton, attachButton, scopeButton;
    ScreenRect title;
    ScreenRect placeholder;
    double titleFontSize; // bold
    double symbolSize;    // point size of the header symbols
    double closeFontSize; // bold
    double swatchSize;    // the colour button's swatch
};

// Header, body and buttons for a note of width W and height H at a font size.
HeaderLayout layoutHeaderRects(double W, double H, double fontSize);
