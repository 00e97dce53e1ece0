/*
 * Paints a handful of menu symbols as outlines in the given tint, picking the shape by name, and
 * passes other names on to `symbolIcon`. Points are given as fractions of the icon's side with y
 * running downwards, so the same numbers serve any size.
 */
#include "social/vesk_menu_icons.h"

#include "notes/note_views.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <cmath>

QIcon veskMenuIcon(const QString& name, const QColor& tint, double pointSize) {
    // A point size of 13 gives ceil(16.25) = 17 units a side, and at the ratio of 2 a pixmap of 34
    // by 34 pixels. Drawing below is in units, not pixels.
    const int side = std::max(8, int(std::ceil(pointSize * 1.25)));
    const qreal dpr = 2;
    QPixmap pm(int(side * dpr), int(side * dpr));
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // The stroke is a tenth of the side, 1.7 for a side of 17, but at least 1.2 so small icons
    // stay visible.
    p.setPen(QPen(tint, std::max(1.2, side / 10.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    const double s = side;
    if (name == QLatin1String("message")) {
        // A speech bubble with its tail at the lower left.
        QPainterPath bubble;
        bubble.addEllipse(QRectF(s * 0.1, s * 0.12, s * 0.8, s * 0.62));
        p.drawPath(bubble);
        QPainterPath tail;
        tail.moveTo(s * 0.28, s * 0.68);
        tail.lineTo(s * 0.18, s * 0.9);
        tail.lineTo(s * 0.44, s * 0.73);
        p.drawPath(tail);
    } else if (name == QLatin1String("wonsign.circle")) {
        p.drawEllipse(QRectF(s * 0.08, s * 0.08, s * 0.84, s * 0.84));
        // A W inside the circle, crossed by a bar drawn after it.
        QPainterPath w;
        w.moveTo(s * 0.28, s * 0.3);
        w.lineTo(s * 0.38, s * 0.7);
        w.lineTo(s * 0.5, s * 0.38);
        w.lineTo(s * 0.62, s * 0.7);
        w.lineTo(s * 0.72, s * 0.3);
        p.drawPath(w);
        p.drawLine(QPointF(s * 0.24, s * 0.48), QPointF(s * 0.76, s * 0.48));
    } else if (name == QLatin1String("note.text")) {
        // A page with three lines of text; its corner radius is fixed and does not scale with the
        // side.
        p.drawRoundedRect(QRectF(s * 0.16, s * 0.1, s * 0.68, s * 0.8), 1.5, 1.5);
        for (double y : {0.32, 0.5, 0.68})
            p.drawLine(QPointF(s * 0.3, s * y), QPointF(s * 0.7, s * y));
    } else if (name == QLatin1String("arrowshape.turn.up.left")) {
        QPainterPath arrow;
        arrow.moveTo(s * 0.86, s * 0.82);
        // The shaft ends at height 0.42, the same height as the tip of the head below, so the two
        // meet.
        arrow.cubicTo(s * 0.86, s * 0.5, s * 0.7, s * 0.42, s * 0.2, s * 0.42);
        p.drawPath(arrow);
        QPainterPath head;
        head.moveTo(s * 0.4, s * 0.2);
        head.lineTo(s * 0.16, s * 0.42);
        head.lineTo(s * 0.4, s * 0.64);
        p.drawPath(head);
    } else if (name == QLatin1String("person.crop.circle.badge.exclamationmark")) {
        p.drawEllipse(QRectF(s * 0.06, s * 0.1, s * 0.74, s * 0.74));
        p.drawEllipse(QRectF(s * 0.3, s * 0.24, s * 0.26, s * 0.26));
        // Qt counts arc angles in sixteenths of a degree, counterclockwise from three o'clock:
        // this one runs from 30 to 150 degrees, the shoulders under the head.
        p.drawArc(QRectF(s * 0.2, s * 0.52, s * 0.46, s * 0.4), 30 * 16, 120 * 16);
        p.drawLine(QPointF(s * 0.88, s * 0.08), QPointF(s * 0.88, s * 0.5));
        // With the round pen cap a single point comes out as a dot, which completes the
        // exclamation mark.
        p.drawPoint(QPointF(s * 0.88, s * 0.66));
    } else {
        p.end();
        return symbolIcon(name, tint, pointSize);
    }
    // Painting has to be finished before the icon takes the pixmap.
    p.end();
    return QIcon(pm);
}
