#pragma once

#include "core/note_data.h"

// A plain yellow note on the main display, for file and codec fixtures.
inline NoteData sampleNote(const QString& id, const QString& text) {
    NoteData n;
    n.id = id;
    n.text = text;
    n.r = 1, n.g = 0.96, n.b = 0.62, n.a = 1;
    n.displayUUID = "main";
    n.offsetX = 40, n.offsetY = 300, n.width = 240, n.height = 220;
    n.updatedAt = 1733990000;
    return n;
}
