#pragma once

#include <QColor>
#include <QImage>
#include <QRect>

// What the X server shows now: the root window's pixels, as `xwd -root` reads them on a screen of one
// visual (unlike `import` or QScreen::grabWindow, which read a translucent window's own buffer).
// Once windows of several visuals are mapped, xwd composes the picture window by window instead,
// and shows a window stacked exactly over another as black: the root is read here directly, over
// the application's own X connection. Null off X11 or on failure.
QImage grabRootScreen();

// How much of `area` (in root coordinates, less an inset that skips borders and corners) shows
// `paper`, within `tolerance` per channel, and whether some of it differs strongly (text).
struct PaperCheck {
    double paperShare = 0;
    bool hasInk = false;
};
PaperCheck checkPaper(const QImage& screen, const QRect& area, const QColor& paper, int inset = 6,
                      int tolerance = 12);
