#include "core/text_rules.h"

#include <QTextBoundaryFinder>
#include <algorithm>
#include <limits>

qsizetype graphemeCount(const QString& text) {
    QTextBoundaryFinder f(QTextBoundaryFinder::Grapheme, text);
    qsizetype n = 0;
    while (f.toNextBoundary() != -1)
        ++n;
    return n;
}

qsizetype graphemeCutPosition(const QString& text, qsizetype limit) {
    if (limit <= 0) return 0;
    QTextBoundaryFinder f(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    for (qsizetype p = f.toNextBoundary(); p != -1; p = f.toNextBoundary())
        if (++count == limit) return p;
    return text.size();
}

QString graphemeCut(const QString& text, qsizetype limit) {
    return text.left(graphemeCutPosition(text, limit));
}

bool isLineBreak(QChar c) {
    const char16_t u = c.unicode();
    return u == u'\n' || u == u'\r' || u == 0x0085 || u == 0x2028 || u == 0x2029 || u == 0xFDD0 ||
           u == 0xFDD1;
}

bool isDirectionControlOrNul(QChar c) {
    const char16_t u = c.unicode();
    return u == 0 || (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
}

bool holdsDirectionControlOrNul(const QString& text) {
    return std::any_of(text.cbegin(), text.cend(), isDirectionControlOrNul);
}

QString neutraliseForeignLine(QString text) {
    for (QChar& c : text) {
        if (isLineBreak(c))
            c = u' ';
        else if (isDirectionControlOrNul(c))
            c = QChar::ReplacementCharacter;
    }
    return text;
}

QString neutraliseControls(QString text) {
    for (QChar& c : text) {
        if (isDirectionControlOrNul(c))
            c = QChar::ReplacementCharacter;
        else if (isLineBreak(c) || c.category() == QChar::Other_Control)
            c = u' ';
    }
    return text;
}

QString trimSpacesAndTabs(const QString& text) {
    qsizetype from = 0, to = text.size();
    while (from < to && (text[from] == u' ' || text[from] == u'\t'))
        ++from;
    while (to > from && (text[to - 1] == u' ' || text[to - 1] == u'\t'))
        --to;
    return text.mid(from, to - from);
}

std::optional<qint64> readInteger(const QString& text, qint64 min, qint64 max) {
    qsizetype i = 0;
    const bool negative = !text.isEmpty() && text[0] == u'-';
    if (negative) ++i;
    if (i >= text.size()) return std::nullopt;
    // Accumulated towards the sign, so the most negative value reads without overflow.
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9') return std::nullopt;
        const int digit = c - u'0';
        if (negative) {
            if (value < (std::numeric_limits<qint64>::min() + digit) / 10) return std::nullopt;
            value = value * 10 - digit;
        } else {
            if (value > (std::numeric_limits<qint64>::max() - digit) / 10) return std::nullopt;
            value = value * 10 + digit;
        }
    }
    if (value < min || value > max) return std::nullopt;
    return value;
}
