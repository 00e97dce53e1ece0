#include "notes/note_views.h"

#include "core/clock.h"
#include "notes/attachment_rules.h"
#include "notes/emoji_font.h"
#include "notes/note_look.h"
#include "notes/overlay_scroller.h"
#include "notes/sticky_controller.h"
#include "notes/text_origin.h"
#include "platform/window_system.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QStyleHints>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>
#include <cmath>
#include <memory>

QColor toQColor(const Rgba& c) {
    return QColor::fromRgbF(float(c.r), float(c.g), float(c.b), float(c.a));
}

bool useTranslucentBackground(QWidget* window) {
    const bool composited = WindowSystem::compositing();
    window->setAttribute(Qt::WA_TranslucentBackground, composited);
    return composited;
}

// ---------------------------------------------------------------- StickyWindow

namespace {
constexpr int kEdgeGrip = 5;
// After the button goes up the window system may still report the gesture's last step; a display
// change comes much later than that.
constexpr qint64 kGestureSettleMs = 500;
// While the window manager moves the window it has the pointer: its button is read from the server.
constexpr int kButtonWatchMs = 100;
} // namespace

StickyWindow::StickyWindow(StickyController* c)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), controller(c) {
    roundedCorners = useTranslucentBackground(this);
    setAttribute(Qt::WA_DeleteOnClose, false);
    setMinimumSize(150, 120);
    setMouseTracking(true);
}

void StickyWindow::setLook(const Rgba& paper, const Rgba& headerC, const Rgba& border, double width,
                           double headerH) {
    paperColor = paper;
    headerColor = headerC;
    borderColor = border;
    borderWidth = width;
    headerHeight = headerH;
    update();
}

// The band along the edges that a border of the given width paints, its antialiased pixel and
// the rounded corners included: a border change repaints only that, not the whole note.
QRegion StickyWindow::borderBand(double width) const {
    const int k = int(std::ceil(width)) + 1;
    const QRect r = rect();
    QRegion band = QRegion(r).subtracted(QRegion(r.adjusted(k, k, -k, -k)));
    if (roundedCorners) {
        const int c = int(std::ceil(cornerRadius)) + k;
        for (const QPoint& at :
             {r.topLeft(), QPoint(r.right() - c + 1, r.top()), QPoint(r.left(), r.bottom() - c + 1),
              QPoint(r.right() - c + 1, r.bottom() - c + 1)})
            band += QRect(at, QSize(c, c));
    }
    return band;
}

void StickyWindow::setBorder(const Rgba& border, double width) {
    const double widest = std::max(borderWidth, width);
    borderColor = border;
    borderWidth = width;
    update(borderBand(widest));
}

void StickyWindow::paintEvent(QPaintEvent* e) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect());
    const double radius = roundedCorners ? cornerRadius : 0;
    if (paintAwayFromCorners(p, e->region(), radius)) return;
    QPainterPath paper;
    paper.addRoundedRect(r, radius, radius);
    p.fillPath(paper, toQColor(paperColor));
    p.save();
    p.setClipPath(paper);
    p.fillRect(QRectF(0, 0, r.width(), headerHeight), toQColor(headerColor));
    p.restore();
    // The border is drawn inside the paper, as a layer border is.
    const double w = borderWidth;
    QPainterPath edge;
    const double edgeRadius = std::max(0.0, radius - w / 2);
    edge.addRoundedRect(r.adjusted(w / 2, w / 2, -w / 2, -w / 2), edgeRadius, edgeRadius);
    p.setPen(QPen(toQColor(borderColor), w));
    p.drawPath(edge);
}

// A key typed into the body repaints a strip of the paper: away from the rounded corners the paper,
// the header and the border's straight sides are what the paths above give there, without
// rasterising the whole outline and the clip for a strip.
bool StickyWindow::paintAwayFromCorners(QPainter& p, const QRegion& area, double radius) {
    const double w = borderWidth;
    const int corner = int(std::ceil(std::max(radius, w) + w)) + 1;
    const QRect inner = rect().adjusted(corner, corner, -corner, -corner);
    for (const QRect& a : area) {
        const bool clearOfSides = a.left() >= inner.left() && a.right() <= inner.right();
        const bool clearOfEnds = a.top() >= inner.top() && a.bottom() <= inner.bottom();
        if (!clearOfSides && !clearOfEnds) return false;
    }
    // The painter is clipped to the area: one fill of its bounds paints each part of it.
    const QRectF bounds(area.boundingRect());
    p.fillRect(bounds, toQColor(paperColor));
    p.fillRect(bounds.intersected(QRectF(0, 0, width(), headerHeight)), toQColor(headerColor));
    QPen pen(toQColor(borderColor), w);
    pen.setCapStyle(Qt::FlatCap);
    p.setPen(pen);
    const double edgeRadius = std::max(0.0, radius - w / 2);
    const double left = w / 2, right = width() - w / 2, top = w / 2, bottom = height() - w / 2;
    p.drawLine(QPointF(left, top + edgeRadius), QPointF(left, bottom - edgeRadius));
    p.drawLine(QPointF(right, top + edgeRadius), QPointF(right, bottom - edgeRadius));
    p.drawLine(QPointF(left + edgeRadius, top), QPointF(right - edgeRadius, top));
    p.drawLine(QPointF(left + edgeRadius, bottom), QPointF(right - edgeRadius, bottom));
    return true;
}

void StickyWindow::moveEvent(QMoveEvent* e) {
    QWidget::moveEvent(e);
    if (controller) controller->windowDidMove();
}

void StickyWindow::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    if (controller) controller->windowDidResize();
}

void StickyWindow::beginUserGesture() {
    gestureHeld_ = true;
    gestureEnded_.invalidate();
    if (!buttonWatch_) {
        buttonWatch_ = new QTimer(this);
        buttonWatch_->setInterval(kButtonWatchMs);
        connect(buttonWatch_, &QTimer::timeout, this, [this] {
            if (WindowSystem::primaryButtonDown() == false) endUserGesture();
        });
    }
    buttonWatch_->start();
}

void StickyWindow::endUserGesture() {
    if (buttonWatch_) buttonWatch_->stop();
    if (!gestureHeld_) return;
    gestureHeld_ = false;
    gestureEnded_.start();
}

bool StickyWindow::inUserGesture() const {
    return gestureHeld_ || (gestureEnded_.isValid() && gestureEnded_.elapsed() <= kGestureSettleMs);
}

void StickyWindow::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    if (e->type() == QEvent::ActivationChange && controller) {
        if (isActiveWindow())
            controller->windowDidBecomeKey();
        else
            controller->windowDidResignKey();
    }
}

void StickyWindow::closeEvent(QCloseEvent* e) {
    // The window manager's close (Alt+F4, the task bar) is the user closing the note: it goes the way
    // of the header's ×, asking first when there is text, and the window stays until then. Our own
    // closes (quitting) are not spontaneous and only hide the window.
    if (e->spontaneous() && controller) {
        e->ignore();
        QMetaObject::invokeMethod(controller, &StickyController::closeNote, Qt::QueuedConnection);
        return;
    }
    if (controller) controller->windowWillClose();
    QWidget::closeEvent(e);
}

Qt::Edges StickyWindow::edgesAt(const QPoint& p) const {
    Qt::Edges edges;
    if (!resizable) return edges;
    if (p.x() < kEdgeGrip) edges |= Qt::LeftEdge;
    if (p.x() >= width() - kEdgeGrip) edges |= Qt::RightEdge;
    if (p.y() < kEdgeGrip) edges |= Qt::TopEdge;
    if (p.y() >= height() - kEdgeGrip) edges |= Qt::BottomEdge;
    return edges;
}

void StickyWindow::watchForEdges(QWidget* child) {
    child->installEventFilter(this);
    child->setMouseTracking(true);
}

void StickyWindow::updateEdgeCursor(QWidget* w, const QPoint& windowPos) {
    const Qt::Edges e = edgesAt(windowPos);
    Qt::CursorShape shape = Qt::ArrowCursor;
    if ((e & Qt::LeftEdge && e & Qt::TopEdge) || (e & Qt::RightEdge && e & Qt::BottomEdge))
        shape = Qt::SizeFDiagCursor;
    else if ((e & Qt::RightEdge && e & Qt::TopEdge) || (e & Qt::LeftEdge && e & Qt::BottomEdge))
        shape = Qt::SizeBDiagCursor;
    else if (e & (Qt::LeftEdge | Qt::RightEdge))
        shape = Qt::SizeHorCursor;
    else if (e & (Qt::TopEdge | Qt::BottomEdge))
        shape = Qt::SizeVerCursor;
    if (e)
        w->setCursor(shape);
    else
        w->unsetCursor();
}

bool StickyWindow::beginDragOrResize(QMouseEvent* e, QWidget* from) {
    if (e->button() != Qt::LeftButton) return false;
    const QPoint local = from->mapTo(this, e->position().toPoint());
    const Qt::Edges edges = edgesAt(local);
    if (!edges) {
        if (from != this) return false;
        armMove(e->globalPosition().toPoint());
        return true;
    }
    beginUserGesture();
    QWindow* handle = windowHandle();
    if (handle && handle->startSystemResize(edges)) return true;
    manual_ = Manual::Resize;
    manualEdges_ = edges;
    pressGlobal_ = e->globalPosition().toPoint();
    pressGeometry_ = geometry();
    grabMouse();
    return true;
}

void StickyWindow::armMove(const QPoint& globalPos) {
    // A press alone is no gesture yet: the window manager may move the window while the button rests
    // (a display going away), and that move is not the user's. The user's own motion starts it.
    manual_ = Manual::Armed;
    pressGlobal_ = globalPos;
    pressGeometry_ = geometry();
}

bool StickyWindow::followMove(const QPoint& globalPos, Qt::MouseButtons buttons) {
    if (manual_ == Manual::None) return false;
    if (!(buttons & Qt::LeftButton)) {
        endMove();
        return false;
    }
    if (manual_ == Manual::Armed) {
        if ((globalPos - pressGlobal_).manhattanLength() < QApplication::startDragDistance()) return true;
        beginUserGesture();
        // The window manager moves the window itself where it can (snapping, edge resistance).
        QWindow* handle = windowHandle();
        if (handle && handle->startSystemMove()) {
            manual_ = Manual::None;
            return true;
        }
        manual_ = Manual::Move;
        grabMouse();
    }
    return continueManualDrag(globalPos);
}

bool StickyWindow::endMove() {
    const bool active = manual_ != Manual::None;
    endUserGesture();
    if (manual_ == Manual::Move || manual_ == Manual::Resize) releaseMouse();
    manual_ = Manual::None;
    return active;
}

bool StickyWindow::continueManualDrag(const QPoint& globalPos) {
    if (manual_ != Manual::Move && manual_ != Manual::Resize) return false;
    const QPoint d = globalPos - pressGlobal_;
    QRect g = pressGeometry_;
    if (manual_ == Manual::Move) {
        move(g.topLeft() + d);
        return true;
    }
    if (manualEdges_ & Qt::LeftEdge) g.setLeft(std::min(g.left() + d.x(), g.right() - minimumWidth() + 1));
    if (manualEdges_ & Qt::RightEdge) g.setRight(std::max(g.right() + d.x(), g.left() + minimumWidth() - 1));
    if (manualEdges_ & Qt::TopEdge) g.setTop(std::min(g.top() + d.y(), g.bottom() - minimumHeight() + 1));
    if (manualEdges_ & Qt::BottomEdge)
        g.setBottom(std::max(g.bottom() + d.y(), g.top() + minimumHeight() - 1));
    setGeometry(g);
    return true;
}

void StickyWindow::mousePressEvent(QMouseEvent* e) {
    if (!beginDragOrResize(e, this)) QWidget::mousePressEvent(e);
}

void StickyWindow::mouseMoveEvent(QMouseEvent* e) {
    if (!followMove(e->globalPosition().toPoint(), e->buttons()) &&
        !continueManualDrag(e->globalPosition().toPoint())) {
        updateEdgeCursor(this, e->position().toPoint());
        QWidget::mouseMoveEvent(e);
    }
}

void StickyWindow::mouseReleaseEvent(QMouseEvent* e) {
    if (!endMove()) QWidget::mouseReleaseEvent(e);
}

bool StickyWindow::eventFilter(QObject* watched, QEvent* event) {
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w) return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        return edgesAt(w->mapTo(this, e->position().toPoint())) && beginDragOrResize(e, w);
    }
    case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (!(e->buttons() & Qt::LeftButton)) updateEdgeCursor(w, w->mapTo(this, e->position().toPoint()));
        return false;
    }
    default:
        return false;
    }
}

// ---------------------------------------------------------------- HeaderDragView

HeaderDragView::HeaderDragView(QWidget* parent) : QWidget(parent) {}

void HeaderDragView::mousePressEvent(QMouseEvent* e) {
    auto* w = qobject_cast<StickyWindow*>(window());
    if (w && e->button() == Qt::LeftButton) {
        w->armMove(e->globalPosition().toPoint());
        return;
    }
    QWidget::mousePressEvent(e);
}

void HeaderDragView::mouseMoveEvent(QMouseEvent* e) {
    auto* w = qobject_cast<StickyWindow*>(window());
    if (!w || !w->followMove(e->globalPosition().toPoint(), e->buttons())) QWidget::mouseMoveEvent(e);
}

void HeaderDragView::mouseReleaseEvent(QMouseEvent* e) {
    auto* w = qobject_cast<StickyWindow*>(window());
    if (!w || !w->endMove()) QWidget::mouseReleaseEvent(e);
}

void HeaderDragView::mouseDoubleClickEvent(QMouseEvent* e) {
    // Qt reports exactly the second click of a series as a double click; a third is a plain press.
    if (auto* w = qobject_cast<StickyWindow*>(window())) w->endMove();
    if (e->button() == Qt::LeftButton && controller && controllerObject) {
        controller->toggleCollapse();
        return;
    }
    QWidget::mouseDoubleClickEvent(e);
}

void HeaderDragView::contextMenuEvent(QContextMenuEvent* e) {
    auto* note = qobject_cast<StickyController*>(controllerObject.data());
    QMenu* menu = note && note->app ? note->app->applicationMenu() : nullptr;
    if (!menu) {
        QWidget::contextMenuEvent(e);
        return;
    }
    menu->popup(e->globalPos());
    e->accept();
}

// ---------------------------------------------------------------- TitleLabel

TitleLabel::TitleLabel(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Every key in the body asks again: only a title drawn differently is drawn again. Typing on past
// the cut of a long first line changes nothing drawn.
void TitleLabel::setPlain(const QString& text) {
    setLinked(text, -1);
}

void TitleLabel::setLinked(const QString& text, int count) {
    const bool sameDrawn = text_ == text || (!decidedBy_.isEmpty() && text.startsWith(decidedBy_));
    text_ = text;
    if (linkCount_ == count && sameDrawn) return;
    linkCount_ = count;
    update();
}

void TitleLabel::setTextColor(const QColor& c) {
    color_ = c;
    update();
}

void TitleLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(color_);
    p.setFont(font());
    const QFontMetricsF fm(font());
    QString tail;
    double iconW = 0;
    if (linkCount_ >= 0) {
        tail = QString::number(linkCount_);
        iconW = fm.height();
    }
    const double tailW =
        linkCount_ >= 0 ? fm.horizontalAdvance(QStringLiteral("  ")) + iconW + fm.horizontalAdvance(tail) : 0;
    const QRectF r(0, 0, std::max(0.0, width() - tailW), height());
    const double drawn =
        drawElidedLineWithColourEmoji(p, r, Qt::AlignLeft | Qt::AlignVCenter, text_, &decidedBy_);
    if (linkCount_ >= 0) {
        double x = drawn + fm.horizontalAdvance(QStringLiteral("  "));
        const double side = iconW;
        const QIcon icon = symbolIcon(QStringLiteral("link"), color_, font().pointSizeF());
        icon.paint(&p, QRect(int(x), int((height() - side) / 2), int(side), int(side)));
        x += side;
        p.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, tail);
    }
}

// ---------------------------------------------------------------- HeaderButton

HeaderButton::HeaderButton(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
}

void HeaderButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!icon().isNull()) {
        const QSize s = iconSize().boundedTo(size());
        const QRect r(QPoint((width() - s.width()) / 2, (height() - s.height()) / 2), s);
        icon().paint(&p, r, Qt::AlignCenter, isDown() ? QIcon::Active : QIcon::Normal);
        return;
    }
    p.setPen(palette().color(QPalette::ButtonText));
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, text());
}

// ---------------------------------------------------------------- NoteTextView

NoteTextView::NoteTextView(QWidget* parent) : QPlainTextEdit(parent) {
    setFrameShape(QFrame::NoFrame);
    setBackgroundVisible(false);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    QPalette pal = palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    setPalette(pal);
    caretIdle_ = new QTimer(this);
    caretIdle_->setSingleShot(true);
    caretIdle_->setInterval(caretIdleMs);
    connect(caretIdle_, &QTimer::timeout, this, &NoteTextView::stopCaretBlinking);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    overlayScroller = new OverlayScroller(this);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    document()->setDocumentMargin(6);
    drawEmojiInColour(document());
    setUndoRedoEnabled(true);
}

QString NoteTextView::text() const {
    QString t = document()->toRawText();
    t.replace(QChar::ParagraphSeparator, u'\n'); // the block breaks
    return t;
}

bool NoteTextView::locked() const {
    return controller && controller->editGate;
}

bool NoteTextView::editAllowed(int position, int removed, const QString& inserted) const {
    return !locked() || controller->editGate(position, removed, inserted);
}

bool NoteTextView::selectionEditAllowed(const QString& inserted) const {
    const QTextCursor c = textCursor();
    return editAllowed(c.selectionStart(), c.selectionEnd() - c.selectionStart(), inserted);
}

// What the key would change, asked of the lock before the text control sees the key. The text
// control has no veto of its own, so every key that edits is named here; keys that only move or
// select pass.
bool NoteTextView::keyEditAllowed(QKeyEvent* e) const {
    if (e->matches(QKeySequence::Undo) || e->matches(QKeySequence::Redo)) return false;
    if (e->matches(QKeySequence::Paste)) return true; // asked in insertFromMimeData
    const QTextCursor cursor = textCursor();
    const auto deletion = [&](QTextCursor::MoveOperation op) {
        if (cursor.hasSelection()) return selectionEditAllowed(QString());
        QTextCursor c = cursor;
        if (!c.movePosition(op, QTextCursor::KeepAnchor) || !c.hasSelection()) return true;
        return editAllowed(c.selectionStart(), c.selectionEnd() - c.selectionStart(), QString());
    };
    if (e->matches(QKeySequence::Cut)) return !cursor.hasSelection() || selectionEditAllowed(QString());
    if (e->matches(QKeySequence::DeleteStartOfWord)) return deletion(QTextCursor::PreviousWord);
    if (e->matches(QKeySequence::DeleteEndOfWord)) return deletion(QTextCursor::NextWord);
    if (e->matches(QKeySequence::DeleteEndOfLine)) return deletion(QTextCursor::EndOfBlock);
    if (e->matches(QKeySequence::DeleteCompleteLine)) {
        QTextCursor c = cursor;
        c.select(QTextCursor::BlockUnderCursor);
        return editAllowed(c.selectionStart(), c.selectionEnd() - c.selectionStart(), QString());
    }
    if (e->matches(QKeySequence::Delete)) return deletion(QTextCursor::NextCharacter);
    const Qt::KeyboardModifiers mods = e->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
    if (e->key() == Qt::Key_Backspace && mods == Qt::NoModifier)
        return deletion(QTextCursor::PreviousCharacter);
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)
        return selectionEditAllowed(QStringLiteral("\n"));
    const QString text = e->text();
    if (!text.isEmpty() && (text.at(0).isPrint() || text.at(0) == u'\t')) return selectionEditAllowed(text);
    return true;
}

void NoteTextView::keyPressEvent(QKeyEvent* e) {
    noteInput();
    if (locked() && !keyEditAllowed(e)) {
        e->accept();
        return;
    }
    const bool isReturn = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
    if (isReturn) commitComposition();
    if (isReturn && controller && controller->textViewDoCommand(StickyController::EditCommand::InsertNewline))
        return;
    const QString typed = e->text();
    const bool modified = e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (isReturn || (!modified && !typed.isEmpty() && (typed.at(0).isPrint() || typed.at(0) == u'\t')))
        typeAsUser();
    if (isReturn && (e->modifiers() & Qt::ShiftModifier)) {
        // Shift+Return would insert a line separator (U+2028); a note's lines end in line feeds.
        QKeyEvent plain(e->type(), e->key(), e->modifiers() & ~Qt::ShiftModifier, e->text(),
                        e->isAutoRepeat(), e->count());
        QPlainTextEdit::keyPressEvent(&plain);
        return;
    }
    QPlainTextEdit::keyPressEvent(e);
}

void NoteTextView::mousePressEvent(QMouseEvent* e) {
    noteInput();
    lastPressTime_ = e->timestamp();
    // The text forms and stickers see a click before the text does.
    if (e->button() == Qt::LeftButton && controller && controller->app &&
        controller->app->noteBodyClicked(controller, e->position(), e->modifiers()))
        return;
    if (locked() && e->button() == Qt::LeftButton) {
        // A press inside the selection would start dragging it out of the form: a drop elsewhere
        // removes the text it moved. The press places the caret instead.
        QTextCursor c = textCursor();
        const int at = cursorForPosition(e->position().toPoint()).position();
        if (c.hasSelection() && at >= c.selectionStart() && at <= c.selectionEnd()) {
            c.clearSelection();
            setTextCursor(c);
        }
    }
    QPlainTextEdit::mousePressEvent(e);
}

void NoteTextView::commitComposition() {
    if (!composing_) return;
    // Return that ends a Hangul syllable confirms the whole line: the syllable goes in first, so
    // the Return handlers read the line as the user sees it.
    QInputMethodEvent commit;
    commit.setCommitString(preedit_);
    preedit_.clear();
    composing_ = false;
    commitAsUser(&commit);
    QGuiApplication::inputMethod()->reset();
}

void NoteTextView::mouseDoubleClickEvent(QMouseEvent* e) {
    noteInput();
    // The second press of a double click is a press for the forms: a token it hits selects no word.
    // A feature sticker acts once per click: its second press only selects, as in any text.
    const bool secondHere =
        lastPressTime_ && e->timestamp() - *lastPressTime_ <=
                              quint64(QGuiApplication::styleHints()->mouseDoubleClickInterval());
    lastPressTime_ = e->timestamp();
    if (e->button() == Qt::LeftButton && controller && controller->app &&
        !(controller->feature && secondHere) &&
        controller->app->noteBodyClicked(controller, e->position(), e->modifiers()))
        return;
    QPlainTextEdit::mouseDoubleClickEvent(e);
}

bool NoteTextView::viewportEvent(QEvent* e) {
    const bool handled = QPlainTextEdit::viewportEvent(e);
    // The body narrows when its scroll bar comes and widens when it goes: the password field follows.
    if (e->type() == QEvent::Resize && controller && controller->login.mode)
        controller->layoutLoginPasswordOverlay();
    return handled;
}

void NoteTextView::inputMethodEvent(QInputMethodEvent* e) {
    if (locked()) {
        // A composition shows before it is committed: a locked place gets neither.
        const QString probe = e->commitString().isEmpty() ? e->preeditString() : e->commitString();
        const QTextCursor c = textCursor();
        const int from = c.selectionStart() + (e->commitString().isEmpty() ? 0 : e->replacementStart());
        const int removed = c.selectionEnd() - c.selectionStart() +
                            (e->commitString().isEmpty() ? 0 : e->replacementLength());
        if ((!probe.isEmpty() || removed > 0) && !editAllowed(from, removed, probe)) {
            QInputMethodEvent clear; // takes the refused syllable off the screen
            QPlainTextEdit::inputMethodEvent(&clear);
            preedit_.clear();
            composing_ = false;
            QGuiApplication::inputMethod()->reset();
            e->accept();
            return;
        }
    }
    preedit_ = e->preeditString();
    composing_ = !preedit_.isEmpty();
    noteInput();
    commitAsUser(e);
}

// The text control puts a commit in through a cursor of its own, which takes the format of the
// character before it: what was committed is made the user's afterwards, in the same undo step.
void NoteTextView::commitAsUser(QInputMethodEvent* e) {
    const QString committed = e->commitString();
    const int from = textCursor().selectionStart() + e->replacementStart();
    QPlainTextEdit::inputMethodEvent(e);
    const int to = from + int(committed.size());
    if (committed.isEmpty() || isReadOnly() || from < 0 || to > document()->characterCount() - 1) return;
    if (!holdsApplicationText(document(), from, to)) return;
    QTextCursor range(document());
    range.setPosition(from);
    range.setPosition(to, QTextCursor::KeepAnchor);
    range.joinPreviousEditBlock();
    range.setCharFormat(usersFormat(range.charFormat()));
    range.endEditBlock();
}

void NoteTextView::focusInEvent(QFocusEvent* e) {
    QPlainTextEdit::focusInEvent(e);
    noteInput();
}

void NoteTextView::focusOutEvent(QFocusEvent* e) {
    caretIdle_->stop();
    // The flash time is the application's: other widgets must blink as usual.
    restoreFlashTime();
    QPlainTextEdit::focusOutEvent(e);
}

// Typed text would take the format of the character beside it, the application's mark included: it
// goes in with the user's format instead. A selection it replaces goes first, for the same reason.
void NoteTextView::typeAsUser() {
    if (isReadOnly()) return; // nothing goes in, and the selection stays
    QTextCursor c = textCursor();
    // Beside the user's own text the key goes in as it is, without setting the cursor again at
    // every key.
    if (!c.hasSelection() && !isApplicationFormat(c.charFormat())) return;
    if (c.hasSelection()) c.removeSelectedText();
    c.setCharFormat(usersFormat(c.charFormat()));
    setTextCursor(c);
}

void NoteTextView::noteInput() {
    caretIdle_->start();
    if (restoreFlashTime()) refreshCaret();
}

void NoteTextView::stopCaretBlinking() {
    QStyleHints* hints = QGuiApplication::styleHints();
    if (!hasFocus() || composing_ || hints->cursorFlashTime() < 2) return;
    savedFlashTime_ = hints->cursorFlashTime();
    // The text control follows the style hint at once: the blink timer stops, the caret stays drawn.
    hints->setCursorFlashTime(0);
    refreshCaret();
}

bool NoteTextView::restoreFlashTime() {
    if (savedFlashTime_ == 0) return false;
    QGuiApplication::styleHints()->setCursorFlashTime(savedFlashTime_);
    savedFlashTime_ = 0;
    return true;
}

void NoteTextView::refreshCaret() {
    // The text control also reads the flash time when editing is switched on; toggling the flag
    // (not read-only, which would reset the input method) makes it read it again.
    const Qt::TextInteractionFlags f = textInteractionFlags();
    setTextInteractionFlags(f & ~Qt::TextEditable);
    setTextInteractionFlags(f);
}

bool NoteTextView::canInsertFromMimeData(const QMimeData* source) const {
    return source->hasText() || source->hasUrls() || source->hasImage() ||
           QPlainTextEdit::canInsertFromMimeData(source);
}

namespace {
QStringList localFiles(const QMimeData* source) {
    QStringList files;
    for (const QUrl& url : source->urls())
        if (url.isLocalFile()) files << url.toLocalFile();
    return files;
}
} // namespace

void NoteTextView::insertFromMimeData(const QMimeData* source) {
    // A form or sticker takes only text: its text is the form.
    StickyController* c = controller;
    if (c && !c->isFormNote()) {
        // A paste takes the first file only; a drop takes them all (dropEvent).
        const QStringList files = localFiles(source);
        if (!files.isEmpty()) {
            c->uploadAndInsertAttachment(files.first());
            return;
        }
        const QImage image = source->hasImage() ? qvariant_cast<QImage>(source->imageData()) : QImage();
        if (!image.isNull()) {
            // A folder of its own (0700, a name nobody can guess, made afresh) and the file made new
            // in it, readable by the user alone: nothing planted in the shared folder is followed,
            // and both go once the upload is over.
            auto folder = std::make_shared<QTemporaryDir>();
            QFile file(folder->filePath(pastedImageFileName(nowDateTime())));
            if (!folder->isValid() ||
                !file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                           QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
                !image.save(&file, "PNG") || !file.flush()) {
                const QString message = QStringLiteral("붙여넣기 실패: 임시 파일을 만들 수 없습니다");
                if (c->app) c->app->notifyUser(message, c);
                return;
            }
            file.close();
            c->uploadAndInsertAttachment(file.fileName(), std::move(folder));
            return;
        }
    }
    // Note text is plain: whatever is pasted arrives as text, the user's.
    if (!source->hasText() || !selectionEditAllowed(source->text())) return;
    if (movingWithin_ && !taken_.isEmpty() && taken_.toPlainText() == source->text()) {
        QTextCursor at = textCursor();
        at.insertFragment(taken_);
        setTextCursor(at);
        return;
    }
    insertPlainText(source->text());
}

void NoteTextView::insertPlainText(const QString& text) {
    typeAsUser();
    QPlainTextEdit::insertPlainText(text);
}

QMimeData* NoteTextView::createMimeDataFromSelection() const {
    taken_ = textCursor().selection();
    return QPlainTextEdit::createMimeDataFromSelection();
}

bool NoteTextView::takeDroppedFiles(const QMimeData* source) {
    StickyController* c = controller;
    const QStringList files = localFiles(source);
    if (!c || c->isFormNote() || files.isEmpty()) return false;
    QPointer<StickyController> alive(c);
    for (const QString& f : files) {
        if (!alive) break;
        alive->uploadAndInsertAttachment(f);
    }
    return true;
}

void NoteTextView::dragEnterEvent(QDragEnterEvent* e) {
    StickyController* c = controller;
    if (c && !c->isFormNote() && !localFiles(e->mimeData()).isEmpty()) {
        dropHighlight_ = true;
        viewport()->update();
        e->acceptProposedAction();
        return;
    }
    QPlainTextEdit::dragEnterEvent(e);
}

void NoteTextView::dragLeaveEvent(QDragLeaveEvent* e) {
    dropHighlight_ = false;
    viewport()->update();
    QPlainTextEdit::dragLeaveEvent(e);
}

void NoteTextView::paintEvent(QPaintEvent* e) {
    QPlainTextEdit::paintEvent(e);
    if (!dropHighlight_) return;
    QPainter p(viewport());
    p.setPen(QPen(palette().color(QPalette::Highlight), 3));
    p.drawRect(QRectF(viewport()->rect()).adjusted(1.5, 1.5, -1.5, -1.5));
}

void NoteTextView::dropEvent(QDropEvent* e) {
    dropHighlight_ = false;
    viewport()->update();
    // The text control starts its drags from the viewport, so that is the source of a drag within.
    const bool fromThisBody = e->source() == this || e->source() == viewport();
    if (locked() && fromThisBody) {
        // Moving a form's own text around would take it from where it belongs.
        e->ignore();
        return;
    }
    if (takeDroppedFiles(e->mimeData())) {
        e->acceptProposedAction();
        return;
    }
    movingWithin_ = fromThisBody;
    QPlainTextEdit::dropEvent(e); // text drops, and everything dropped on a form
    movingWithin_ = false;
}

void NoteTextView::contextMenuEvent(QContextMenuEvent* e) {
    if (!locked()) {
        QPlainTextEdit::contextMenuEvent(e);
        return;
    }
    // The form's menu offers only what the lock lets through; a paste is asked when it arrives.
    std::unique_ptr<QMenu> menu(createStandardContextMenu(e->pos()));
    const bool removable = textCursor().hasSelection() && selectionEditAllowed(QString());
    for (QAction* a : menu->actions()) {
        const QString name = a->objectName();
        if (name == QLatin1String("edit-undo") || name == QLatin1String("edit-redo"))
            a->setEnabled(false);
        else if (name == QLatin1String("edit-cut") || name == QLatin1String("edit-delete"))
            a->setEnabled(a->isEnabled() && removable);
    }
    menu->exec(e->globalPos());
}

// ---------------------------------------------------------------- icons

namespace {
// A transparent square drawn at twice the resolution, so icons stay sharp on scaled screens.
QPixmap blankIcon(int side) {
    const qreal dpr = 2;
    QPixmap pm(int(side * dpr), int(side * dpr));
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    return pm;
}
} // namespace

QIcon symbolIcon(const QString& name, const QColor& tint, double pointSize) {
    // Notes of one colour and size share their icons: painting them per note cost start-up time
    // and memory with many notes.
    static QHash<QString, QIcon> cache;
    const QString key = name + '/' + tint.name(QColor::HexArgb) + '/' + QString::number(pointSize);
    if (const auto it = cache.constFind(key); it != cache.cend()) return *it;
    const int side = std::max(8, int(std::ceil(pointSize * 1.25)));
    QPixmap pm = blankIcon(side);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(tint, std::max(1.2, side / 10.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const double s = side;
    if (name == QLatin1String("link")) {
        // Two chain rings, tilted.
        p.translate(s / 2, s / 2);
        p.rotate(-45);
        const double w = s * 0.42, h = s * 0.26, r = h / 2;
        p.drawRoundedRect(QRectF(-w + s * 0.06, -h / 2, w, h), r, r);
        p.drawRoundedRect(QRectF(-s * 0.06, -h / 2, w, h), r, r);
    } else if (name == QLatin1String("envelope")) {
        const QRectF box(s * 0.1, s * 0.25, s * 0.8, s * 0.52);
        p.drawRoundedRect(box, 1.5, 1.5);
        QPainterPath flap;
        flap.moveTo(box.topLeft());
        flap.lineTo(box.center().x(), box.top() + box.height() * 0.55);
        flap.lineTo(box.topRight());
        p.drawPath(flap);
    } else if (name == QLatin1String("paperclip")) {
        // Two and a half loops of wire, tilted like a clip on paper.
        p.translate(s / 2, s / 2);
        p.rotate(30);
        p.translate(-s / 2, -s / 2);
        QPainterPath clip;
        clip.moveTo(0.56 * s, 0.32 * s);
        clip.lineTo(0.56 * s, 0.68 * s);
        clip.arcTo(QRectF(0.44 * s, 0.60 * s, 0.12 * s, 0.16 * s), 0, -180);
        clip.lineTo(0.44 * s, 0.20 * s);
        clip.arcTo(QRectF(0.44 * s, 0.08 * s, 0.22 * s, 0.24 * s), 180, -180);
        clip.lineTo(0.66 * s, 0.72 * s);
        clip.arcTo(QRectF(0.34 * s, 0.58 * s, 0.32 * s, 0.32 * s), 0, -180);
        clip.lineTo(0.34 * s, 0.30 * s);
        p.drawPath(clip);
    } else if (name == QLatin1String("globe")) {
        // A sphere with its equator, two parallels and one meridian.
        const QRectF ball(s * 0.12, s * 0.12, s * 0.76, s * 0.76);
        p.drawEllipse(ball);
        p.drawEllipse(QRectF(s * 0.34, s * 0.12, s * 0.32, s * 0.76));
        p.drawLine(QPointF(s * 0.12, s * 0.5), QPointF(s * 0.88, s * 0.5));
        p.drawLine(QPointF(s * 0.2, s * 0.32), QPointF(s * 0.8, s * 0.32));
        p.drawLine(QPointF(s * 0.2, s * 0.68), QPointF(s * 0.8, s * 0.68));
    } else if (name == QLatin1String("desktopcomputer")) {
        // A monitor on a stand.
        p.drawRoundedRect(QRectF(s * 0.1, s * 0.16, s * 0.8, s * 0.52), 1.5, 1.5);
        p.drawLine(QPointF(s * 0.5, s * 0.68), QPointF(s * 0.5, s * 0.82));
        p.drawLine(QPointF(s * 0.32, s * 0.84), QPointF(s * 0.68, s * 0.84));
    }
    p.end();
    return *cache.insert(key, QIcon(pm));
}

QIcon swatchIcon(const Rgba& c, double size) {
    static QHash<QString, QIcon> cache;
    const QString key = QStringLiteral("%1/%2/%3/%4/%5").arg(c.r).arg(c.g).arg(c.b).arg(c.a).arg(size);
    if (const auto it = cache.constFind(key); it != cache.cend()) return *it;
    const int side = std::max(1, int(std::lround(size)));
    QPixmap pm = blankIcon(side);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath fill;
    fill.addRoundedRect(QRectF(0, 0, side, side), 3, 3);
    p.fillPath(fill, toQColor(c));
    p.setPen(QPen(QColor::fromRgbF(0, 0, 0, 0.18f), 1));
    p.drawRoundedRect(QRectF(0.5, 0.5, side - 1, side - 1), 3, 3);
    p.end();
    return *cache.insert(key, QIcon(pm));
}
