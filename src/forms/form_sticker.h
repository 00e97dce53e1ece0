#pragma once

#include "notes/screen_rect.h"
#include "notes/sticky_controller.h"

#include <optional>

// What every form sticker starts from: a new upper-case id, a palette colour, 12-point text, the
// host; never saved as a note of the user's.
NoteInit formStickerInit(NoteHost* host, int paletteIndex, const ScreenRect& frame);
// The same, centred on the visible frame of the main screen (on the origin without one).
NoteInit centredFormStickerInit(NoteHost* host, int paletteIndex, const std::optional<ScreenRect>& visible,
                                ScreenSize size);
