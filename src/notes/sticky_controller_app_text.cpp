// Text the application writes into a note.
#include "notes/note_views.h"
#include "notes/sticky_controller.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>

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

namespace {
// A block's user state: set once the user has typed in the line during this run.
constexpr int typedLine = 1;
constexpr int writtenLine = 0;
} // namespace

int StickyController::insertApplicationText(int position, const QString& text) {
    QTextCursor at(textView->document());
    at.setPosition(std::clamp(position, 0, textView->document()->characterCount() - 1));
    applyingAppText_ = true;
    at.insertText(text, textView->currentCharFormat());
    applyingAppText_ = false;
    return at.position();
}

std::optional<int> StickyController::replaceApplicationText(const QString& find, const QString& with) {
    const qsizetype found = textView->text().indexOf(find);
    if (find.isEmpty() || found < 0) return std::nullopt;
    QTextCursor range(textView->document());
    range.setPosition(int(found));
    range.setPosition(int(found + find.size()), QTextCursor::KeepAnchor);
    applyingAppText_ = true;
    range.insertText(with); // keeps the format of what it replaces
    applyingAppText_ = false;
    return range.position();
}

bool StickyController::isTypedLine(int position) const {
    return textView->document()->findBlock(position).userState() == typedLine;
}

void StickyController::markEditedLines(int position, int added) {
    QTextDocument* doc = textView->document();
    const int state = applyingAppText_ ? writtenLine : typedLine;
    const QTextBlock last = doc->findBlock(position + added);
    for (QTextBlock b = doc->findBlock(position); b.isValid(); b = b.next()) {
        b.setUserState(state);
        if (b == last) break;
    }
}
