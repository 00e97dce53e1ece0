/*
 * Turns a note into the sticker body that goes out, makes the message ids for sends and replies,
 * and turns a received body into a frame, colour and font size that fit the screen. Nothing is
 * kept between calls: the time, the visible area and the number of open notes all come in as
 * arguments.
 */
#include "social/sticker_rules.h"

#include <algorithm>
#include <cmath>

StickerBody stickerBodyFrom(const NoteData& note, std::optional<qint64> replyTo) {
    StickerBody b;
    b.text = note.text;
    b.r = note.r;
    b.g = note.g;
    b.b = note.b;
    b.a = note.a;
    b.width = note.width;
    b.height = note.height;
    b.fontSize = note.fontSize.value_or(14);
    b.reply_to = replyTo;
    return b;
}

// The time is cut to whole seconds: note "n" at 100.2 or 100.9 gives "n-100", at 101.0 "n-101".
QString sendCid(const QString& noteId, double now) {
    return noteId + QLatin1Char('-') + QString::number(qint64(std::floor(now)));
}

QString replyCid(const QString& noteId, double now) {
    return noteId + QStringLiteral("-reply-") + QString::number(qint64(std::floor(now)));
}

namespace {

double unit(double v) {
    // `std::clamp` would let NaN through, so it becomes 1 here.
    if (std::isnan(v)) return 1;
    return std::clamp(v, 0.0, 1.0);
}

// A width of -5 becomes the fallback 240, and 5000 on a 1280 wide area becomes 1280. The upper
// bound is never below `low`, since `std::clamp` needs ordered bounds; on a tiny area the minimum
// size wins.
double held(double v, double fallback, double low, double high) {
    const double given = std::isfinite(v) && v > 0 ? v : fallback;
    return std::clamp(given, low, std::max(low, high));
}

} // namespace

ReceivedStickerLook receivedStickerLook(const StickerBody& body, std::optional<ScreenRect> visibleArea,
                                        qsizetype openNotes) {
    const ScreenRect area = visibleArea.value_or(screenlessStickerArea);
    const double w = held(body.width, 240, minStickerWidth, area.width);
    const double h = held(body.height, 220, minStickerHeight, area.height);
    ScreenRect frame{area.minX(), area.minY(), w, h};
    if (visibleArea) {
        // With 9 notes open k is 1, so the frame moves 24 right and, as y grows upwards, 24 down.
        const double k = double(openNotes % 8);
        frame.x = area.midX() - w / 2 + 24 * k;
        frame.y = area.midY() - h / 2 - 24 * k;
        // When the note is wider than the area the upper bound falls back to `minX`, so its left
        // edge stays in view.
        frame.x = std::clamp(frame.x, area.minX(), std::max(area.minX(), area.maxX() - w));
        frame.y = std::clamp(frame.y, area.minY(), std::max(area.minY(), area.maxY() - h));
    } else {
        frame.x = 100;
        frame.y = 100;
    }
    const double font = std::isfinite(body.fontSize) && body.fontSize > 0 ? body.fontSize : 14;
    return {frame, {unit(body.r), unit(body.g), unit(body.b), unit(body.a)}, std::clamp(font, 9.0, 48.0)};
}
