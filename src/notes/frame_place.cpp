#include "notes/frame_place.h"

#include <QWidget>

void place(QWidget* w, double parentHeight, double x, double y, double width, double height) {
    w->setGeometry(int(x), int(parentHeight - y - height), int(width), int(height));
}
