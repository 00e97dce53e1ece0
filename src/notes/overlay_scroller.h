#pragma once

#include <QPointer>
#include <QWidget>

class QAbstractScrollArea;
class QScrollBar;
class QTimer;

// Where the thumb of a scroll bar goes on a track of `track` pixels: its offset from the top and its
// length, proportional to the page, never shorter than `minLength` (nor longer than the track).
struct ThumbSpan {
    double offset = 0;
    double length = 0;
    friend bool operator==(const ThumbSpan&, const ThumbSpan&) = default;
};
ThumbSpan thumbSpan(double track, int minimum, int maximum, int pageStep, int value, double minLength = 20);

// A thin scroll bar drawn over the body instead of Qt's opaque one: it appears while the text
// scrolls and fades away after a moment, sits inside the paper clear of the border and the rounded
// corner, and its thumb can be dragged. It follows the area's own (hidden) vertical scroll bar.
class OverlayScroller : public QWidget {
    Q_OBJECT
public:
    explicit OverlayScroller(QAbstractScrollArea* area);

    static constexpr int thickness = 6;
    static constexpr int edgeInset = 5; // from the right edge: clear of the widest border and the resize grip
    static constexpr int bottomInset = 8; // clear of the rounded corner
    static constexpr int shownMs = 1000;  // after the last scroll

    // Lays the bar along the right edge of the area; the area calls this when it resizes.
    void place();
    ThumbSpan thumb() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void reveal();
    void hideUnlessHeld();

    QPointer<QAbstractScrollArea> area_;
    QScrollBar* bar_;
    QTimer* hideTimer_;
    bool dragging_ = false;
    bool hovered_ = false;
    double dragStartY_ = 0;
    int dragStartValue_ = 0;
};
