#pragma once

#include <QFont>

// Every window of ours sizes its text through here. A size as the layouts give it counts one point
// as one pixel at scale 1, as the note geometry does (a header of fontSize + 12 fits its title),
// whatever the screen's DPI: a label in any window and a note's text at the same size draw alike.
// The system font at that size:
QFont noteFont(double points, bool bold = false);
// Any other font (the log-in paper's rounded family) at that size:
QFont noteSized(QFont font, double points);
