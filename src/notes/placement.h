#pragma once

#include "notes/screens.h"

#include <QList>
#include <QString>
#include <optional>

// Where notes go on the displays, over plain lists of displays (primary first).

// The first display whose key equals `key` exactly.
std::optional<ScreenInfo> screenWithKey(const QList<ScreenInfo>& screens, const QString& key);
// The first display whose frame holds the point (left and bottom edges inside, right and top outside).
std::optional<ScreenInfo> screenAt(const QList<ScreenInfo>& screens, ScreenPoint p);

// A note of `size` at (offsetX, offsetY) from the display's frame origin, pulled inside its visible
// frame; the size never changes.
ScreenRect placedFrame(const ScreenInfo& display, double offsetX, double offsetY, ScreenSize size);

// What a change of the display arrangement does to one note: a note off every display goes to the
// main display (and is marked as out of place); a note out of place whose home display is back goes
// home. `frame` is absent when the note stays where it is.
struct Rehoming {
    std::optional<ScreenRect> frame;
    bool isFallbackPlacement = false;
};
Rehoming rehomeAfterScreenChange(const QList<ScreenInfo>& screens,
                                 const std::optional<ScreenInfo>& mainScreen, const ScreenRect& frame,
                                 bool isFallbackPlacement, const QString& homeKey, double homeOffsetX,
                                 double homeOffsetY);

// Where a sticker of `size` opens inside `visible` among the notes on screen (their frames): centred
// when that overlaps none of them; else beside one of them (right, left, below, above) where it
// overlaps none; else in cascade from the centre at the first step that hides no note whole.
ScreenRect stickerFrameAmong(const ScreenRect& visible, ScreenSize size, const QList<ScreenRect>& notes);
