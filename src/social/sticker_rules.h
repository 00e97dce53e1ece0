#pragma once

#include "core/exchange_records.h"
#include "core/note_data.h"
#include "core/rgba.h"
#include "notes/screen_rect.h"

#include <QString>
#include <optional>

// The sticker a note goes out as: its text, colour, window size and font size (14 when it has none).
StickerBody stickerBodyFrom(const NoteData& note, std::optional<qint64> replyTo = std::nullopt);

// The client's message id of a send and of a reply: the same within one second, so a retry of the
// same press is recognised by the service.
QString sendCid(const QString& noteId, double now);
QString replyCid(const QString& noteId, double now);

// Where and how a received sticker lands. Its numbers come from someone else: the size is held
// between the smallest note and the visible area, the window inside the area, every colour component
// within 0...1. Notes cascade 24 points right and down per open note, in cycles of eight. Without a
// screen it lands at a fixed origin.
struct ReceivedStickerLook {
    ScreenRect frame;
    Rgba color;
    double fontSize = 14;
};
ReceivedStickerLook receivedStickerLook(const StickerBody& body, std::optional<ScreenRect> visibleArea,
                                        qsizetype openNotes);

inline constexpr double minStickerWidth = 150, minStickerHeight = 120;
// Where a sticker lands when the system reports no screen, and the area its size is held to then.
inline constexpr ScreenRect screenlessStickerArea{0, 0, 1280, 800};
