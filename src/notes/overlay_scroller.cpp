#include "notes/overlay_scroller.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <cmath>

ThumbSpan thumbSpan(double track, int minimum, int maximum, int pageStep, int value, double minLength) {
    if (track <= 0) return {};
    const double range = double(maximum) - double(minimum);
    if (range <= 0) return {0, track};
    const double page = std::max(1, pageStep);
    const double length = std::clamp(track * page / (range + page), std::min(minLength, track), track);
    const double fraction = std::clamp((double(value) - minimum) / range, 0.0, 1.0);
    return {(track - length) * fraction, length};
}

OverlayScroller::OverlayScroller(QAbstractScrollArea* area)
    : QWidget(area), area_(area), bar_(area->verticalScrollBar()), hideTimer_(new QTimer(this)) {
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAttribute(Qt::WA_NoSystemBackground);
    setCursor(Qt::ArrowCursor);
    hideTimer_->setSingleShot(true);
    hideTimer_->setInterval(shownMs);
    connect(hideTimer_, &QTimer::timeout, this, &OverlayScroller::hideUnlessHeld);
    // Only scrolling shows the bar; a change of length alone (typing) leaves it as it is.
    connect(bar_, &QScrollBar::valueChanged, this, &OverlayScroller::reveal);
    connect(bar_, &QScrollBar::rangeChanged, this, [this] {
        if (bar_->maximum() <= bar_->minimum()) hide();
        update();
    });
    area->installEventFilter(this);
    hide();
    place();
}

void OverlayScroller::place() {
    if (!area_) return;
    const int h = std::max(0, area_->height() - edgeInset - bottomInset);
    setGeometry(area_->width() - edgeInset - thickness, edgeInset, thickness, h);
    raise();
}

ThumbSpan OverlayScroller::thumb() const {
    return thumbSpan(height(), bar_->minimum(), bar_->maximum(), bar_->pageStep(), bar_->value());
}

void OverlayScroller::reveal() {
    if (bar_->maximum() <= bar_->minimum()) return;
    place();
    show();
    update();
    hideTimer_->start();
}

void OverlayScroller::hideUnlessHeld() {
    if (dragging_ || hovered_) {
        hideTimer_->start();
        return;
    }
    hide();
}

void OverlayScroller::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ThumbSpan t = thumb();
    // The text colour, faint, reads on every paper colour.
    QColor c = area_ ? area_->palette().color(QPalette::Text) : QColor(Qt::black);
    c.setAlphaF(dragging_ || hovered_ ? 0.55f : 0.35f);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(QRectF(0, t.offset, width(), t.length), width() / 2.0, width() / 2.0);
}

void OverlayScroller::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    const ThumbSpan t = thumb();
    const double y = e->position().y();
    if (y < t.offset || y > t.offset + t.length) {
        // A press beside the thumb pages towards it, as a scroll bar does.
        bar_->triggerAction(y < t.offset ? QAbstractSlider::SliderPageStepSub
                                         : QAbstractSlider::SliderPageStepAdd);
        return;
    }
    dragging_ = true;
    dragStartY_ = y;
    dragStartValue_ = bar_->value();
    update();
}

void OverlayScroller::mouseMoveEvent(QMouseEvent* e) {
    if (!dragging_) return;
    const ThumbSpan t = thumb();
    const double free = height() - t.length;
    if (free <= 0) return;
    const double perPixel = double(bar_->maximum() - bar_->minimum()) / free;
    bar_->setValue(dragStartValue_ + int(std::lround((e->position().y() - dragStartY_) * perPixel)));
}

void OverlayScroller::mouseReleaseEvent(QMouseEvent*) {
    dragging_ = false;
    update();
    hideTimer_->start();
}

void OverlayScroller::enterEvent(QEnterEvent*) {
    hovered_ = true;
    update();
}

void OverlayScroller::leaveEvent(QEvent*) {
    hovered_ = false;
    update();
    hideTimer_->start();
}

bool OverlayScroller::eventFilter(QObject* watched, QEvent* event) {
    if (watched == area_ && event->type() == QEvent::Resize) place();
    return QWidget::eventFilter(watched, event);
}
