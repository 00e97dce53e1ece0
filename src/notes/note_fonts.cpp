#include "notes/note_fonts.h"

#include <QGuiApplication>
#include <QScreen>

QFont noteSized(QFont f, double points) {
    const QScreen* s = QGuiApplication::primaryScreen();
    const double dpi = s ? s->logicalDotsPerInchY() : 96.0;
    f.setPointSizeF(points * 72.0 / (dpi > 0 ? dpi : 96.0));
    return f;
}

QFont noteFont(double points, bool bold) {
    QFont f = noteSized(QGuiApplication::font(), points);
    f.setBold(bold);
    return f;
}
