// Text the application writes into a note.
#include "notes/note_views.h"
#include "notes/sticky_controller.h"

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
        all.insertText(text);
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
    at.insertText(text, textView->currentCharFormat());
    return at.position();
}

std::optional<int> StickyController::replaceApplicationText(const QString& find, const QString& with) {
    const qsizetype found = textView->text().indexOf(find);
    if (find.isEmpty() || found < 0) return std::nullopt;
    QTextCursor range(textView->document());
    range.setPosition(int(found));
    range.setPosition(int(found + find.size()), QTextCursor::KeepAnchor);
    const ApplicationEdit edit(textView->document(), applyingAppText_);
    range.insertText(with); // keeps the format of what it replaces
    return range.position();
}

void StickyController::rememberWrittenLines() {
    writtenLines_.clear();
    for (QTextBlock b = textView->document()->begin(); b.isValid(); b = b.next())
        writtenLines_.append(b.text());
}

bool StickyController::isTypedLine(int position) const {
    const QTextBlock block = textView->document()->findBlock(position);
    if (!block.isValid()) return false;
    const std::optional<QString>& written = writtenLines_.value(block.blockNumber(), block.text());
    return written != block.text();
}

// Lines are followed by what was last written on them, not by which edit touched them: the line
// break Return inserts, a join, or an undo must not make a line from elsewhere the user's. The
// lines an edit replaced hand what was written on them to the lines that replace them: first to
// a line whose text is still exactly that, then in order to the lines the user changed.
void StickyController::markEditedLines(int position, int added) {
    QTextDocument* doc = textView->document();
    const QTextBlock firstBlock = doc->findBlock(position);
    QTextBlock lastBlock = doc->findBlock(position + added);
    if (!lastBlock.isValid()) lastBlock = doc->lastBlock();
    const int first = firstBlock.blockNumber();
    const int newSpan = lastBlock.blockNumber() - first + 1;
    const int oldSpan = newSpan - int(doc->blockCount() - writtenLines_.size());
    if (!firstBlock.isValid() || oldSpan < 1 || first + oldSpan > writtenLines_.size()) {
        // Lost track: every line counts as written, so nothing runs that the user did not type.
        rememberWrittenLines();
        return;
    }
    QList<std::optional<QString>> replaced = writtenLines_.mid(first, oldSpan);
    QList<std::optional<QString>> now(newSpan);
    QList<bool> claimed(replaced.size(), false);
    QList<bool> matched(newSpan, false);
    QTextBlock b = firstBlock;
    for (int i = 0; i < newSpan; ++i, b = b.next()) {
        const QString text = b.text();
        if (applyingAppText_) {
            now[i] = text;
            matched[i] = true;
            continue;
        }
        for (qsizetype j = 0; j < replaced.size(); ++j) {
            if (!claimed[j] && replaced[j] == text) {
                claimed[j] = matched[i] = true;
                now[i] = text;
                break;
            }
        }
    }
    qsizetype next = 0;
    for (int i = 0; i < newSpan; ++i) {
        if (matched[i]) continue;
        while (next < replaced.size() && claimed[next])
            ++next;
        if (next < replaced.size()) {
            now[i] = replaced[next];
            claimed[next] = true;
        }
    }
    writtenLines_.remove(first, oldSpan);
    for (int i = 0; i < newSpan; ++i)
        writtenLines_.insert(first + i, now[i]);
}
