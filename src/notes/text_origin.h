#pragma once

#include <QBitArray>
#include <QTextCharFormat>

class QTextBlock;
class QTextDocument;

// Who wrote each character of a note's body travels with the character, in its format: splits,
// joins, undo, redo and moves carry it along, where a memory kept beside the text would lose track.
// The application's writing (the note file, a pull, an answer, a form, a received sticker) carries
// the mark; the user's typing, paste and drop never do. Only text wholly the user's acts.

// The format the application writes with, built on the given one.
QTextCharFormat applicationFormat(QTextCharFormat base);
// The format the user's input goes in with: the same without the application's mark.
QTextCharFormat usersFormat(QTextCharFormat base);
bool isApplicationFormat(const QTextCharFormat& format);

// Whether any character in [from, to) is the application's.
bool holdsApplicationText(const QTextDocument* document, int from, int to);
// Which characters of the document the application wrote, by position (bit set: the application's).
QBitArray applicationCharacters(const QTextDocument* document);
// Whether the block holds no character the application wrote (its break aside).
bool isUsersBlock(const QTextBlock& block);
// Whether the line holding the position is wholly the user's: the one rule every mode and trigger
// asks before a line runs, switches a mode or is sent anywhere.
bool isUsersLine(const QTextDocument* document, int position);
// Marks the whole text as the application's, outside the undo history (the note file's text).
void markAllAsApplications(QTextDocument* document);
