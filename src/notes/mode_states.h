#pragma once

#include <QString>

// Per-note state of the note modes, one small struct per mode, held by value in StickyController.
// Plain values only: the controller needs the complete types, and notes/ sits below modes/, so the
// state is declared here while the modes' rules and Return handlers live in src/modes/.

// Assistant chat: on while `active`; one request of the note in flight while `fetching`.
struct ChatModeState {
    bool active = false;
    bool fetching = false; // never stored
};

// Terminal mode: on while `active`; one command of the note running while `fetching`; `cwd` is the
// folder of the next command.
struct TerminalModeState {
    bool active = false;
    bool fetching = false; // never stored
    QString cwd;
};
