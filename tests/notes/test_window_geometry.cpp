/*
 * Checks note geometry at two levels: free functions that map rectangles to rectangles, then
 * StickyController actions whose frame, rolled-up state and home position are read back.
 * Coordinates have their origin at the bottom left with y growing upwards, so keeping a note's top
 * edge while its height changes means moving its y. The controller tests declare a FakeScreens
 * before the controller, so the display layout exists when the controller is built and outlives
 * it. Steps within a test build on each other: later expectations start from the frame the earlier
 * actions left.
 */
#include "core/palette.h"
#include "notes/note_views.h"
#include "notes/placement.h"
#include "notes/sticky_controller.h"
#include "notes/window_geometry.h"
#include "support/fake_screens.h"

#include <QMouseEvent>
#include <QTest>
#include <gtest/gtest.h>

namespace {
constexpr ScreenSize kMin{150, 120};
const ScreenRect kV{0, 0, 1000, 800};
} // namespace

// The top edge is y plus height: growing {100, 100, 200, 200} by 30 keeps the top at 300, so y
// drops to 70. The limits of V apply first and the minimum size last, which is why a note at x 900
// ends 150 wide and reaches 1050, past V's edge at 1000. When the minimum height does not fit
// above the bottom edge, the top gives way: it goes from 50 to 120.
TEST(WindowGeometry, ResizedFrameKeepsTheTopAndLeftEdgesAndTheMinimumSize) {
    struct Case {
        const char* what;
        ScreenRect current;
        double dw, dh;
        std::optional<ScreenRect> visible;
        ScreenRect expected;
    } cases[] = {
        {"grows downwards", {100, 100, 200, 200}, 50, 30, std::nullopt, {100, 70, 250, 230}},
        {"shrinks to the minimum", {100, 100, 200, 200}, -500, -500, std::nullopt, {100, 180, 150, 120}},
        {"right edge held, then the minimum wins", {900, 100, 200, 200}, 0, 0, kV, {900, 100, 150, 200}},
        {"widening stops at the right edge", {700, 100, 200, 200}, 500, 0, kV, {700, 100, 300, 200}},
        {"growing downwards stops at the bottom edge", {100, 50, 200, 200}, 0, 300, kV, {100, 0, 200, 250}},
        {"the minimum height wins over the bottom edge", {100, -50, 200, 100}, 0, 0, kV, {100, 0, 200, 120}},
        {"the left and top edges of V are not enforced",
         {-50, 700, 200, 200},
         10,
         10,
         kV,
         {-50, 690, 210, 210}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(resizedFrame(c.current, c.dw, c.dh, kMin, c.visible), c.expected) << c.what;
}

TEST(WindowGeometry, RepeatedResizesNeverLeaveTheVisibleFrame) {
    const ScreenRect V{0, 0, 1440, 900};
    // Starts 50 past the right edge (1250 + 240 = 1490), so the first resize has to pull the width
    // in as well as stop further growth.
    ScreenRect wide{1250, 100, 240, 200};
    ScreenRect tall{100, 10, 240, 200};
    for (int i = 0; i < 50; ++i) {
        wide = resizedFrame(wide, WindowStep::normal, 0, kMin, V);
        tall = resizedFrame(tall, 0, WindowStep::normal, kMin, V);
    }
    EXPECT_LE(wide.maxX(), 1440);
    EXPECT_GE(tall.minY(), 0);
    // The top stays at 10 + 200 = 210 through all 50 steps; a clamp that moved the frame instead
    // of limiting its height would push it up.
    EXPECT_EQ(tall.maxY(), 210);
}

TEST(WindowGeometry, ClampedOriginAndSnapRects) {
    const ScreenRect V{0, 0, 500, 500};
    struct Case {
        ScreenPoint origin;
        ScreenSize size;
        double dx, dy;
        ScreenPoint expected;
    } cases[] = {
        {{10, 10}, {100, 100}, -50, -50, {0, 0}},
        {{10, 10}, {100, 100}, 1000, 1000, {400, 400}},
        {{10, 10}, {100, 100}, 40, 0, {50, 10}},
        {{10, 10}, {600, 700}, 30, 30, {0, 0}}, // larger than V: left and bottom edges on V's
    };
    for (const Case& c : cases)
        EXPECT_EQ(clampedOrigin(c.origin, c.size, c.dx, c.dy, V), c.expected) << c.dx << "," << c.dy;

    // An odd width shows the rounding: both halves are 500 wide and the right one is aligned to
    // the right edge, 1001 - 500 = 501, leaving a one-unit gap between them.
    const ScreenRect odd{0, 25, 1001, 800};
    EXPECT_EQ(snapRect(SnapKind::leftHalf, odd), (ScreenRect{0, 25, 500, 800}));
    EXPECT_EQ(snapRect(SnapKind::rightHalf, odd), (ScreenRect{501, 25, 500, 800}));
    EXPECT_EQ(snapRect(SnapKind::maximize, odd), odd);
}

TEST(WindowGeometry, RollupHeightsAndPaletteIndices) {
    // A stored height wins; without one the fallback is 220 or the second argument, which is
    // returned as given even below the 120 used as minimum above.
    EXPECT_EQ(rollupExpandHeight(std::nullopt), 220);
    EXPECT_EQ(rollupExpandHeight(300.0), 300);
    EXPECT_EQ(rollupExpandHeight(std::nullopt, 90), 90);
    EXPECT_EQ(rollupCollapseHeight(26), 26);
    // Valid indices run from 0 to count - 1, so 16 itself is already out.
    for (long long i : {-1LL, 16LL, 999LL})
        EXPECT_FALSE(isValidPaletteIndex(i, 16)) << i;
    for (long long i : {0LL, 8LL, 15LL})
        EXPECT_TRUE(isValidPaletteIndex(i, 16)) << i;
}

TEST(Placement, LookupsPlacementAndRehoming) {
    // The visible frame is 30 lower than the full one, which lets the expectations below tell the
    // two apart.
    const ScreenInfo left{"L", {0, 0, 1000, 800}, {0, 0, 1000, 770}};
    const ScreenInfo right{"R", {1000, 0, 800, 600}, {1000, 0, 800, 600}};
    const QList<ScreenInfo> both{left, right};

    // A point on the shared edge belongs to the display on the right; keys match exactly.
    EXPECT_EQ(screenAt(both, {1000, 100})->key, "R");
    EXPECT_EQ(screenAt(both, {999.5, 100})->key, "L");
    // The top edge is exclusive like the right one: y 800 is just outside a display that is 800
    // high.
    EXPECT_FALSE(screenAt(both, {500, 800}));
    EXPECT_FALSE(screenWithKey(both, "r"));

    // Partly past the right edge: right edge on the visible frame's; wider than it: left edge on its.
    EXPECT_EQ(placedFrame(right, 700, 100, {240, 200}), (ScreenRect{1560, 100, 240, 200}));
    // Offsets count from the display's own origin: 1000 + 100 = 1100, then back to 1000 because
    // 900 does not fit into 800.
    EXPECT_EQ(placedFrame(right, 100, 100, {900, 200}), (ScreenRect{1000, 100, 900, 200}));
    // The top is held to the visible 770, not the full 800: 770 - 200 = 570.
    EXPECT_EQ(placedFrame(left, 10, 700, {240, 200}), (ScreenRect{10, 570, 240, 200}));

    // Off every display: to the main display, marked; back home once the home display is there.
    const Rehoming off = rehomeAfterScreenChange({left}, left, {1500, 300, 240, 200}, false, "R", 500, 300);
    EXPECT_EQ(off.frame, (ScreenRect{760, 300, 240, 200}));
    EXPECT_TRUE(off.isFallbackPlacement);
    // The note is already on a display and its home is still absent, so no frame is returned, but
    // the mark must survive for the later return.
    const Rehoming missing = rehomeAfterScreenChange({left}, left, *off.frame, true, "R", 500, 300);
    EXPECT_FALSE(missing.frame);
    EXPECT_TRUE(missing.isFallbackPlacement);
    // The home position is rebuilt from the display's origin and the stored offset: 1000 + 500 =
    // 1500.
    const Rehoming home = rehomeAfterScreenChange(both, left, *off.frame, true, "R", 500, 300);
    EXPECT_EQ(home.frame, (ScreenRect{1500, 300, 240, 200}));
    EXPECT_FALSE(home.isFallbackPlacement);
    // Without the fallback mark a note stays where it is, even though its home display R is
    // present.
    const Rehoming settled = rehomeAfterScreenChange(both, left, {100, 100, 240, 200}, false, "R", 500, 300);
    EXPECT_FALSE(settled.frame);
    EXPECT_FALSE(settled.isFallbackPlacement);
    // No display at all: nothing moves.
    EXPECT_FALSE(rehomeAfterScreenChange({}, std::nullopt, {0, 0, 240, 200}, false, "L", 0, 0).frame);
}

namespace {
const ScreenInfo kScreen{"MAIN", {0, 0, 1440, 900}, {0, 0, 1440, 875}};

NoteInit sizedNote(ScreenRect frame) {
    NoteInit init;
    init.id = QStringLiteral("TSize");
    init.fields.color = PALETTE[0].color;
    init.frame = frame;
    init.fields.fontSize = 12;
    return init;
}
} // namespace

TEST(NoteGeometry, RollUpRoundTripAndResizingARolledUpNote) {
    FakeScreens screens({kScreen});
    StickyController c(sizedNote({100, 100, 240, 300}));
    const double hh = c.headerHeight();

    c.toggleCollapse();
    EXPECT_TRUE(c.fields.collapsed);
    EXPECT_EQ(c.frame(), (ScreenRect{100, 400 - hh, 240, hh}));
    EXPECT_EQ(c.fields.expandedHeight, 300);
    EXPECT_FALSE(c.window->resizable);
    // A second collapse that stored the current height would replace 300 with the header's height
    // and lose the size to reopen at.
    c.collapse(); // already rolled up: nothing
    EXPECT_EQ(c.fields.expandedHeight, 300);

    // A purely horizontal resize keeps it rolled up; a vertical one unrolls it first.
    c.resizeBy(40, 0);
    EXPECT_TRUE(c.fields.collapsed);
    EXPECT_EQ(c.frame().width, 280);
    // Unrolling first restores height 300 at y 100; the 30 is then added below, giving y 70 and
    // height 330.
    c.resizeBy(0, 30);
    EXPECT_FALSE(c.fields.collapsed);
    EXPECT_EQ(c.frame(), (ScreenRect{100, 70, 280, 330}));
    EXPECT_EQ(c.fields.expandedHeight, 330);

    c.toggleCollapse();
    c.toggleCollapse();
    EXPECT_EQ(c.frame(), (ScreenRect{100, 70, 280, 330}));
    EXPECT_TRUE(c.window->resizable);
    // Repeated shrinking past the minimum must not let the top edge drift from 400.
    for (int i = 0; i < 50; ++i)
        c.resizeBy(-1000, -1000);
    EXPECT_EQ(c.frame().size(), (ScreenSize{150, 120}));
    EXPECT_EQ(c.frame().maxY(), 400);

    // Rolled up in a record without a height: opens at 220.
    NoteInit init = sizedNote({100, 500, 240, 26});
    init.fields.collapsed = true;
    StickyController stored(init);
    stored.expand();
    // The top edge is 500 + 26 = 526, so opening at 220 puts y at 306.
    EXPECT_EQ(stored.frame(), (ScreenRect{100, 306, 240, 220}));
}

TEST(NoteGeometry, HeaderDoubleClickRollsUpAndDown) {
    FakeScreens screens({kScreen});
    StickyController c(sizedNote({100, 100, 240, 300}));
    c.window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(c.window));
    QTest::mouseDClick(c.header, Qt::LeftButton, {}, QPoint(60, 5));
    EXPECT_TRUE(c.fields.collapsed);
    QTest::mouseDClick(c.header, Qt::LeftButton, {}, QPoint(60, 5));
    EXPECT_FALSE(c.fields.collapsed);
    EXPECT_EQ(c.frame(), (ScreenRect{100, 100, 240, 300}));
}

// Consecutive snaps share one saved frame, taken before the first of them, so restoring skips the
// intermediate snaps. Restoring also brings back the expanded height and the home offset, and a
// second restore leaves the note in place.
TEST(NoteGeometry, SnapRunsRestoreToTheFrameBeforeTheFirstSnap) {
    FakeScreens screens({kScreen, {"SIDE", {1440, 0, 1000, 800}, {1440, 0, 1000, 780}}});
    StickyController c(sizedNote({1500, 100, 240, 200}));
    c.collapse();
    const ScreenRect before{1500, 100, 240, 200}; // a rolled-up note is unrolled before the first snap
    c.applySnap(SnapKind::leftHalf);
    EXPECT_FALSE(c.fields.collapsed);
    EXPECT_EQ(c.frame(), (ScreenRect{1440, 0, 500, 780})); // the window's own display
    c.applySnap(SnapKind::rightHalf);
    EXPECT_EQ(c.frame(), (ScreenRect{1940, 0, 500, 780}));
    EXPECT_EQ(c.homeDisplayUUID, "SIDE");
    EXPECT_EQ(c.homeOffsetX, 500) << "a snap is where the user put the note";
    c.applySnap(SnapKind::maximize);
    EXPECT_EQ(c.fields.expandedHeight, 780);
    c.restoreSnapFrame();
    EXPECT_EQ(c.frame(), before);
    EXPECT_EQ(c.fields.expandedHeight, before.height);
    // Offsets are relative to the display: 1500 - 1440 = 60.
    EXPECT_EQ(c.homeOffsetX, 60);
    c.restoreSnapFrame();
    EXPECT_EQ(c.frame(), before);
}

TEST(NoteGeometry, KeyboardMovesStayOnTheDisplayAndBecomeTheHome) {
    FakeScreens screens({kScreen});
    StickyController c(sizedNote({100, 100, 240, 200}));
    // Preset to values the move has to change, so the checks below prove that a keyboard move
    // clears the mark and stamps the note.
    c.isFallbackPlacement = true;
    c.updatedAt = 0;
    c.moveBy(-5000, WindowStep::fine);
    EXPECT_EQ(c.frame(), (ScreenRect{0, 110, 240, 200}));
    EXPECT_EQ(c.homeOffsetX, 0);
    EXPECT_EQ(c.homeOffsetY, 110);
    EXPECT_FALSE(c.isFallbackPlacement);
    EXPECT_GT(c.updatedAt, 0);
    // Clamped to the visible frame: 1440 - 240 = 1200 and 875 - 200 = 675.
    c.moveBy(5000, 5000);
    EXPECT_EQ(c.frame().origin(), (ScreenPoint{1200, 675}));
}
