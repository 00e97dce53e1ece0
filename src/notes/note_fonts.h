#pragma once

#include <QFont>

// The system font at a size in points as the note geometry counts them (one point, one pixel at
// scale 1), so a header of fontSize + 12 fits its title whatever the screen's DPI.
QFont noteFont(double points, bool bold = false);
