// Text the application writes into a note.
#include "notes/note_views.h"
#include "notes/sticky_controller.h"
#include "notes/text_origin.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>

namespace {

// Text the application writes is not the user's to take back: it goes in with the history off. That
// also drops the history before it, whose positions would no longer match the text.
class ApplicationEdit {
public:
    ApplicationEdit(QTextDocument* doc, bool& applying)
        : doc_(doc), applying_(applying), outer_(!applying), undoable_(doc->isUndoRedoEnabled()) {
        applying_ = true;
        if (outer_) doc_->setUndoRedoEnabled(false);
    }
    ~ApplicationEdit() {
        if (!outer_) return;                 // an edit made while another one runs, from one of its signals
        doc_->setUndoRedoEnabled(undoable_); // a note without any undo (a feature sticker) stays so
        applying_ = false;
    }
    ApplicationEdit(const ApplicationEdit&) = delete;
    ApplicationEdit& operator=(const ApplicationEdit&) = delete;

private:
    QTextDocument* doc_;
    bool& applying_;
    const bool outer_;
    const bool undoable_;
};

} // namespace

void StickyController::setApplicationText(const QString& text) {
    if (textView->text() == text) return;
    const QTextCursor before = textView->textCursor();
    const int anchor = before.anchor(), position = before.position();
    const int scrolled = textView->verticalScrollBar()->value();
    {
        const ApplicationEdit edit(textView->document(), applyingAppText_);
        // One edit on the document, not setPlainText: that would also scroll.
        QTextCursor all(textView->document());
        all.select(QTextCursor::Document);
        all.insertText(text, applicationFormat(textView->currentCharFormat()));
    }
    const int end = textView->document()->characterCount() - 1;
    QTextCursor after(textView->document());
    after.setPosition(std::min(anchor, end));
    after.setPosition(std::min(position, end), QTextCursor::KeepAnchor);
    textView->setTextCursor(after);
    textView->verticalScrollBar()->setValue(scrolled);
}

int StickyController::insertApplicationText(int position, const QString& text) {
    QTextCursor at(textView->document());
    at.setPosition(std::clamp(position, 0, textView->document()->characterCount() - 1));
    const ApplicationEdit edit(textView->document(), applyingAppText_);
    at.insertText(text, applicationFormat(textView->currentCharFormat()));
    return at.position();
}

std::optional<int> StickyController::replaceApplicationText(const QString& find, const QString& with) {
    const qsizetype found = textView->text().indexOf(find);
    if (find.isEmpty() || found < 0) return std::nullopt;
    QTextCursor range(textView->document());
    range.setPosition(int(found));
    range.setPosition(int(found + find.size()), QTextCursor::KeepAnchor);
    const ApplicationEdit edit(textView->document(), applyingAppText_);
    range.insertText(with, applicationFormat(range.charFormat()));
    return range.position();
}

bool StickyController::isTypedLine(int position) const {
    return isUsersLine(textView->document(), position);
}
