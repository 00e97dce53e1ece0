#pragma once

#include "core/rgba.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextBlock>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QWidget>
#include <optional>

class QPainter;
class StickyController;
class HeaderCollapsible;
class OverlayScroller;

QColor toQColor(const Rgba& c);

// Gives a window of ours a see-through background only where a compositing manager draws the
// screen: without one, a window with an alpha channel is shown as the X server sees fit, and over
// another of ours it may show the window beneath. True when the window may round its corners;
// otherwise it paints its whole rectangle. Asked as each window is made.
bool useTranslucentBackground(QWidget* window);

// The frameless note window. It is also the note's container: it paints the rounded paper, the
// header band and the border, and lets the window be moved by its background and resized by its edges.
class StickyWindow : public QWidget {
    Q_OBJECT
public:
    explicit StickyWindow(StickyController* controller);

    QPointer<StickyController> controller;

    // Look, set by the controller.
    Rgba paperColor{1, 1, 1, 1};
    Rgba headerColor{0.9, 0.9, 0.9, 1};
    Rgba borderColor{0.9, 0.9, 0.9, 1};
    double borderWidth = 1;
    double headerHeight = 22;
    bool resizable = true;
    bool roundedCorners = true; // square where no compositor draws see-through corners
    void setLook(const Rgba& paper, const Rgba& header, const Rgba& border, double width, double headerH);
    void setBorder(const Rgba& border, double width);
    QRegion borderBand(double width) const;

    // Edge under a point in window coordinates, for resizing (0 when none or not resizable).
    Qt::Edges edgesAt(const QPoint& p) const;

    bool eventFilter(QObject* watched, QEvent* event) override;
    void watchForEdges(QWidget* child);

    // Moving by the background or the header: a press only arms the move, which starts once the
    // pointer has travelled the drag distance, so a double click still reaches the header.
    void armMove(const QPoint& globalPos);
    bool followMove(const QPoint& globalPos, Qt::MouseButtons buttons);
    bool endMove();

    // The user's own drag or resize by the pointer: from the first motion of a move (or the press on
    // an edge), it lasts while the button is held, however long the pointer rests, and a moment after
    // for the window system's last report.
    // Every other move (a display going away, the window manager placing or pushing the window) is
    // not the user's.
    void beginUserGesture();
    bool inUserGesture() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void moveEvent(QMoveEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void changeEvent(QEvent*) override;
    void closeEvent(QCloseEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    bool beginDragOrResize(QMouseEvent* e, QWidget* from);
    bool continueManualDrag(const QPoint& globalPos);
    bool paintAwayFromCorners(QPainter& p, const QRegion& area, double radius);
    void updateEdgeCursor(QWidget* w, const QPoint& windowPos);

    // Fallback drag when the window system cannot move or resize for us (offscreen, some WMs).
    enum class Manual { None, Armed, Move, Resize } manual_ = Manual::None;
    Qt::Edges manualEdges_;
    QPoint pressGlobal_;
    QRect pressGeometry_;
    bool gestureHeld_ = false;
    QElapsedTimer gestureEnded_;
    QTimer* buttonWatch_ = nullptr;
    void endUserGesture();
};

// The header band: a drag handle, and a double click rolls the note up or down.
class HeaderDragView : public QWidget {
    Q_OBJECT
public:
    explicit HeaderDragView(QWidget* parent);
    HeaderCollapsible* controller = nullptr;
    QPointer<QObject> controllerObject; // guards `controller`'s lifetime

protected:
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    // The application's menu, where a menu bar is not to be had.
    void contextMenuEvent(QContextMenuEvent*) override;
};

// The header title: elided text, and with links the link symbol and their number.
class TitleLabel : public QWidget {
    Q_OBJECT
public:
    explicit TitleLabel(QWidget* parent);
    void setPlain(const QString& text);
    void setLinked(const QString& text, int linkCount);
    void setTextColor(const QColor& c);
    QString plainText() const { return text_; }
    int linkCount() const { return linkCount_; }
    QColor textColor() const { return color_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString text_;
    QString decidedBy_;  // what alone decided the last drawing: see drawElidedLineWithColourEmoji
    int linkCount_ = -1; // -1: plain title
    QColor color_ = Qt::black;
};

// A header button: only its symbol or its text, in the palette's button text colour, with no
// panel of the style behind it.
class HeaderButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit HeaderButton(QWidget* parent);
    QSize sizeHint() const override { return iconSize(); }

protected:
    void paintEvent(QPaintEvent*) override;
};

// The note body: plain text only. Its caret stops blinking after a few seconds without input, so an
// idle note costs no wake-ups.
class NoteTextView : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit NoteTextView(QWidget* parent);
    QPointer<StickyController> controller;

    // The note's text exactly as it stands. toPlainText() would turn no-break spaces into spaces.
    QString text() const;
    // An insertion of the user's at the caret (what a paste inserts), replacing the selection: it goes
    // in as the user's text whatever stands beside it.
    void insertPlainText(const QString& text);
    // Where a block is laid out, and the scroll offset: together, a block's place in the viewport.
    QRectF blockBoundingGeometryOf(const QTextBlock& block) const { return blockBoundingGeometry(block); }
    QPointF contentOffsetOf() const { return contentOffset(); }

    OverlayScroller* overlayScroller = nullptr; // the thin bar shown while scrolling

    static constexpr int caretIdleMs = 5000;
    void setCaretIdleInterval(int ms) { caretIdle_->setInterval(ms); }
    bool caretBlinkStopped() const { return savedFlashTime_ != 0; }

    // Files dropped on the body: every one is attached, in order (a paste takes only the first).
    // False when there are none or the note is a form, which takes a drop as text.
    bool takeDroppedFiles(const QMimeData* source);
    bool dropHighlighted() const { return dropHighlight_; }

protected:
    void keyPressEvent(QKeyEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    bool viewportEvent(QEvent*) override;
    void inputMethodEvent(QInputMethodEvent*) override;
    void focusInEvent(QFocusEvent*) override;
    void focusOutEvent(QFocusEvent*) override;
    void insertFromMimeData(const QMimeData* source) override;
    QMimeData* createMimeDataFromSelection() const override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void dropEvent(QDropEvent*) override;
    void dragEnterEvent(QDragEnterEvent*) override;
    void dragLeaveEvent(QDragLeaveEvent*) override;
    void paintEvent(QPaintEvent*) override;
    void contextMenuEvent(QContextMenuEvent*) override;

private:
    // The form lock of the note (feature stickers): whether there is one, and whether it lets an edit
    // of the current selection (or of the given range) through.
    bool locked() const;
    bool editAllowed(int position, int removed, const QString& inserted) const;
    bool selectionEditAllowed(const QString& inserted) const;
    bool keyEditAllowed(QKeyEvent* e) const;
    void noteInput();
    void typeAsUser();
    void commitAsUser(QInputMethodEvent* e);
    void commitComposition();
    void stopCaretBlinking();
    bool restoreFlashTime();
    void refreshCaret();

    QTimer* caretIdle_ = nullptr;
    int savedFlashTime_ = 0;     // non-zero while this view has stopped the application's blinking
    bool composing_ = false;     // an unfinished Hangul syllable: never freeze the caret under it
    QString preedit_;            // that syllable
    bool dropHighlight_ = false; // files hover over the body
    // The selection as last taken for a drag or a copy, formats and all: a drag within the body
    // moves its characters with their origin; everything else that arrives is the user's.
    mutable QTextDocumentFragment taken_;
    bool movingWithin_ = false;
    // When this body last took a press (the window system's time): a double click whose first press
    // went to another window is a first press here.
    std::optional<quint64> lastPressTime_;
};

// Small header symbols painted in code and tinted at run time: "link", "envelope", "paperclip",
// "globe", "desktopcomputer".
QIcon symbolIcon(const QString& name, const QColor& tint, double pointSize);
// The colour button's swatch: a rounded square of the colour with a faint outline.
QIcon swatchIcon(const Rgba& c, double size);
