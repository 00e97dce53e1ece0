/*
 * Checks the pure rules that turn a received sticker body into an on-screen frame, font size and
 * colour, and a local note into an outgoing body and message ids.
 */
#include "social/sticker_rules.h"

#include <gtest/gtest.h>
#include <limits>

TEST(ReceivedStickerLook, Table) {
    const ScreenRect area{0, 0, 1400, 875};
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        double width, height, fontSize;
        qsizetype notes;
        std::optional<ScreenRect> area;
        ScreenRect frame;
        double font;
    } cases[] = {
        {"centred with no notes", 240, 220, 14, 0, area, {580, 327.5, 240, 220}, 14},
        {"nine notes: one step right and down", 240, 220, 14, 9, area, {604, 303.5, 240, 220}, 14},
        {"zero size takes the default", 0, 0, 0, 0, area, {580, 327.5, 240, 220}, 14},
        {"huge body held to the area", 100000, 100000, 100, 0, area, {0, 0, 1400, 875}, 48},
        {"tiny body held to the smallest note", 1, 1, 1, 0, area, {625, 377.5, 150, 120}, 9},
        {"infinite size takes the default", inf, inf, 14, 0, area, {580, 327.5, 240, 220}, 14},
        {"cascade never leaves the area", 1300, 800, 14, 7, area, {100, 0, 1300, 800}, 14},
        {"no screen: a fixed origin", 240, 220, 14, 3, std::nullopt, {100, 100, 240, 220}, 14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StickerBody b;
        b.width = c.width;
        b.height = c.height;
        b.fontSize = c.fontSize;
        const ReceivedStickerLook look = receivedStickerLook(b, c.area, c.notes);
        EXPECT_EQ(look.frame, c.frame);
        EXPECT_EQ(look.fontSize, c.font);
    }
}

TEST(ReceivedStickerLook, ColoursAreHeldWithinUnit) {
    StickerBody b;
    b.r = 7;
    b.g = -3;
    b.b = 0.5;
    // NaN fails ordered comparisons, so a plain clamp could let it through; alpha must come out as
    // 1, fully opaque.
    b.a = std::numeric_limits<double>::quiet_NaN();
    const Rgba c = receivedStickerLook(b, ScreenRect{0, 0, 800, 600}, 0).color;
    EXPECT_EQ(c, (Rgba{1, 0, 0.5, 1}));
}

TEST(StickerBodyOfNote, FontSizeDefaultsAndReplyTo) {
    NoteData d;
    d.text = " 줄\n\n끝 ";
    d.width = 300;
    d.height = 200;
    StickerBody b = stickerBodyFrom(d);
    EXPECT_EQ(b.fontSize, 14);
    // Leading and trailing spaces and the blank line must survive unchanged.
    EXPECT_EQ(b.text, d.text);
    EXPECT_FALSE(b.reply_to);
    EXPECT_EQ(stickerBodyFrom(d, 42).reply_to, 42);
    // The .9 shows that the time's fraction is cut off, not rounded up.
    EXPECT_EQ(sendCid("N1", 1800000000.9), "N1-1800000000");
    EXPECT_EQ(replyCid("N1", 1800000000.2), "N1-reply-1800000000");
}
