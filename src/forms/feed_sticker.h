#pragma once

#include "notes/screen_rect.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

class NoteHost;
class StickyController;

// The feed stickers opened after a log-in: brand news, an event with coupons, the crew's posts.

// What one sticker shows, built from the feed's reply.
struct FeedStickerSpec {
    QString kind; // "brand", "event" or "crew"
    QString noteId;
    int paletteIndex = 0;
    QString text;
    QString brandId, brandLink, eventId;
    int slot = 0;
    friend bool operator==(const FeedStickerSpec&, const FeedStickerSpec&) = default;
};

// The stickers of a feed reply, each with its slot: brand (slot 0), then the event and the crew in
// the next free slots. A kind of the right shape takes its slot even when it has no "id" and so opens
// nothing. `newId` gives the crew sticker a fresh id each time.
QList<FeedStickerSpec> feedStickersFrom(const QJsonObject& reply, const std::function<QString()>& newId);

// A row of three under the middle of the visible frame (y-up), slot 1 centred.
ScreenRect feedStickerFrame(const ScreenRect& visibleFrame, int slot);

// Builds the sticker (not shown, not listed).
StickyController* makeFeedSticker(NoteHost* host, const FeedStickerSpec& spec, const ScreenRect& frame,
                                  double now);

// Whether a link from the feed may be opened: http and https only.
bool isOpenableFeedLink(const QString& link);
