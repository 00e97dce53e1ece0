/*
 * Checks how a note's scope, all computers or one set, becomes a badge. The first test compares
 * whole badges from scopeBadgeFor for pairs of note set and host set; the second reads the result
 * off a StickyController's header button.
 */
#include "core/note_set_names.h"
#include "core/palette.h"
#include "notes/note_views.h"
#include "notes/scope_badge.h"
#include "notes/sticky_controller.h"

#include <gtest/gtest.h>

TEST(ScopeBadge, SymbolTintAndTextFollowTheSet) {
    // Names the note's set, not the host's, so it still says 맥북 when the host is 집 or has none.
    const QString hostTip = "이 컴퓨터에서만 보임(세트: 맥북) — 클릭하면 모든 컴퓨터로";
    struct Case {
        const char* name;
        // Without a set the host makes no difference; 맥북 on 맥북 gives the header tint, on 집 or no
        // host set blue.
        std::optional<QString> set, host;
        ScopeBadge expected;
    };
    const Case cases[] = {
        {"shared",
         std::nullopt,
         "맥북",
         {"globe", "모든 컴퓨터", ScopeBadge::Tint::faint,
          "모든 컴퓨터에서 보임 — 클릭하면 이 컴퓨터 전용으로"}},
        {"shared without a host set",
         std::nullopt,
         std::nullopt,
         {"globe", "모든 컴퓨터", ScopeBadge::Tint::faint,
          "모든 컴퓨터에서 보임 — 클릭하면 이 컴퓨터 전용으로"}},
        {"host set", "맥북", "맥북", {"desktopcomputer", "이 컴퓨터", ScopeBadge::Tint::header, hostTip}},
        {"other set", "맥북", "집", {"desktopcomputer", "이 컴퓨터", ScopeBadge::Tint::blue, hostTip}},
        {"no host set",
         "맥북",
         std::nullopt,
         {"desktopcomputer", "이 컴퓨터", ScopeBadge::Tint::blue, hostTip}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(scopeBadgeFor(c.set, c.host), c.expected);
    }
}

TEST(ScopeBadge, TheHeaderDrawsIt) {
    NoteInit init;
    init.id = "B";
    init.fields.color = PALETTE[0].color;
    init.frame = {100, 100, 240, 200};
    init.fields.setName = "어딘가먼세트";
    StickyController note(init);
    EXPECT_FALSE(note.scopeButton->icon().isNull());
    EXPECT_EQ(note.scopeButton->accessibleName(), "이 컴퓨터");
    EXPECT_EQ(note.scopeButton->toolTip(),
              scopeBadgeFor(init.fields.setName, HostSetName::current()).toolTip);

    // The field is written directly, so layoutHeader must run before the button is read again.
    note.fields.setName.reset();
    note.layoutHeader();
    EXPECT_EQ(note.scopeButton->accessibleName(), "모든 컴퓨터");
    // A non-null icon can still be fully transparent, so look for one pixel with alpha above 0.
    const QImage globe = note.scopeButton->icon().pixmap(note.scopeButton->iconSize()).toImage();
    bool painted = false;
    for (int y = 0; y < globe.height() && !painted; ++y)
        for (int x = 0; x < globe.width() && !painted; ++x)
            painted = qAlpha(globe.pixel(x, y)) > 0;
    EXPECT_TRUE(painted);
}
