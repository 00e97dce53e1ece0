/*
 * Small text helpers that cut, flatten, trim and parse, each returning a new value and leaving the
 * caller's string as it was.
 */
#pragma once

#include <QString>
#include <QTextBoundaryFinder>
#include <optional>

// Stand-ins until the shared text helpers land; replaced by them.
inline QString graphemeCut(const QString& text, qsizetype n) {
    QTextBoundaryFinder f(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (count < n && f.toNextBoundary() >= 0)
        ++count;
    // With n = 5, "abc" runs out of boundaries at a count of 3 and comes back whole.
    if (count < n || f.position() < 0) return text;
    return text.left(f.position());
}
inline QString neutraliseLineBreaks(QString text) {
    // Breaks are replaced one for one, so the length stays the same and "\r\n" becomes two spaces.
    for (QChar& c : text)
        if (c == '\n' || c == '\r' || c == QChar(0x2028) || c == QChar(0x2029) || c == QChar(0x85)) c = ' ';
    return text;
}
inline QString trimSpacesAndTabs(const QString& s) {
    qsizetype b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t'))
        --e;
    return s.mid(b, e - b);
}
inline std::optional<qint64> readInteger(const QString& text, qint64 min, qint64 max) {
    bool ok = false;
    const qint64 n = text.toLongLong(&ok, 10);
    // The parser itself accepts a leading plus, so "+5" is refused here; both limits are
    // inclusive.
    if (!ok || text.startsWith('+') || text.startsWith(' ') || n < min || n > max) return std::nullopt;
    return n;
}
