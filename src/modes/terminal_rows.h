#pragma once

#include <QString>
#include <optional>

class NoteTextView;

// What the note shows of a command at Return, decided by the view's own layout of its line: each
// character must be drawn as itself (a glyph with ink, the ASCII space and tab aside, and no other
// character drawn the same: the command is its own canonical composition), left to right, inside the
// view and inside what the screens show. Otherwise the shell would run something the user does not see.

// How one character is shown, by what its code alone settles: drawn as nothing (format and control
// characters, unassigned codes, default-ignorable ones such as variation selectors and fillers),
// drawn as a blank the shell does not split on, or drawn right to left (and its neighbours with it).
enum class CharacterShown { itself, notDrawn, blank, rightToLeft };
CharacterShown characterShown(char32_t c);

// Why a command is not run, and the character it names: its code and its place in the command,
// counted in characters (code points) from 1.
struct CommandFault {
    enum Kind { blankRow, outOfView, offScreen, notDrawn, notComposed, blank, rightToLeft, noGlyph } kind;
    char32_t code = 0;
    int position = 0;
    bool operator==(const CommandFault&) const = default;
};

// The first fault of the command [from, to) of one block, as the view lays it out: a row of it left
// blank, then a row outside the view or the screens (which needs no drawing, so a long line answers at
// once), then each character in order. A view that is not shown shows nothing.
std::optional<CommandFault> commandFault(const NoteTextView* view, int from, int to);

// The reason written under a refused command (without "◇ ").
QString commandFaultReason(const CommandFault& fault);
