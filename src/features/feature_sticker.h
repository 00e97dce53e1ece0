#pragma once

#include "core/sticker_feature_kind.h"
#include "notes/screen_rect.h"

#include <QList>
#include <optional>

class NoteHost;
class StickyController;

inline constexpr ScreenSize featureStickerSize{240, 260};

// Where a new feature sticker goes: right of the middle of the visible frame, stepping 24 points
// right and down for each open note and wrapping after six (y-up coordinates).
ScreenRect featureStickerFrame(const std::optional<ScreenRect>& visibleFrame, qsizetype openNotes);
// The open sticker of the kind, if any.
StickyController* findFeatureSticker(const QList<StickyController*>& notes, StickerFeatureKind kind);
// A new sticker of the kind (not shown, not listed): a new id, the first palette colour, 12-point
// text, its main form, its lock.
StickyController* makeFeatureSticker(NoteHost* host, StickerFeatureKind kind, const ScreenRect& frame);
// The first fetch of a sticker that has just been shown.
void featureOpened(StickyController* note);
