#pragma once

#include <QString>
#include <functional>
#include <optional>

// Per-note state of the text forms, one small struct per form, held by value in StickyController.
// The forms' behaviour lives in src/forms/; the notes only carry the state.

// A yes/no question in a note of its own: a click on the confirm token closes it and runs the action.
struct ConfirmStickerState {
    bool active = false;
    std::function<void()> onConfirm;
    std::optional<QString> confirmLabel; // the token as written, angle brackets included
    std::optional<QString> confirmTargetId;
};
