#pragma once

#include <QString>
#include <optional>

// Text rules shared by every floor. Positions are UTF-16 units, counts are user-perceived characters
// (grapheme clusters), so an emoji with its modifiers or a Hangul syllable in parts counts once.

// The number of user-perceived characters.
qsizetype graphemeCount(const QString& text);
// The position where the first `limit` characters end; the whole length when the text has no more.
qsizetype graphemeCutPosition(const QString& text, qsizetype limit);
// The first `limit` characters (never half an emoji or a syllable).
QString graphemeCut(const QString& text, qsizetype limit);

// Text from elsewhere written on one line of a form: every line break (LF, CR, NEL, U+2028, U+2029)
// becomes a blank, so it can neither add a line nor push the form's own lines down.
QString neutraliseLineBreaks(QString text);
bool isLineBreak(QChar c);
// Text from elsewhere written on one line of a log or a name: line breaks and the other control
// characters (a NUL among them) become blanks.
QString neutraliseControls(QString text);

// Blanks and tabs only, at both ends; line breaks are kept (QString::trimmed would take them).
QString trimSpacesAndTabs(const QString& text);

// A whole decimal integer with an optional leading minus, within [min, max]; nothing for anything
// else (blanks, a plus sign, digits beyond the range, other scripts' digits).
std::optional<qint64> readInteger(const QString& text, qint64 min, qint64 max);
