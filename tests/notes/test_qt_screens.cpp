#include "app/app_delegate.h"
#include "core/palette.h"
#include "notes/note_views.h"
#include "notes/screens.h"
#include "notes/sticky_controller.h"
#include "support/fake_screens.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSet>
#include <QTest>
#include <gtest/gtest.h>

// Qt's own screens, as the offscreen platform makes them from tests/notes/two_screens.json (the
// ctest entry sets QT_QPA_PLATFORM=offscreen:configfile=...). With one screen there is nothing to see.
TEST(QtScreens, TwoDisplaysInYUpCoordinatesAndNotesOnTheSecond) {
    if (QGuiApplication::screens().size() != 2)
        GTEST_SKIP() << "runs on two offscreen screens: ctest -R qt_screens_two_offscreen";
    QtScreenProvider provider;
    const QList<ScreenInfo> screens = provider.screens();
    ASSERT_EQ(screens.size(), 2);
    EXPECT_EQ(screens[0].key, "idleft");
    EXPECT_EQ(screens[0].frame, (ScreenRect{0, 0, 1200, 800}));
    EXPECT_EQ(screens[1].key, "idright");
    EXPECT_EQ(screens[1].frame, (ScreenRect{1200, 0, 1000, 600}));
    EXPECT_EQ(provider.toQt({1300, 100, 240, 200}), QRect(1300, 500, 240, 200));

    AppDelegate app;
    NoteData d;
    d.id = "R";
    d.displayUUID = "idright";
    d.offsetX = 900; // past the right edge: pulled back
    d.offsetY = 100;
    d.width = 240;
    d.height = 200;
    const ScreenRect placed = app.resolvePlacement(d);
    EXPECT_EQ(placed, (ScreenRect{1960, 100, 240, 200}));

    NoteInit init;
    init.id = "R";
    init.fields.color = PALETTE[0].color;
    init.frame = placed;
    init.app = &app;
    StickyController c(init);
    c.window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(c.window));
    EXPECT_EQ(c.homeDisplayUUID, "idright");
    const NoteData snap = c.data();
    EXPECT_EQ(snap.displayUUID, "idright");
    EXPECT_EQ(snap.offsetX, 760);
    EXPECT_EQ(snap.offsetY, 100);
    c.applySnap(SnapKind::leftHalf);
    EXPECT_EQ(c.frame(), (ScreenRect{1200, 0, 500, 600}));
}

// Two connected displays never share a key: identical monitors without a serial fall back to their
// connectors, while a display whose identity is its own keeps the key derived from it.
TEST(DisplayKeys, EqualIdentitiesUseTheirConnectors) {
    const DisplayIdentity twinA{"DEL", "U2415", "", "DP-1"}, twinB{"DEL", "U2415", "", "DP-2"};
    const DisplayIdentity laptop{"BOE", "0x0747", "", "eDP-1"}, serialA{"DEL", "U2415", "A1", "DP-1"},
        serialB{"DEL", "U2415", "B2", "DP-2"};
    const QString laptopKey = displayKeyFrom("BOE", "0x0747", "", "eDP-1");
    struct Case {
        const char* name;
        QList<DisplayIdentity> displays;
        QStringList keys;
    } cases[] = {
        {"twins and a laptop", {laptop, twinA, twinB}, {laptopKey, "idDP-1", "idDP-2"}},
        {"one of the twins alone", {twinA}, {displayKeyFrom("DEL", "U2415", "", "DP-1")}},
        {"same model, own serials",
         {serialA, serialB},
         {displayKeyFrom("DEL", "U2415", "A1", "DP-1"), displayKeyFrom("DEL", "U2415", "B2", "DP-2")}},
        {"no identity at all", {{"", "", "", "HDMI-1"}, {"", "", "", ""}}, {"idHDMI-1", "main"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList keys = displayKeysFrom(c.displays);
        EXPECT_EQ(keys, c.keys) << keys.join(' ').toStdString();
        EXPECT_EQ(QSet<QString>(keys.begin(), keys.end()).size(), keys.size());
    }
    EXPECT_NE(displayKeyFrom("DEL", "U2415", "", "DP-1"), "idDP-1"); // a UUID, upper case
    EXPECT_EQ(displayKeyFrom("DEL", "U2415", "", "DP-1"),
              displayKeyFrom("DEL", "U2415", "", "DP-1").toUpper());
}
