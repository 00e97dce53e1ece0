#include "app/app_delegate.h"
#include "core/palette.h"
#include "notes/note_views.h"
#include "notes/screens.h"
#include "notes/sticky_controller.h"
#include "support/fake_screens.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

// Qt's own screens, as the offscreen platform makes them from tests/notes/two_screens.json (the
// ctest entry sets QT_QPA_PLATFORM=offscreen:configfile=...). With one screen there is nothing to see.
TEST(QtScreens, TwoDisplaysInYUpCoordinatesAndNotesOnTheSecond) {
    if (QGuiApplication::screens().size() != 2)
        GTEST_SKIP() << "needs the two-screen offscreen configuration";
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
    init.color = PALETTE[0].color;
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
