#pragma once

class QWidget;

// Window layouts are written as frames from the bottom left of the parent, in points; Qt places
// children from the top left. The one conversion between the two.
void place(QWidget* w, double parentHeight, double x, double y, double width, double height);
