#include "app/app_delegate.h"
#include "core/palette.h"
#include "notes/note_views.h"
#include "notes/screens.h"
#include "notes/sticky_controller.h"

#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

namespace {

bool xrandr(const QStringList& args) {
    return QProcess::execute(QStringLiteral("xrandr"), args) == 0;
}

bool waitForScreens(qsizetype n) {
    return QTest::qWaitFor([n] { return QGuiApplication::screens().size() == n; }, 5000);
}

} // namespace

// Under a real window manager (openbox, ctest x11_monitor_removed) with two RandR monitors: removing
// the one a note lives on makes the window manager move the window by itself, often before the
// application hears of the change. That move is not the user's: the note keeps its home and its
// time stamp, and returns to its place when the display does.
TEST(X11Placement, WindowManagerMovesForARemovedDisplayKeepTheHome) {
    if (QGuiApplication::platformName() != QLatin1String("xcb") ||
        !qEnvironmentVariableIsSet("ZR_X11_MONITORS"))
        GTEST_SKIP() << "needs an X session whose RandR monitors the test may change";
    const QString mode = QStringLiteral("800/211x1000/264+%1+0");
    ASSERT_TRUE(xrandr({"--setmonitor", "LEFT", mode.arg(0), "screen"}));
    ASSERT_TRUE(xrandr({"--setmonitor", "RIGHT", mode.arg(800), "none"}));
    ASSERT_TRUE(waitForScreens(2));

    AppDelegate app;
    QObject::connect(&screenProvider(), &ScreenProvider::screensChanged, &app, &AppDelegate::screensChanged);
    NoteInit init;
    init.id = "R";
    init.color = PALETTE[0].color;
    init.frame = {1100, 400, 240, 200};
    init.app = &app;
    auto* c = new StickyController(init);
    app.notes = {c};
    c->window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(c->window));
    QTest::qWait(300); // the window manager's own placement at map time
    const ScreenRect home = c->frame();
    ASSERT_EQ(c->homeDisplayUUID.toStdString(), "idRIGHT");
    const double homeOffsetX = c->homeOffsetX;
    c->updatedAt = 1000;

    ASSERT_TRUE(xrandr({"--delmonitor", "RIGHT"}));
    ASSERT_TRUE(waitForScreens(1));
    QTest::qWait(500);
    EXPECT_LT(c->frame().maxX(), 800.5) << "the note is on the remaining display";
    EXPECT_TRUE(c->isFallbackPlacement);
    EXPECT_EQ(c->homeDisplayUUID.toStdString(), "idRIGHT");
    EXPECT_EQ(c->homeOffsetX, homeOffsetX);
    EXPECT_EQ(c->updatedAt, 1000);

    ASSERT_TRUE(xrandr({"--setmonitor", "RIGHT", mode.arg(800), "none"}));
    ASSERT_TRUE(waitForScreens(2));
    QTest::qWait(500);
    EXPECT_EQ(c->frame(), home);
    EXPECT_FALSE(c->isFallbackPlacement);
    EXPECT_EQ(c->homeDisplayUUID.toStdString(), "idRIGHT");
    EXPECT_EQ(c->updatedAt, 1000);
    xrandr({"--delmonitor", "RIGHT"});
    xrandr({"--delmonitor", "LEFT"});
}
