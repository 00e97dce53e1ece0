/*
 * Builds the plain windows, labels, fields, buttons and lists of the social windows, and puts a
 * finished window on screen. Widgets made with a parent belong to it as usual in Qt, while a
 * window from `makeWindow` has none and is left to its caller. A list is three linked widgets: the
 * scroll area holds the column, whose layout holds the rows, and `clearRows`, `addRow` and
 * `rowCount` all work through that layout.
 */
#include "social/social_widgets.h"

#include "notes/note_fonts.h"
#include "notes/screens.h"

#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace SocialUi {

namespace {

// A size of zero or less keeps the widget's own font size, so the default argument of the callers
// changes only the weight.
void setPointSize(QWidget* w, double pointSize, bool bold) {
    QFont f = w->font();
    if (pointSize > 0) f = noteSized(f, pointSize);
    f.setBold(bold);
    w->setFont(f);
}

class AvatarView : public QWidget {
public:
    AvatarView(QWidget* parent, const Rgba& color) : QWidget(parent), color_(color) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgbF(float(color_.r), float(color_.g), float(color_.b), float(color_.a)));
        p.drawEllipse(rect());
    }

private:
    Rgba color_;
};

} // namespace

QWidget* makeWindow(const QString& title, int width, int height, bool floating) {
    // With `CustomizeWindowHint` the default title bar buttons are dropped, so the title and the
    // close button have to be asked for by name.
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                            Qt::WindowCloseButtonHint;
    if (floating) flags |= Qt::WindowStaysOnTopHint;
    auto* w = new QWidget(nullptr, flags);
    w->setWindowTitle(title);
    w->setFixedSize(width, height);
    return w;
}

QLabel* label(QWidget* parent, const QString& text, double pointSize, bool bold, QPalette::ColorRole role,
              double alpha) {
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    setPointSize(l, pointSize, bold);
    // The plain case leaves the palette alone, so the label keeps following its parent's colours.
    // Otherwise the role's colour, with its alpha, is copied into `WindowText` and stays as it was
    // at this moment.
    if (role != QPalette::WindowText || alpha < 1.0) {
        QPalette pal = l->palette();
        QColor c = pal.color(role);
        c.setAlphaF(float(alpha));
        pal.setColor(QPalette::WindowText, c);
        l->setPalette(pal);
    }
    return l;
}

QLineEdit* field(QWidget* parent, const QString& placeholder, double pointSize) {
    auto* f = new QLineEdit(parent);
    f->setPlaceholderText(placeholder);
    setPointSize(f, pointSize, false);
    return f;
}

QPushButton* button(QWidget* parent, const QString& title) {
    auto* b = new QPushButton(title, parent);
    // Inside a dialog a push button may otherwise become the one that Enter presses.
    b->setAutoDefault(false);
    b->setDefault(false);
    return b;
}

List list(QWidget* parent, int spacing) {
    List l;
    l.scroll = new QScrollArea(parent);
    l.scroll->setFrameShape(QFrame::StyledPanel);
    l.scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lets the column grow as rows are added; without it the column would keep the size it had
    // when handed over.
    l.scroll->setWidgetResizable(true);
    l.column = new QWidget;
    l.rows = new QVBoxLayout(l.column);
    l.rows->setContentsMargins(0, 0, 0, 0);
    l.rows->setSpacing(spacing);
    l.rows->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    // The scroll area takes ownership of the column here, and Qt wants the column's layout to be
    // in place before this call.
    l.scroll->setWidget(l.column);
    return l;
}

void clearRows(List& l) {
    // `takeAt` gives null once the layout is empty, which ends the loop. The layout item now
    // belongs to this code and is deleted at once; its widget is hidden first, because it lives on
    // until the event loop deletes it.
    while (QLayoutItem* item = l.rows->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
}

void addRow(List& l, QWidget* row) {
    row->setParent(l.column);
    l.rows->addWidget(row, 0, Qt::AlignLeft | Qt::AlignTop);
    // Changing the parent hides a widget, so the row has to be shown again.
    row->show();
}

// Counts layout items, so it is 0 straight after `clearRows`, even while the old row widgets still
// await deletion.
int rowCount(const List& l) {
    return l.rows->count();
}

QWidget* avatar(QWidget* parent, const Rgba& color, int side) {
    auto* a = new AvatarView(parent, color);
    a->setFixedSize(side, side);
    return a;
}

void presentCentred(QWidget* window, bool activate) {
    ScreenProvider& screens = screenProvider();
    // With no main screen the window keeps the position it has.
    if (const auto main = screens.mainScreen()) {
        const QRect area = screens.toQt(main->visibleFrame);
        QRect g(QPoint(0, 0), window->size());
        g.moveCenter(area.center());
        window->move(g.topLeft());
    }
    // Qt looks at this attribute while showing the window, so it is set before `show()`.
    if (!activate) window->setAttribute(Qt::WA_ShowWithoutActivating, true);
    window->show();
    window->raise();
    if (activate) {
        // Clears what an earlier quiet opening of the same window may have left behind.
        window->setAttribute(Qt::WA_ShowWithoutActivating, false);
        window->activateWindow();
    }
}

} // namespace SocialUi
