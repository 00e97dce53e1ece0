#pragma once

#include <QBitArray>
#include <QList>
#include <QString>
#include <QStringList>

// The line rules of a feature sticker's form, over plain text. A form is its text split on "\n": a
// title line, value lines ("label: value"), rows of "<token>" buttons and a last status line that only
// the program writes. Positions are UTF-16 units, the same units the text view reports edits in.

inline const QString featureDamagedText = QStringLiteral("양식 손상 — 스티커를 새로 여세요");

QStringList featureSplit(const QString& text);

// Text from elsewhere in the form, by line: where in the line it starts (0: the whole line), or -1 for
// a line of the form's own. An empty list: every line is the form's own. The form's own start of a
// line (its label) still names the line; what follows gives no token, and the user edits none of it.
using ForeignLines = QList<int>;

// The value of the first line that starts with the label (in its own text): what follows the label
// when it ends in its colon, blank or not (holding BackSpace takes the blank too); for a label without
// its colon the rest must be empty or begin with ":" or a blank. Trimmed at both ends of blanks: tabs
// and every Unicode space, the ideographic space an input method types included. "" when none matches.
QString featureLineValue(const QStringList& lines, const QString& label, const ForeignLines& foreign = {});
// The same, read from the bottom: for a field that lies below text from elsewhere, so that a line of
// that text dressed as the field can never stand in for the form's own.
QString featureLastLineValue(const QStringList& lines, const QString& label,
                             const ForeignLines& foreign = {});
// Which characters of the text the application wrote, by position (notes/text_origin.h); an empty set:
// all of them. Only "<…>" runs wholly the application's are tokens: brackets the user typed are text.
using OwnCharacters = QBitArray;

// Position of the first ":" of the line; -1 when none.
int featureColonIndex(const QString& line);
// 1 when the offset lies inside a closed "<…>" token of the line, its brackets included; else -1.
int featureTokenInside(const QString& line, int offset);
// 1 when the user may edit at this offset of the line: an empty line, or after the first colon and
// outside every token; else -1.
int featureLockJudge(const QString& line, int offset);

// The whole lock over the text: whether the user may replace `removed` units at `position` by
// `inserted`. The status line (the last line) and lines holding foreign text are never edited; an edit
// never brings a line break, never runs over a line end and never touches a token.
bool featureLockAllows(const QString& text, int position, int removed, const QString& inserted,
                       const ForeignLines& foreign = {}, const OwnCharacters& own = {});

// The index of the first line whose own text starts with `prefix`; -1 when none.
int featureFindLine(const QStringList& lines, const QString& prefix, const ForeignLines& foreign = {});
// Where the n-th occurrence (from 0) of the token stands in the text, counting only occurrences in
// the form's own text and written by the application; -1 when there are fewer.
int featureTokenPosition(const QString& text, const QString& token, int occurrence,
                         const ForeignLines& foreign = {}, const OwnCharacters& own = {});

// 1 when each of the three remote-session keys holds more than blanks and tabs, else -1.
int featureKeysValid(const QString& k1, const QString& k2, const QString& k3);
