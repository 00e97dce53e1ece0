/*
 * Treats a sticker's text as a form of lines: writers split the current text, change the list and
 * hand it whole to featureReplaceAll, while page changes set a form from the kind's hooks. Marks
 * for text from elsewhere guide label lookup, token hits and the edit lock alike. A click enters
 * at featureHandleClick, which refuses it while the sticker is busy or quiet, and otherwise runs
 * the kind's handler on a snapshot of the text.
 */
#include "features/feature_engine.h"

#include "core/text_rules.h"
#include "features/feature_form.h"
#include "features/feature_services.h"
#include "features/village_sticker.h"
#include "notes/feature_state.h"
#include "notes/note_views.h"
#include "notes/sticky_controller.h"
#include "notes/text_origin.h"

#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QStyleHints>
#include <QTextBlock>
#include <QTextLayout>

namespace {

// The text of the click being dispatched, read once at its start (one slot for the process: clicks
// are dispatched one at a time on the main thread).
struct ClickText {
    const StickyController* note = nullptr;
    QString text;
    OwnCharacters own;
};
ClickText& clickText() {
    static ClickText slot;
    return slot;
}

QString currentText(const StickyController* note) {
    const ClickText& click = clickText();
    if (click.note && click.note == note) return click.text;
    return note->textView->text();
}

OwnCharacters currentOwn(const StickyController* note) {
    const ClickText& click = clickText();
    if (click.note && click.note == note) return click.own;
    return applicationCharacters(note->textView->document());
}

// How long after an outcome shows a press is taken for the one that asked for it: the platform's
// double-click time.
double quietSeconds() {
    return QGuiApplication::styleHints()->mouseDoubleClickInterval() / 1000.0;
}

double now() {
    return featureServices().clock ? featureServices().clock->now() : 0;
}

QString written(const QString& text, FeatureText origin) {
    return origin == FeatureText::foreign ? neutraliseForeignLine(text) : text;
}

// Overwrites whatever line comes last. A foreign text is also remembered as written, after
// neutralising, because featureForeignLines recognises the line by comparing it with that copy.
void writeStatus(StickyController* note, QStringList& lines, const QString& text, FeatureText origin) {
    const QString line = written(text, origin);
    if (lines.isEmpty()) lines << QString();
    lines.last() = line;
    if (note->feature) {
        if (origin == FeatureText::foreign)
            note->feature->foreignStatus = line;
        else
            note->feature->foreignStatus.reset();
    }
}

void writeDamage(StickyController* note, QStringList& lines) {
    writeStatus(note, lines, featureDamagedText, FeatureText::own);
}

} // namespace

QStringList featureLines(const StickyController* note) {
    return featureSplit(note->textView->text());
}

// Gives one entry per line: -1, or the column where foreign text starts. The hook's list may
// differ in length: surplus entries are ignored and lines it does not cover stay -1.
QList<int> featureForeignLines(const StickyController* note, const QStringList& lines) {
    QList<int> foreign(lines.size(), -1);
    if (!note->feature) return foreign;
    const FeatureKindHooks& hooks = featureKindHooks(note->feature->kind);
    if (hooks.foreignLines) {
        const QList<int> kinds = hooks.foreignLines(note, lines);
        for (qsizetype i = 0; i < std::min(kinds.size(), foreign.size()); ++i)
            foreign[i] = kinds[i];
    }
    // The remembered status counts only while the last line still equals it; 0 then marks the line
    // as foreign from its first character, over the hook's entry.
    const std::optional<QString>& status = note->feature->foreignStatus;
    if (!lines.isEmpty() && status && lines.last() == *status) foreign.last() = 0;
    return foreign;
}

QString featureValue(const StickyController* note, const QString& label) {
    const QStringList lines = featureLines(note);
    return featureLineValue(lines, label, featureForeignLines(note, lines));
}

QString featureLastValue(const StickyController* note, const QString& label) {
    const QStringList lines = featureLines(note);
    return featureLastLineValue(lines, label, featureForeignLines(note, lines));
}

// This is where the outcome of a click is noticed. Text written while busy is set leaves
// awaitingOutcome alone; the first write after busy is cleared starts the quiet time. Clear busy
// before writing the outcome, or the quiet time does not start with it.
void featureReplaceAll(StickyController* note, const QStringList& lines) {
    note->rewriteApplicationText(lines.join(u'\n'));
    if (note->feature && note->feature->awaitingOutcome && !note->feature->busy) {
        note->feature->awaitingOutcome = false;
        note->feature->quietUntil = now() + quietSeconds();
    }
}

bool featureApply(StickyController* note, const std::function<bool(QStringList& lines)>& change) {
    QStringList lines = featureLines(note);
    const bool ok = change(lines);
    if (!ok) writeDamage(note, lines);
    featureReplaceAll(note, lines);
    return ok;
}

bool featureSetLine(StickyController* note, const QString& prefix, const QString& line, FeatureText origin) {
    QStringList lines = featureLines(note);
    const int at = featureFindLine(lines, prefix, featureForeignLines(note, lines));
    if (at < 0) {
        writeDamage(note, lines);
        featureReplaceAll(note, lines);
        return false;
    }
    lines[at] = written(line, origin);
    featureReplaceAll(note, lines);
    return true;
}

// Everything below the first line equal to the marker is replaced; without such a line the marker
// is appended first. Lines a, marker, x, y with the block z become a, marker, z.
void featureSetBlock(StickyController* note, const QString& marker, const QStringList& block) {
    QStringList lines = featureLines(note);
    const qsizetype at = lines.indexOf(marker);
    if (at >= 0)
        lines.resize(at + 1);
    else
        lines << marker;
    lines << block;
    featureReplaceAll(note, lines);
}

// Replaces what lies between two labelled lines and keeps both. With the lines 행동:, old, 힌트: and
// those labels, a is 0 and b is 2, so only old goes. If the second label is not found, the rest of
// the form is replaced.
bool featureSetSection(StickyController* note, const QString& after, const QString& before,
                       const QStringList& section) {
    QStringList lines = featureLines(note);
    const QList<int> foreign = featureForeignLines(note, lines);
    const int a = featureFindLine(lines, after, foreign);
    if (a < 0) {
        writeDamage(note, lines);
        featureReplaceAll(note, lines);
        return false;
    }
    qsizetype b = lines.size();
    for (qsizetype i = a + 1; i < lines.size(); ++i) {
        // The label must lie wholly in the line's own part: 힌트: has 3 characters, so foreign text
        // starting at column 3 still lets it match, but at column 2 it does not.
        if ((foreign[i] < 0 || foreign[i] >= before.size()) && lines[i].startsWith(before)) {
            b = i;
            break;
        }
    }
    QStringList out = lines.mid(0, a + 1);
    out << section << lines.mid(b);
    featureReplaceAll(note, out);
    return true;
}

void featureSetStatus(StickyController* note, const QString& text, FeatureText origin) {
    QStringList lines = featureLines(note);
    writeStatus(note, lines, text, origin);
    featureReplaceAll(note, lines);
}

void featurePushResult(StickyController* note, const QString& text, int keep, FeatureText origin) {
    if (!note->feature) return;
    StickerFeatureState& s = *note->feature;
    s.results << written(text, origin);
    // A negative keep counts as 0; without that the loop would go on removing from an empty list.
    while (s.results.size() > std::max(keep, 0))
        s.results.removeFirst();
    if (s.kind == StickerFeatureKind::village)
        villageShowResults(note, s.results);
    else
        featureSetStatus(note, text, origin);
}

// Finds the token's character range, then unites the rectangles of its pieces in the layout lines
// it touches. Gives nullopt when the token is absent or has no laid-out piece, which featureHits
// takes as a miss.
std::optional<QRectF> featureTokenRect(const StickyController* note, const QString& token, int occurrence) {
    if (!note || !note->textView) return std::nullopt;
    const QString text = currentText(note);
    const int at = featureTokenPosition(text, token, occurrence,
                                        featureForeignLines(note, featureSplit(text)), currentOwn(note));
    if (at < 0) return std::nullopt;
    const NoteTextView* view = note->textView;
    QTextBlock block = view->document()->findBlock(at);
    const int end = at + int(token.size());
    QRectF bounds;
    // The token's glyphs, line by line of the laid-out block (a long token may wrap).
    while (block.isValid() && block.position() < end) {
        const QTextLayout* layout = block.layout();
        if (!layout) return std::nullopt;
        const QPointF origin = view->blockBoundingGeometryOf(block).topLeft() + view->contentOffsetOf();
        // Positions become relative to the block, whose length counts the separator, hence the - 1
        // below. For a block at 10 with length 8 and a 3-character token at 12, from is 2 and to
        // is 5.
        const int from = std::max(at, block.position()) - block.position();
        const int to = std::min(end, block.position() + block.length() - 1) - block.position();
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            const int lineFrom = std::max(from, line.textStart());
            const int lineTo = std::min(to, line.textStart() + line.textLength());
            if (lineFrom >= lineTo) continue;
            const qreal x1 = line.cursorToX(lineFrom), x2 = line.cursorToX(lineTo);
            const QRectF r(std::min(x1, x2), line.y(), std::abs(x2 - x1), line.height());
            bounds = bounds.isNull() ? r.translated(origin) : bounds.united(r.translated(origin));
        }
        block = block.next();
    }
    if (bounds.isNull()) return std::nullopt;
    return bounds.adjusted(-4, -3, 4, 3);
}

bool featureHits(const StickyController* note, const QString& token, QPointF point) {
    return featureHits(note, token, 0, point);
}

bool featureHits(const StickyController* note, const QString& token, int occurrence, QPointF point) {
    const auto r = featureTokenRect(note, token, occurrence);
    return r && r->contains(point);
}

QString featureTemplate(StickyController* note, StickerFeatureKind kind, const QString& page) {
    const FeatureKindHooks& hooks = featureKindHooks(kind);
    if (kind == StickerFeatureKind::confirm || !hooks.form) return note->textView->text();
    return hooks.form(note, page);
}

namespace {
// The remembered foreign status goes first, so it cannot mark a line of the new form. The
// pageShown hook runs last because it works on the form, which must already be in the view.
void showPage(StickyController* note) {
    StickerFeatureState& s = *note->feature;
    s.foreignStatus.reset();
    note->setApplicationText(featureTemplate(note, s.kind, s.pageId));
    note->textView->moveCursor(QTextCursor::Start);
    note->textView->ensureCursorVisible();
    note->updateTitle();
    if (const auto& shown = featureKindHooks(s.kind).pageShown) shown(note, s.pageId);
}
} // namespace

void featurePush(StickyController* note, const QString& page) {
    if (!note || !note->feature) return;
    note->feature->pageStack << note->feature->pageId;
    note->feature->pageId = page;
    showPage(note);
}

void featureBack(StickyController* note) {
    if (!note || !note->feature || note->feature->pageStack.isEmpty()) return;
    note->feature->pageId = note->feature->pageStack.takeLast();
    showPage(note);
}

bool featureHandleClick(StickyController* note, QPointF point) {
    // Confirmation stickers and the log-in sticker have their own handlers.
    if (!note || !note->feature || note->feature->kind == StickerFeatureKind::confirm) return false;
    // The state and the note stay alive through the handler, whatever it closes or resets.
    const std::shared_ptr<StickerFeatureState> state = note->feature;
    // A click refused here is reported as not taken. The quiet time catches the second press of a
    // double click whose first press already got its outcome, which could otherwise act on the new
    // text.
    if (state->busy || now() < state->quietUntil) return false;
    ClickText& click = clickText();
    const ClickText saved = click;
    click = {note, note->textView->text(), applicationCharacters(note->textView->document())};
    bool taken = false;
    if (state->pageId == QStringLiteral("log") &&
        (state->kind == StickerFeatureKind::remote || state->kind == StickerFeatureKind::task)) {
        taken = featureHits(note, QStringLiteral("<뒤로>"), point);
        if (taken) {
            // The snapshot is dropped before the page changes, since featureBack rewrites the text
            // and a pageShown hook that looks for tokens needs the new one.
            click = saved;
            featureBack(note);
            return true;
        }
    } else if (const auto& handler = featureKindHooks(state->kind).click) {
        taken = handler(note, point);
    }
    click = saved;
    // Only a handler that left work running has an outcome to wait for; if busy is false by now,
    // no quiet time follows. The held state is used because the handler may have reset
    // note->feature.
    if (taken) state->awaitingOutcome = state->busy;
    return taken;
}

// Judges the edit against the live text, not the click snapshot, because position refers to the
// document as it is now. Notes without a feature state are not restricted.
bool featureShouldChangeText(const StickyController* note, int position, int removed,
                             const QString& inserted) {
    if (!note || !note->feature) return true;
    const QString text = note->textView->text();
    return featureLockAllows(text, position, removed, inserted, featureForeignLines(note, featureSplit(text)),
                             applicationCharacters(note->textView->document()));
}

void makeFeatureNote(StickyController* note, StickerFeatureKind kind) {
    note->feature = std::make_shared<StickerFeatureState>(kind);
    note->textView->setUndoRedoEnabled(false);
    note->editGate = [note](int position, int removed, const QString& inserted) {
        const bool allowed = featureShouldChangeText(note, position, removed, inserted);
        if (allowed && note->feature && (removed > 0 || !inserted.isEmpty())) ++note->feature->userEdits;
        return allowed;
    };
}

// Starts over on the main page: unlike featureBack it empties the page stack and does not run
// pageShown.
void featureShowMainForm(StickyController* note) {
    if (!note->feature) return;
    note->feature->pageId = QStringLiteral("main");
    note->feature->pageStack.clear();
    note->feature->foreignStatus.reset();
    note->setApplicationText(featureTemplate(note, note->feature->kind, QStringLiteral("main")));
    note->updateTitle();
}

// The ticket shares ownership of the state, so no newer state can get the same address while the
// ticket lives, and comparing pointers is enough.
FeatureTicket featureTicket(const StickyController* note) {
    if (!note || !note->feature) return {};
    return {note->feature, note->feature->generation};
}

// The check of ticket.state refuses an empty ticket even for a note without a feature, where two
// null pointers would compare equal.
bool featureTicketValid(const StickyController* note, const FeatureTicket& ticket) {
    return note && ticket.state && note->feature == ticket.state &&
           ticket.state->generation == ticket.generation;
}
