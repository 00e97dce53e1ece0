#pragma once

class NoteTextView;
class QTextLine;

// What the note shows of a command at Return, decided by the view's own layout of its line rather
// than by its characters: whatever a character's code, a row it leaves blank or a row scrolled out
// hides part of what would run.
enum class CommandRows { shownWhole, blankRow, outOfView };

// The rows holding the characters [from, to) of one block, as the view lays them out: a blank row
// before a row out of view. A view that is not shown shows nothing.
CommandRows commandRowsShown(const NoteTextView* view, int from, int to);

// Whether drawing the row puts ink anywhere: glyphs only, with their overhang, in the row's own
// formats (emoji in colour included); blanks, fillers and characters the fonts draw as nothing put none.
bool rowHasInk(const QTextLine& row);
