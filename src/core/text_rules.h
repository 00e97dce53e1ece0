#pragma once

#include <QList>
#include <QString>
#include <QStringView>
#include <optional>

// Text rules shared by every floor. Positions are UTF-16 units, counts are user-perceived characters
// (grapheme clusters), so an emoji with its modifiers or a Hangul syllable in parts counts once.

// The number of user-perceived characters.
qsizetype graphemeCount(const QString& text);
// The position where the first `limit` characters end; the whole length when the text has no more.
qsizetype graphemeCutPosition(const QString& text, qsizetype limit);
// The first `limit` characters (never half an emoji or a syllable).
QString graphemeCut(const QString& text, qsizetype limit);

// The stretches drawn as colour emoji: a character shown as emoji by default (U+1F600), or any
// emoji character asking for it with U+FE0F (U+2764 U+FE0F) or a keycap (1 U+FE0F U+20E3), each with
// the skin tones, tags and U+200D joins that follow it. Adjacent stretches come as one; U+FE0E after a
// character asks for its plain form, which stays out.
struct TextRun {
    qsizetype start = 0;
    qsizetype length = 0;
    bool operator==(const TextRun&) const = default;
};
QList<TextRun> emojiRuns(QStringView text);

// Text from elsewhere written on one line: every line break becomes a blank, so it can neither add a
// line nor push a form's own lines down; a direction control or NUL becomes U+FFFD, so what is shown
// reads in the order it is stored.
QString neutraliseForeignLine(QString text);
// Every character the text view starts a new line at: LF, CR, U+2029 and Qt's frame markers U+FDD0
// and U+FDD1 (each starts a block) and U+2028 (a new row inside its block); and NEL, which Qt shows
// without a break but other programs end a line at.
bool isLineBreak(QChar c);
bool holdsLineBreak(const QString& text);
// The embeddings, overrides and isolates (U+202A-U+202E, U+2066-U+2069), which reorder what follows
// them up to the end of the line, and NUL, which cuts it. The marks (LRM, RLM, ALM) carry a direction
// as a letter does and stay in received text as letters do; commands have a rule of their own.
bool isDirectionControlOrNul(QChar c);
// Text from elsewhere written on one line of a log or a name: a direction control or NUL becomes
// U+FFFD, line breaks and the other control characters become blanks.
QString neutraliseControls(QString text);

// Blanks and tabs only, at both ends; line breaks are kept (QString::trimmed would take them).
QString trimSpacesAndTabs(const QString& text);

// A whole decimal integer with an optional leading minus, within [min, max]; nothing for anything
// else (blanks, a plus sign, digits beyond the range, other scripts' digits).
std::optional<qint64> readInteger(const QString& text, qint64 min, qint64 max);
