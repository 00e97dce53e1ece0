// Text the application writes into a note.
#include "core/line_diff.h"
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
    // Member order matters here: outer_ is taken from the flag before the body sets it, so an edit
    // started inside another one knows it is nested. It then leaves the undo setting and the flag
    // to the outermost one.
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

// Replaces the whole text in one edit and puts the selection back by character offset. Equal text
// returns first, so a call that changes nothing keeps the undo history.
void StickyController::setApplicationText(const QString& text) {
    if (textView->text() == text) return;
    const QTextCursor before = textView->textCursor();
    const int anchor = before.anchor(), position = before.position();
    const int scrolled = textView->verticalScrollBar()->value();
    {
        // Signals sent by the document during the insertion find applyingAppText_ set. The scope
        // ends before the caret is restored, with undo back as it was.
        const ApplicationEdit edit(textView->document(), applyingAppText_);
        // One edit on the document, not setPlainText: that would also scroll.
        QTextCursor all(textView->document());
        all.select(QTextCursor::Document);
        all.insertText(text, applicationFormat(textView->currentCharFormat()));
    }
    // characterCount includes the closing paragraph separator, so the last caret position is one
    // less. With 5 characters the count is 6 and a caret that stood at 12 lands on 5; an empty
    // note gives 0.
    const int end = textView->document()->characterCount() - 1;
    QTextCursor after(textView->document());
    // Anchor first, then position with KeepAnchor: a selection made backwards stays backwards.
    after.setPosition(std::min(anchor, end));
    after.setPosition(std::min(position, end), QTextCursor::KeepAnchor);
    textView->setTextCursor(after);
    textView->verticalScrollBar()->setValue(scrolled);
}

namespace {
// Both are zero-based. A caret kept this way survives edits to other lines that shift its plain
// offset.
struct LineColumn {
    int line = 0;
    int column = 0;
};
LineColumn lineColumnOf(const QString& text, int position) {
    const int start = position > 0 ? int(text.lastIndexOf(u'\n', position - 1)) + 1 : 0;
    return {int(text.left(position).count(u'\n')), position - start};
}
} // namespace

// Compares old and new text line by line and edits only the runs that differ, so the character
// formats of the other lines, which tell who wrote them, are untouched. The same change list then
// carries the caret over.
void StickyController::rewriteApplicationText(const QString& text) {
    const QString old = textView->text();
    if (old == text) return;
    const QStringList before = old.split(u'\n'), after = text.split(u'\n');
    const QList<LineChange> changes = lineChanges(before, after);
    const QTextCursor caret = textView->textCursor();
    const LineColumn anchor = lineColumnOf(old, caret.anchor()),
                     position = lineColumnOf(old, caret.position());
    const int scrolled = textView->verticalScrollBar()->value();
    QList<int> starts;
    // Offsets in the old text, one extra per line for its break: "ab\ncd" gives 0 and 3.
    for (int i = 0, at = 0; i < before.size(); at += int(before[i].size()) + 1, ++i)
        starts << at;
    const auto lineEnd = [&](int line) { return starts[line] + int(before[line].size()); };
    {
        const ApplicationEdit edit(textView->document(), applyingAppText_);
        const QTextCharFormat format = applicationFormat(textView->currentCharFormat());
        QTextCursor c(textView->document());
        // Grouped, so the document reports its change once at the end and not in a half-rewritten
        // state.
        c.beginEditBlock();
        // From the bottom up, so the positions of the lines above stay as they were read.
        for (auto it = changes.crbegin(); it != changes.crend(); ++it) {
            const QString added = after.mid(it->to, it->added).join(u'\n');
            const int last = int(before.size()) - 1;
            // Replaced lines: the selection stops before the last line's break, which goes on
            // separating the new text from the line below.
            if (it->removed > 0 && it->added > 0) {
                c.setPosition(starts[it->from]);
                c.setPosition(lineEnd(it->from + it->removed - 1), QTextCursor::KeepAnchor);
                c.insertText(added, format);
            } else if (it->added > 0) {
                // Pure insertion: above an existing line the break follows the new text. Past the
                // last line it comes first: adding "c" to "a\nb" writes "\nc" at 3.
                c.setPosition(it->from <= last ? starts[it->from] : lineEnd(last));
                c.insertText(it->from <= last ? added + u'\n' : u'\n' + added, format);
            } else if (it->from + it->removed <= last) {
                // Removal with a line below takes the breaks after the removed lines: dropping "b"
                // from "a\nb\nc" deletes 2 to 4 and leaves "a\nc".
                c.setPosition(starts[it->from]);
                c.setPosition(starts[it->from + it->removed], QTextCursor::KeepAnchor);
                c.removeSelectedText();
            } else {
                // Removal down to the end takes the break before it instead, or an empty last line
                // would remain: "a\nb" without "b" loses 1 to 3. This needs a line above, so from
                // must be at least 1.
                c.setPosition(lineEnd(it->from - 1));
                c.setPosition(lineEnd(last), QTextCursor::KeepAnchor);
                c.removeSelectedText();
            }
        }
        c.endEditBlock();
    }
    QList<int> newStarts;
    for (int i = 0, at = 0; i < after.size(); at += int(after[i].size()) + 1, ++i)
        newStarts << at;
    // The column is cut to the new line's length: column 7 on a line now 4 long becomes 4.
    const auto placed = [&](const LineColumn& old) {
        const int line = lineAfterChanges(changes, old.line, int(after.size()));
        return newStarts[line] + std::min(old.column, int(after[line].size()));
    };
    QTextCursor kept(textView->document());
    kept.setPosition(placed(anchor));
    kept.setPosition(placed(position), QTextCursor::KeepAnchor);
    textView->setTextCursor(kept);
    textView->verticalScrollBar()->setValue(scrolled);
}

// Only the format changes, not the characters. Both ends are clamped to the text, and a range
// given backwards shrinks to nothing.
void StickyController::markAsTyped(int from, int to) {
    const int end = textView->document()->characterCount() - 1;
    from = std::clamp(from, 0, end);
    to = std::clamp(to, from, end);
    if (from == to) return;
    QTextCursor range(textView->document());
    range.setPosition(from);
    range.setPosition(to, QTextCursor::KeepAnchor);
    const ApplicationEdit edit(textView->document(), applyingAppText_);
    range.setCharFormat(usersFormat(range.charFormat()));
}

int StickyController::insertApplicationText(int position, const QString& text) {
    QTextCursor at(textView->document());
    at.setPosition(std::clamp(position, 0, textView->document()->characterCount() - 1));
    const ApplicationEdit edit(textView->document(), applyingAppText_);
    at.insertText(text, applicationFormat(textView->currentCharFormat()));
    // The cursor has moved with its own insertion: 3 characters written at 10 give 13.
    return at.position();
}

std::optional<int> StickyController::replaceApplicationText(const QString& find, const QString& with) {
    const qsizetype found = textView->text().indexOf(find);
    // An empty search text would match at 0, so it is ruled out explicitly.
    if (find.isEmpty() || found < 0) return std::nullopt;
    QTextCursor range(textView->document());
    range.setPosition(int(found));
    range.setPosition(int(found + find.size()), QTextCursor::KeepAnchor);
    const ApplicationEdit edit(textView->document(), applyingAppText_);
    // The format is based on the replaced text, where the other writers start from the view's
    // current one.
    range.insertText(with, applicationFormat(range.charFormat()));
    return range.position();
}

bool StickyController::isTypedLine(int position) const {
    return isUsersLine(textView->document(), position);
}
