#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

// Per-note state of the note modes, one small struct per mode, held by value in StickyController.
// Plain values only: the controller needs the complete types, and notes/ sits below modes/, so the
// state is declared here while the modes' rules and Return handlers live in src/modes/.

// Assistant chat: one request of the note in flight while `fetching`. Whether the mode is on is
// stored with the note (NoteFields::chatActive).
struct ChatModeState {
    bool fetching = false;
};

// Terminal mode: one command of the note running while `fetching`. Whether the mode is on and the
// folder of the next command are stored with the note (NoteFields::terminalActive, terminalCWD).
struct TerminalModeState {
    bool fetching = false;
    bool foreignLineTold = false; // the note said why a line from elsewhere did not run
};

// Private profile: on while `active`; the question waiting for its answer, the questions that count
// as asked, and the category of the last one asked (-1 before the first). Never stored: every note
// starts with the mode off.
struct ProfileModeState {
    bool active = false;
    std::optional<int> pendingIndex;
    QSet<int> asked;
    int lastCategory = -1;
};

// Phrase of the day: the phrase offered over an empty note, the random phrases the next-phrase command
// fetched (oldest first) and the one shown, and whether such a fetch is in flight. Never stored.
struct DailyPhraseState {
    std::optional<QString> placeholderText;
    QStringList history;
    int historyPos = -1;
    bool navBusy = false;
    bool typedOver = false; // the user typed: no phrase comes back, not even a late one
};
