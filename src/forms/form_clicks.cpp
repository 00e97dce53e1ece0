#include "forms/form_clicks.h"

#include "forms/confirm_sticker.h"
#include "notes/sticky_controller.h"

bool routeFormClick(StickyController* note, QPointF point, Qt::KeyboardModifiers modifiers,
                    const WordLookup& wordLookup) {
    if (!note) return false;
    // 1. The log-in note's extra buttons and the stickers: they react in every state of the note.
    if (note->login.mode && loginExtraHandleClick(note, point)) return true;
    if (note->confirm.active && confirmHandleClick(note, point)) return true;
    // 2 and 3. The upload and report stickers.
    if (note->uploadMode && uploadModeHandleClick(note, point)) return true;
    if (note->reportMode && reportModeHandleClick(note, point)) return true;
    // 4. The log-in forms, else a feed sticker.
    if (note->login.mode) return loginModeHandleClick(note, point);
    if (note->feed.mode) return feedModeHandleClick(note, point);
    // 5. With Alt held, an ordinary note offers the click to word translation (a floor above).
    if (modifiers.testFlag(Qt::AltModifier) && !note->isFeatureNote() && wordLookup)
        return wordLookup(note, point);
    return false;
}
