/*
 * Writes the request bodies of the translation service, reads its answer row and finds the word at
 * a text position. Rows end at line feeds and fields at "|", so free text is escaped before it
 * goes into a body.
 */
#include "modes/translation_rules.h"

#include <QStringList>

QString trEscapeField(const QString& text) {
    QString out = text;
    // Doubling comes first: done later, it would also double the marks that stand for line feeds
    // and bars. "a|b¦" becomes "a¦b¦¦".
    out.replace(QStringLiteral("¶"), QStringLiteral("¶¶"));
    out.replace(QStringLiteral("¦"), QStringLiteral("¦¦"));
    out.replace(u'\n', QStringLiteral("¶"));
    out.replace(u'|', QStringLiteral("¦"));
    return out;
}

QString trBuildBatchBody(const QString& word, const QString& targetLang, const QString& requestId) {
    return QStringLiteral("#v1|auto|") + targetLang + QStringLiteral("|sticky|") + requestId +
           QStringLiteral("\n0|-|") + trEscapeField(word) + u'\n';
}

QString trVocabBody(const QString& word, const QString& meaning) {
    return trEscapeField(word) + u'|' + TrText::targetLang + u'|' + trEscapeField(meaning);
}

std::optional<TrAnswer> trParseFirstChunk(const QString& body) {
    QStringList lines;
    for (QString line : body.split(u'\n')) {
        // A reply framed with CRLF reads the same as one framed with LF.
        if (line.endsWith(u'\r')) line.chop(1);
        if (!line.isEmpty()) lines << line;
    }
    if (lines.size() < 2) return std::nullopt;
    // Empty fields are kept, so positions hold: "0|티||a¶b" gives status "티" and a meaning of two
    // lines.
    const QStringList fields = lines[1].split(u'|');
    if (fields.size() < 4) return std::nullopt;
    QString meaning = fields[3];
    meaning.replace(QStringLiteral("¶"), QStringLiteral("\n"));
    return TrAnswer{fields[1], meaning};
}

bool trIsFound(const QString& status) {
    return status == QStringLiteral("티") || status == QStringLiteral("옴");
}

namespace {
bool isWordUnit(QChar c) {
    return !c.isSurrogate() && (c.isLetterOrNumber() || c.isMark());
}
} // namespace

std::optional<QString> wordAt(const QString& text, qsizetype utf16Index) {
    if (utf16Index < 0 || utf16Index > text.size()) return std::nullopt;
    qsizetype anchor = -1;
    // The unit at the position wins over the one before it: in "go home", 2 gives "go" and 3 gives
    // "home". The size check keeps the end position from being read.
    if (utf16Index < text.size() && isWordUnit(text[utf16Index]))
        anchor = utf16Index;
    else if (utf16Index > 0 && isWordUnit(text[utf16Index - 1]))
        anchor = utf16Index - 1;
    if (anchor < 0) return std::nullopt;
    qsizetype from = anchor, to = anchor + 1;
    while (from > 0 && isWordUnit(text[from - 1]))
        --from;
    while (to < text.size() && isWordUnit(text[to]))
        ++to;
    return text.mid(from, to - from);
}

