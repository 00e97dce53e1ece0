#include "notes/note_look.h"
#include "notes/note_title.h"

#include <gtest/gtest.h>

TEST(NoteLook, FontClampAndHeaderHeight) {
    struct Case {
        double font, clamped, header;
    } cases[] = {{8, 9, 22},   {9, 9, 22},   {10, 10, 22}, {10.5, 10.5, 23}, {12, 12, 24},
                 {14, 14, 26}, {18, 18, 30}, {48, 48, 60}, {48.5, 48, 60}};
    for (const auto& c : cases) {
        EXPECT_EQ(clampFontSize(c.font), c.clamped) << c.font;
        EXPECT_EQ(headerHeightFor(clampFontSize(c.font)), c.header) << c.font;
    }
}

TEST(NoteLook, ReadableTextColour) {
    EXPECT_EQ(readableText({1, 1, 1, 1}).r, 0.12);
    EXPECT_EQ(readableText({0, 0, 0, 1}).r, 0.97);
    // luma exactly 0.55 is "not above" and gets light text
    EXPECT_EQ(readableText({0.55, 0.55, 0.55, 1}).r, 0.97);
    EXPECT_EQ(readableText({0.56, 0.56, 0.56, 1}).r, 0.12);
    EXPECT_EQ(readableText({1, 0.96, 0.62, 1}).a, 1.0);
}

TEST(NoteLook, WorkedHeaderLayoutAtFontTwelve) {
    const double W = 240, H = 220;
    const HeaderLayout l = layoutHeaderRects(W, H, 12);
    EXPECT_EQ(l.headerHeight, 24);
    EXPECT_EQ(l.header, (ScreenRect{0, H - 24, W, 24}));
    EXPECT_EQ(l.body, (ScreenRect{0, 0, W, H - 24}));
    EXPECT_EQ(l.closeButton, (ScreenRect{5, 4, 16, 16}));
    EXPECT_EQ(l.colorButton.x, W - 21);
    EXPECT_EQ(l.linkButton.x, W - 42);
    EXPECT_EQ(l.veskButton.x, W - 63);
    EXPECT_EQ(l.attachButton.x, W - 84);
    EXPECT_EQ(l.scopeButton.x, W - 105);
    EXPECT_EQ(l.title, (ScreenRect{25, 4, W - 134, 16}));
    EXPECT_EQ(l.placeholder, (ScreenRect{6, 6, W - 12, H - 24 - 12}));
    EXPECT_DOUBLE_EQ(l.titleFontSize, 11.4);
    EXPECT_EQ(l.symbolSize, 11);
    EXPECT_EQ(l.closeFontSize, 13);
}

TEST(NoteTitle, FirstLineRule) {
    struct Case {
        const char* text;
        const char* title;
    } cases[] = {
        {"  Shopping list  \nmilk", "Shopping list"},
        {"\nsecond", ""},
        {"", ""},
        {"\t탭과\u00a0공백\u3000\n둘째", "탭과\u00a0공백"},
        {"a\r\nb\nc", "a\r\nb"}, // a CR LF pair does not split
        {"lone\r", "lone\r"},    // a carriage return is not trimmed
        {"제목A\n본문 줄2", "제목A"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(firstLine(QString::fromUtf8(c.text)), QString::fromUtf8(c.title)) << c.text;
}
