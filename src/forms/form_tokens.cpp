#include "forms/form_tokens.h"

#include "notes/note_views.h"
#include "notes/sticky_controller.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>

namespace {
QString rawText(const QPlainTextEdit* view) {
    QString t = view->document()->toRawText();
    t.replace(QChar::ParagraphSeparator, u'\n');
    return t;
}

// Blanks are the Unicode space separators and the tab; line breaks are not blanks.
bool isBlank(QChar c) {
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}
} // namespace

std::optional<QRectF> formTokenRect(const QPlainTextEdit* view, const QString& token) {
    if (!view || token.isEmpty()) return std::nullopt;
    const qsizetype at = rawText(view).indexOf(token);
    if (at < 0) return std::nullopt;
    // The caret rectangle before each character and after the last one spans the glyphs of every
    // line the token covers.
    QTextCursor cursor(view->document());
    QRectF bounds;
    for (qsizetype pos = at; pos <= at + token.size(); ++pos) {
        cursor.setPosition(int(pos));
        const QRect caret = view->cursorRect(cursor);
        const QRectF edge(caret.left(), caret.top(), 0, caret.height());
        bounds = bounds.isNull() ? edge : bounds.united(edge);
    }
    return bounds.adjusted(-4, -3, 4, 3);
}

bool formTokenHit(const QPlainTextEdit* view, const QString& token, QPointF point) {
    const auto r = formTokenRect(view, token);
    return r && r->contains(point);
}

std::optional<QString> readFormField(const QString& text, const QString& label) {
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (!line.startsWith(label)) continue;
        QString value = line.mid(label.size());
        qsizetype from = 0, to = value.size();
        while (from < to && isBlank(value.at(from)))
            ++from;
        while (to > from && isBlank(value.at(to - 1)))
            --to;
        return value.mid(from, to - from);
    }
    return std::nullopt;
}

QString withStatusLine(const QString& text, const QString& line) {
    return text.endsWith(QLatin1Char('\n')) ? text + line : text + QLatin1Char('\n') + line;
}

bool loginClickHits(const StickyController* note, const QString& token, QPointF point) {
    return note && formTokenHit(note->textView, token, point);
}

std::optional<QString> loginReadField(const StickyController* note, const QString& label) {
    if (!note) return std::nullopt;
    return readFormField(note->textView->text(), label);
}

void loginAppendLine(StickyController* note, const QString& line) {
    if (!note) return;
    note->setApplicationText(withStatusLine(note->textView->text(), line));
    QScrollBar* bar = note->textView->verticalScrollBar();
    bar->setValue(bar->maximum());
}
