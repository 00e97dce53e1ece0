// Text the application writes into a note.
#include "notes/note_views.h"
#include "notes/sticky_controller.h"

#include <QScrollBar>
#include <QTextCursor>

void StickyController::setApplicationText(const QString& text) {
    if (textView->text() == text) return;
    const QTextCursor before = textView->textCursor();
    const int anchor = before.anchor(), position = before.position();
    const int scrolled = textView->verticalScrollBar()->value();
    applyingAppText_ = true;
    // One edit on the document, not setPlainText: that would also clear the undo history and scroll.
    QTextCursor all(textView->document());
    all.select(QTextCursor::Document);
    all.insertText(text);
    applyingAppText_ = false;
    const int end = textView->document()->characterCount() - 1;
    QTextCursor after(textView->document());
    after.setPosition(std::min(anchor, end));
    after.setPosition(std::min(position, end), QTextCursor::KeepAnchor);
    textView->setTextCursor(after);
    textView->verticalScrollBar()->setValue(scrolled);
}
