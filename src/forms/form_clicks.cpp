#include "forms/form_clicks.h"

#include "forms/confirm_sticker.h"
#include "notes/sticky_controller.h"

bool routeFormClick(StickyController* note, QPointF point, Qt::KeyboardModifiers modifiers,
                    const WordLookup& wordLookup) {
    if (!note) return false;
    // The stickers first; the log-in, upload, report and feed forms follow in that order as they come.
    if (note->confirm.active && confirmHandleClick(note, point)) return true;
    if (modifiers.testFlag(Qt::AltModifier) && !note->loginMode && !note->isFeatureNote() &&
        !note->feedMode && wordLookup)
        return wordLookup(note, point);
    return false;
}
