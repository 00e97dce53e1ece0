// The log-in sticker's password field over its text.
#include "notes/note_fonts.h"
#include "notes/note_views.h"
#include "notes/sticky_controller.h"

#include <QLineEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

QLineEdit* StickyController::loginPasswordField() {
    if (login.pwOverlay) return login.pwOverlay;
    auto* field = new QLineEdit(window);
    field->setEchoMode(QLineEdit::Password);
    field->setFrame(false);
    field->setAttribute(Qt::WA_TranslucentBackground);
    // A clear base, not a style sheet: the same look without the style sheet engine at launch.
    QPalette clear = field->palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    field->setPalette(clear);
    field->setContextMenuPolicy(Qt::NoContextMenu);
    field->hide();
    field->raise(); // over the body and the header
    login.pwOverlay = field;
    return field;
}

void StickyController::layoutLoginPasswordOverlay() {
    QLineEdit* field = login.pwOverlay;
    if (!login.mode || !field) return;
    static const QString label = QStringLiteral("비밀번호:");
    const qsizetype at = textView->text().indexOf(label);
    // Done: the password has gone its way, and no later layout of the text shows its field again.
    if (at < 0 || fields.collapsed || login.done) {
        field->hide();
        return;
    }
    QTextCursor cursor(textView->document());
    cursor.setPosition(int(at));
    const QRect line = textView->cursorRect(cursor); // the line of the label's first glyph
    cursor.setPosition(int(at + label.size()));
    const QRect afterLabel = textView->cursorRect(cursor);
    const QWidget* viewport = textView->viewport();
    const int margin = int(textView->document()->documentMargin());
    const int x = afterLabel.left() + 1;
    const int width = std::max(40, viewport->width() - x - margin);
    const QRect inView(x, line.top(), width, line.height());
    // Scrolled out of the body: no field floating over the header or the border.
    if (!viewport->rect().contains(inView.topLeft()) || !viewport->rect().contains(inView.bottomLeft())) {
        field->hide();
        return;
    }
    const QPoint topLeft = viewport->mapTo(window, inView.topLeft());
    field->setGeometry(QRect(topLeft, inView.size()));
    // The body's own font: the dots stand on the line at the size of the text around them.
    field->setFont(noteFont(fields.fontSize));
    field->raise();
    field->show();
}
