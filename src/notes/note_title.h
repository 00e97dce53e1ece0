#pragma once

#include <QString>

// The first line of a note's text, trimmed of spaces and tabs (not of line breaks): the note's title.
QString firstLine(const QString& text);
// The most of it a note's title shows, in user-perceived characters.
inline constexpr qsizetype titleCharacters = 300;
// Trims the Unicode space separators and the tab from both ends; line breaks stay.
QString trimBlanks(const QString& s);
