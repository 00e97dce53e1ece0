#include "features/feature_form.h"

#include "core/text_rules.h"
#include "notes/note_title.h"

#include <functional>
#include <optional>

namespace {
int foreignStart(const ForeignLines& foreign, qsizetype line) {
    return line < foreign.size() ? foreign[line] : -1;
}
bool isForeign(const ForeignLines& foreign, qsizetype line) {
    return foreignStart(foreign, line) >= 0;
}
// Whether the line's own text covers its first `length` units.
bool ownUpTo(const ForeignLines& foreign, qsizetype line, qsizetype length) {
    const int start = foreignStart(foreign, line);
    return start < 0 || start >= length;
}
bool allWritten(const OwnCharacters& own, qsizetype from, qsizetype to) {
    for (qsizetype i = from; i < to; ++i)
        if (!own.testBit(i)) return false;
    return true;
}
} // namespace

QStringList featureSplit(const QString& text) {
    return text.split(u'\n');
}

namespace {
std::optional<QString> valueOfLine(const QStringList& lines, qsizetype i, const QString& label,
                                   const ForeignLines& foreign) {
    const QString& line = lines[i];
    if (!ownUpTo(foreign, i, label.size()) || !line.startsWith(label)) return std::nullopt;
    const QString rest = line.mid(label.size());
    if (label.endsWith(u':') || rest.isEmpty() || rest[0] == u':' || rest[0] == u' ' || rest[0] == u'\t')
        return trimBlanks(rest);
    return std::nullopt;
}
} // namespace

QString featureLineValue(const QStringList& lines, const QString& label, const ForeignLines& foreign) {
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (const std::optional<QString> value = valueOfLine(lines, i, label, foreign)) return *value;
    return {};
}

QString featureLastLineValue(const QStringList& lines, const QString& label, const ForeignLines& foreign) {
    for (qsizetype i = lines.size() - 1; i >= 0; --i)
        if (const std::optional<QString> value = valueOfLine(lines, i, label, foreign)) return *value;
    return {};
}

int featureColonIndex(const QString& line) {
    return int(line.indexOf(u':'));
}

namespace {
// Whether the offset lies inside a token of the line, a token being a "<" … ">" run of characters
// that `written` says the application wrote (for each offset of the line).
bool insideToken(const QString& line, int offset, const std::function<bool(qsizetype)>& written) {
    qsizetype i = 0;
    while (i < line.size()) {
        if (line[i] != u'<' || !written(i)) {
            ++i;
            continue;
        }
        qsizetype j = i + 1;
        while (j < line.size() && line[j] != u'>' && written(j))
            ++j;
        if (j == line.size()) break;
        if (!written(j)) { // the user's text cuts the run: no token from this "<"
            i = j;
            continue;
        }
        if (i <= offset && offset <= j) return true;
        i = j + 1;
    }
    return false;
}
} // namespace

int featureTokenInside(const QString& line, int offset) {
    return insideToken(line, offset, [](qsizetype) { return true; }) ? 1 : -1;
}

int featureLockJudge(const QString& line, int offset) {
    if (line.isEmpty()) return 1;
    if (featureTokenInside(line, offset) == 1) return -1;
    const int colon = featureColonIndex(line);
    return colon >= 0 && colon < offset ? 1 : -1;
}

bool featureLockAllows(const QString& text, int position, int removed, const QString& inserted,
                       const ForeignLines& foreign, const OwnCharacters& own) {
    if (text.isEmpty()) return true;
    if (position < 0 || removed < 0 || position + removed > text.size()) return false;
    const int statusStart = int(text.lastIndexOf(u'\n')) + 1;
    if (position + removed >= statusStart) return false;
    // A value stays one line: no line break comes in, and a deletion stops at its line's end.
    for (QChar c : inserted)
        if (isLineBreak(c)) return false;
    if (text.mid(position, removed).contains(u'\n')) return false;
    const int lineStart = int(text.lastIndexOf(u'\n', position - 1)) + 1; // -1 + 1 at the first line
    const qsizetype lineEnd = text.indexOf(u'\n', position);
    const QString line = text.mid(lineStart, (lineEnd < 0 ? text.size() : lineEnd) - lineStart);
    if (isForeign(foreign, text.left(lineStart).count(u'\n'))) return false;
    const int offset = position - lineStart;
    const auto written = [&](qsizetype i) {
        return own.isEmpty() || lineStart + i >= own.size() || own.testBit(lineStart + i);
    };
    if (!line.isEmpty()) {
        if (insideToken(line, offset, written)) return false;
        const int colon = featureColonIndex(line);
        if (colon < 0 || colon >= offset) return false;
    }
    // What is removed takes no part of a token with it.
    for (int k = offset; k < offset + removed; ++k)
        if (insideToken(line, k, written)) return false;
    return true;
}

int featureFindLine(const QStringList& lines, const QString& prefix, const ForeignLines& foreign) {
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (ownUpTo(foreign, i, prefix.size()) && lines[i].startsWith(prefix)) return int(i);
    return -1;
}

int featureTokenPosition(const QString& text, const QString& token, int occurrence,
                         const ForeignLines& foreign, const OwnCharacters& own) {
    if (token.isEmpty() || occurrence < 0) return -1;
    int seen = 0;
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = text.indexOf(token, from);
        if (at < 0) return -1;
        from = at + token.size();
        const qsizetype line = text.left(at).count(u'\n');
        const qsizetype column = at - (text.lastIndexOf(u'\n', at - 1) + 1);
        // A token never spans lines, and one in foreign text is someone else's text.
        if (token.contains(u'\n') || !ownUpTo(foreign, line, column + token.size())) continue;
        // Typed by the user, it is text that looks like the button.
        if (!own.isEmpty() && (at + token.size() > own.size() || !allWritten(own, at, at + token.size())))
            continue;
        if (seen++ == occurrence) return int(at);
    }
}

int featureKeysValid(const QString& k1, const QString& k2, const QString& k3) {
    for (const QString* k : {&k1, &k2, &k3})
        if (trimSpacesAndTabs(*k).isEmpty()) return -1;
    return 1;
}
