// Terminal mode in a note: the Return handler, the mode's own lines, a command's placeholder and output.
#include "core/text_rules.h"
#include "modes/assistant_chat_rules.h"
#include "modes/terminal_rows.h"
#include "modes/terminal_rules.h"
#include "modes/terminal_runner.h"
#include "notes/note_title.h"
#include "notes/note_views.h"
#include "notes/sticky_controller.h"
#include "platform/group_process.h"

#include <QDir>
#include <QPointer>
#include <QTextBlock>
#include <QTextCursor>
#include <algorithm>

namespace {

// Where a mode's line goes after the Return the text view has just handled: at the caret when the
// Return ended its line there; when it split a line, below the line's second half, so that nothing
// the mode writes stands between the halves (and the caret stays at the split).
struct LinePlace {
    int position;
    bool split;
};
LinePlace placeLine(const StickyController* note) {
    const QTextCursor caret = note->textView->textCursor();
    const QTextBlock block = note->textView->document()->findBlock(caret.selectionStart());
    const int end = block.position() + block.length() - 1;
    return {caret.selectionStart() < end ? end : caret.selectionStart(), caret.selectionStart() < end};
}

void moveCaret(StickyController* note, int position) {
    QTextCursor c = note->textView->textCursor();
    c.setPosition(position);
    note->textView->setTextCursor(c);
}

// Terminal output is saved locally only; it reaches the cloud with the next push that finds the note changed.
void touchAndSave(StickyController* note) {
    note->updateTitle();
    note->updatedAt = nowSeconds();
    if (note->app) note->app->scheduleSave();
}

QString outputBlock(const QString& output) {
    QStringList lines = output.split(u'\n');
    for (QString& line : lines)
        line.prepend(QStringLiteral("◇ "));
    return lines.join(u'\n') + u'\n';
}

} // namespace

bool StickyController::handleTerminalEnter() {
    // A form or sticker is never a terminal: its text is the form.
    if (isFormNote()) return false;
    const QString text = textView->text();
    const int start = textView->textCursor().selectionStart();
    if (start > text.size()) return false;
    const QString t = trimBlanks(lineAt(text, start).line);
    // Only a line wholly the user's acts: one holding anything from the note file or from the
    // application (an answer, a merge, a received sticker) is data, whatever keys passed over it.
    if (!isTypedLine(start)) {
        // Said once in each note: the way to run such a line needs telling once, and a line for
        // every Return would bury the note's own lines. A note that holds it already (saved from an
        // earlier run) is not told again, or each launch would add a copy to the note's text. Of the
        // note's own ◇ lines only the end marker asks for something.
        const bool asks = !t.isEmpty() && (!t.startsWith(u'◇') || isModeEndMarker(t));
        const QString told = QStringLiteral("◇ ") + TerminalText::foreignLine;
        if (fields.terminalActive && !terminal.foreignLineTold && asks) {
            terminal.foreignLineTold = true;
            if (!text.contains(told)) 터미널줄삽입(told);
        }
        return fields.terminalActive;
    }
    if (t.isEmpty()) return fields.terminalActive;
    if (t.startsWith(u'◇')) {
        if (!fields.terminalActive) return false;
        if (isModeEndMarker(t)) {
            fields.terminalActive = false;
            GroupProcess::hangUp(quintptr(this)); // what its commands left running ends with the mode
            touchAndSave(this);
        }
        return true;
    }
    QString command;
    if (!fields.terminalActive) {
        if (!터미널트리거판정(t)) return false;
        fields.terminalActive = true;
        fields.chatActive = false;
        profile.active = false;
        fields.terminalCWD = QDir::homePath();
        updateTitle();
        const std::optional<QString> first = 터미널트리거명령(t);
        if (!first) {
            터미널줄삽입(TerminalText::banner + u'\n' + TerminalText::cwdLinePrefix + fields.terminalCWD);
            return true;
        }
        command = *first;
    } else {
        command = t;
    }
    if (terminal.fetching) return true;
    if (holdsLineBreak(command)) {
        터미널줄삽입(QStringLiteral("◇ ") + TerminalText::hiddenRows);
        return true;
    }
    // What runs is what the view draws: the whole line as laid out, the trigger's "$ " with it. A
    // line the view does not hold as it stands is not shown.
    const QTextBlock block = textView->document()->findBlock(start);
    const qsizetype lead = block.text().indexOf(t);
    const int from = block.position() + int(std::max<qsizetype>(lead, 0));
    const std::optional<CommandFault> fault =
        lead >= 0 ? commandFault(textView, from, from + int(t.size()))
                  : CommandFault{CommandFault::outOfView, char32_t(t.front().unicode()), 1};
    if (fault) {
        터미널줄삽입(QStringLiteral("◇ ") + commandFaultReason(*fault));
        return true;
    }
    if (const std::optional<QString> refusal = 터미널대화형판정(command)) {
        터미널줄삽입(QStringLiteral("◇ ") + *refusal);
        return true;
    }
    terminal.fetching = true;
    const QString cwd = fields.terminalCWD;
    QMetaObject::invokeMethod(
        this, [this, command, cwd] { insertTerminalPlaceholderAndRun(command, cwd); }, Qt::QueuedConnection);
    return true;
}

void StickyController::터미널줄삽입(const QString& text) {
    QMetaObject::invokeMethod(
        this, [this, text] { 터미널줄삽입_지금(text); }, Qt::QueuedConnection);
}

void StickyController::터미널줄삽입_지금(const QString& text) {
    const LinePlace place = placeLine(this);
    if (place.split) {
        insertApplicationText(place.position, u'\n' + text);
    } else {
        moveCaret(this, insertApplicationText(place.position, text + u'\n'));
    }
    touchAndSave(this);
}

void StickyController::insertTerminalPlaceholderAndRun(const QString& cmd, const QString& cwd) {
    // The output block that replaces the placeholder brings the line break after it.
    const LinePlace place = placeLine(this);
    if (place.split) {
        insertApplicationText(place.position, u'\n' + TerminalText::placeholder);
    } else {
        moveCaret(this, insertApplicationText(place.position, TerminalText::placeholder));
    }
    touchAndSave(this);
    const QPointer<StickyController> self(this);
    터미널실행(
        cwd, cmd, TerminalText::limitSeconds,
        [self](const QString& output, const std::optional<QString>& newCwd) {
            if (!self) return;
            self->terminal.fetching = false;
            if (newCwd && !newCwd->isEmpty()) self->fields.terminalCWD = *newCwd;
            // A placeholder the user removed swallows the output; the folder still moves on.
            if (const std::optional<int> end =
                    self->replaceApplicationText(TerminalText::placeholder, outputBlock(output)))
                moveCaret(self, *end);
            touchAndSave(self);
        },
        quintptr(this));
}
