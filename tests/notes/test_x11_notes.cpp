#include "app/app_delegate.h"
#include "core/palette.h"
#include "notes/note_views.h"
#include "notes/screens.h"
#include "notes/sticky_controller.h"
#include "support/root_screen.h"

#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <cmath>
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
TEST(X11Notes, WindowManagerMovesForARemovedDisplayKeepTheHome) {
    if (QGuiApplication::platformName() != QLatin1String("xcb") ||
        !qEnvironmentVariableIsSet("ZR_X11_MONITORS"))
        GTEST_SKIP() << "runs under Xvfb, on monitors it may change: ctest -R x11_notes_window_manager";
    const QString mode = QStringLiteral("800/211x1000/264+%1+0");
    ASSERT_TRUE(xrandr({"--setmonitor", "LEFT", mode.arg(0), "screen"}));
    ASSERT_TRUE(xrandr({"--setmonitor", "RIGHT", mode.arg(800), "none"}));
    ASSERT_TRUE(waitForScreens(2));

    AppDelegate app;
    QObject::connect(&screenProvider(), &ScreenProvider::screensChanged, &app, &AppDelegate::screensChanged);
    NoteInit init;
    init.id = "R";
    init.fields.color = PALETTE[0].color;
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

// Closing a note from the window manager (Alt+F4, the task bar) is the header's ×: an empty note
// goes; a note with text stays until the user confirms, and cancelling keeps it on screen.
TEST(X11Notes, WindowManagerCloseActsAsTheCloseButton) {
    if (QGuiApplication::platformName() != QLatin1String("xcb") ||
        !qEnvironmentVariableIsSet("ZR_X11_MONITORS"))
        GTEST_SKIP() << "runs under Xvfb and openbox: ctest -R x11_notes_window_manager";
    AppDelegate app;
    auto make = [&](const char* id, const QString& text, ScreenRect frame) {
        NoteInit init;
        init.id = QString::fromLatin1(id);
        init.fields.color = PALETTE[0].color;
        init.frame = frame;
        init.text = text;
        init.app = &app;
        auto* c = new StickyController(init);
        app.notes.append(c);
        c->window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(c->window));
        return QPointer<StickyController>(c);
    };
    const QPointer<StickyController> empty = make("E", {}, {100, 400, 240, 200});
    const QPointer<StickyController> written = make("W", QStringLiteral("장보기"), {500, 400, 240, 200});
    ASSERT_TRUE(empty && written);
    QTest::qWait(200);
    const auto closeFromWindowManager = [](StickyController* c) {
        return QProcess::execute(QStringLiteral("wmctrl"),
                                 {"-i", "-c", QStringLiteral("0x%1").arg(c->window->winId(), 0, 16)}) == 0;
    };

    ASSERT_TRUE(closeFromWindowManager(empty));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !app.notes.contains(empty.data()); }, 3000));

    // A confirmation that comes as a modal dialog is answered "cancel" (it runs its own event loop).
    int asked = 0;
    QTimer canceller;
    QObject::connect(&canceller, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            ++asked;
            box->reject();
        }
    });
    canceller.start(50);
    ASSERT_TRUE(closeFromWindowManager(written));
    QTest::qWait(700);
    canceller.stop();
    ASSERT_TRUE(written);
    EXPECT_TRUE(app.notes.contains(written.data()));
    EXPECT_TRUE(written->window->isVisible());
    EXPECT_EQ(written->textView->text(), QStringLiteral("장보기"));
    EXPECT_LE(asked, 1);
}

// Under a real window system, a note whose first line is long leaves another note's link menu, opened
// by a real click on its link button, inside the screen, the title cut with "…" and its text ending
// inside the menu as the X server shows it.
TEST(X11Notes, ALongTitleKeepsTheLinkMenuOnTheScreen) {
    if (QGuiApplication::platformName() != QLatin1String("xcb") ||
        !qEnvironmentVariableIsSet("ZR_X11_MONITORS"))
        GTEST_SKIP() << "runs under Xvfb and openbox: ctest -R x11_notes_window_manager";
    AppDelegate app;
    const auto make = [&](const char* id, const QString& text, ScreenRect frame) {
        NoteInit init;
        init.id = QString::fromLatin1(id);
        init.fields.color = PALETTE[0].color;
        init.frame = frame;
        init.text = text;
        init.app = &app;
        auto* c = new StickyController(init);
        app.notes.append(c);
        c->window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(c->window));
        return c;
    };
    StickyController* a = make("A", QStringLiteral("짧은 메모"), {100, 400, 240, 200});
    make("B", QString::fromUtf8("Tom & Jerry 😀 가나다 ").repeated(40), {500, 400, 240, 200});
    const QPoint at = a->linkButton->mapToGlobal(a->linkButton->rect().center());
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), {"mousemove", QString::number(at.x()),
                                                            QString::number(at.y()), "click", "1"}),
              0);
    QMenu* menu = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())); }, 5000));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    QAction* item = nullptr;
    for (QAction* action : menu->actions())
        if (action->data() == "B") item = action;
    ASSERT_TRUE(item);
    EXPECT_TRUE(item->text().endsWith(u'…')) << item->text().toStdString();
    EXPECT_TRUE(item->text().startsWith("Tom && Jerry 😀 가나다 Tom && Jerry")) << item->text().toStdString();
    const QRect screen = menu->screen()->geometry();
    EXPECT_LE(menu->width(), screen.width() / 2);
    ASSERT_TRUE(screen.contains(menu->frameGeometry())) << "the menu is on the screen";

    QTest::qWait(300); // drawn by the X server
    const QImage shown = grabRootScreen();
    ASSERT_FALSE(shown.isNull());
    // The item's text ends inside the item, short of the menu's border.
    const QRect row =
        menu->actionGeometry(item).translated(menu->mapToGlobal(QPoint(0, 0))).adjusted(0, 2, -2, -2);
    const QRgb ground = shown.pixel(row.right(), row.center().y());
    int rightmost = -1;
    for (int x = row.left(); x <= row.right(); ++x)
        for (int y = row.top(); y <= row.bottom(); ++y)
            if (shown.pixel(x, y) != ground) rightmost = x;
    EXPECT_GT(rightmost, row.center().x()) << "the title fills the item";
    EXPECT_LT(rightmost, row.right() - 2) << "the text runs to the edge of the menu";
    menu->close();
}

namespace {

bool xdotool(const QStringList& args) {
    return QProcess::execute(QStringLiteral("xdotool"), args) == 0;
}

// Two RandR monitors side by side and one note on the right one, as the user left it.
class X11Drags : public testing::Test {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != QLatin1String("xcb") ||
            !qEnvironmentVariableIsSet("ZR_X11_MONITORS"))
            GTEST_SKIP() << "runs under Xvfb, on monitors it may change: ctest -R x11_notes_window_manager";
        ASSERT_TRUE(xrandr({"--setmonitor", "LEFT", mode.arg(0), "screen"}));
        ASSERT_TRUE(xrandr({"--setmonitor", "RIGHT", mode.arg(800), "none"}));
        ASSERT_TRUE(waitForScreens(2));
        QObject::connect(&screenProvider(), &ScreenProvider::screensChanged, &app,
                         &AppDelegate::screensChanged);
        NoteInit init;
        init.id = "D";
        init.fields.color = PALETTE[0].color;
        init.frame = {1100, 400, 240, 200};
        init.app = &app;
        c = new StickyController(init);
        app.notes = {c};
        c->window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(c->window));
        QTest::qWait(300); // the window manager's own placement at map time
        ASSERT_EQ(c->homeDisplayUUID.toStdString(), "idRIGHT");
        c->updatedAt = 1000;
    }
    void TearDown() override {
        xdotool({"mouseup", "1"});
        xrandr({"--delmonitor", "RIGHT"});
        xrandr({"--delmonitor", "LEFT"});
    }
    // A point on the header's title, in root coordinates.
    QPoint header() const { return c->window->mapToGlobal(QPoint(70, 10)); }
    bool pointerTo(QPoint p) {
        const bool ok = xdotool({"mousemove", QString::number(p.x()), QString::number(p.y())});
        QTest::qWait(60);
        return ok;
    }
    // The pointer moved by `by` in a few steps, the button held.
    bool dragBy(QPoint by) {
        const QPoint from = QCursor::pos();
        for (int i = 1; i <= 5; ++i)
            if (!pointerTo(from + by * i / 5)) return false;
        return true;
    }
    double offsetOnRight() const { return c->frame().minX() - 800; }

    const QString mode = QStringLiteral("800/211x1000/264+%1+0");
    AppDelegate app;
    StickyController* c = nullptr;
};

} // namespace

// However long the button rests, the drag is the user's: held before moving, or paused half-way.
TEST_F(X11Drags, SlowDragsUnderTheWindowManagerMakeANewHome) {
    struct Case {
        const char* name;
        int restBeforeMs, restHalfWayMs;
    } cases[] = {{"held 6 s before moving", 6000, 0}, {"paused 6 s half-way", 0, 6000}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        c->updatedAt = 1000;
        const double before = c->homeOffsetX;
        ASSERT_TRUE(pointerTo(header()));
        ASSERT_TRUE(xdotool({"mousedown", "1"}));
        QTest::qWait(k.restBeforeMs + 100);
        ASSERT_TRUE(dragBy({-60, 30}));
        QTest::qWait(k.restHalfWayMs);
        ASSERT_TRUE(dragBy({-60, 30}));
        QTest::qWait(200);
        ASSERT_TRUE(xdotool({"mouseup", "1"}));
        QTest::qWait(800);
        ASSERT_LT(std::abs(offsetOnRight() - (before - 120)), 30) << "the window manager moved the note";
        EXPECT_EQ(c->homeDisplayUUID.toStdString(), "idRIGHT");
        EXPECT_EQ(c->homeOffsetX, offsetOnRight()) << "the new place is the note's home";
        EXPECT_GT(c->updatedAt, 1000);
    }
}

// A display removed a second after the user's drag ended: the window manager's move is not the user's.
TEST_F(X11Drags, AWindowManagerMoveSoonAfterADragKeepsTheHome) {
    ASSERT_TRUE(pointerTo(header()));
    ASSERT_TRUE(xdotool({"mousedown", "1"}));
    ASSERT_TRUE(dragBy({-50, 0}));
    ASSERT_TRUE(xdotool({"mouseup", "1"}));
    QTest::qWait(1000);
    const ScreenRect dragged = c->frame();
    ASSERT_EQ(c->homeOffsetX, offsetOnRight());
    const double homeX = c->homeOffsetX, homeY = c->homeOffsetY;

    ASSERT_TRUE(xrandr({"--delmonitor", "RIGHT"}));
    ASSERT_TRUE(waitForScreens(1));
    QTest::qWait(500);
    EXPECT_LT(c->frame().maxX(), 800.5) << "the note is on the remaining display";
    EXPECT_EQ(c->homeDisplayUUID.toStdString(), "idRIGHT");
    EXPECT_EQ(c->homeOffsetX, homeX);
    EXPECT_EQ(c->homeOffsetY, homeY);

    ASSERT_TRUE(xrandr({"--setmonitor", "RIGHT", mode.arg(800), "none"}));
    ASSERT_TRUE(waitForScreens(2));
    QTest::qWait(500);
    EXPECT_EQ(c->frame(), dragged) << "back where the user put it";
}

// The button held on the header without moving while the display goes: a press alone is no drag,
// so the window manager's move keeps the note's home, and the note comes back with the display.
TEST_F(X11Drags, AButtonHeldStillWhileADisplayGoesKeepsTheHome) {
    const ScreenRect before = c->frame();
    const double homeX = c->homeOffsetX, homeY = c->homeOffsetY;
    ASSERT_TRUE(pointerTo(header()));
    ASSERT_TRUE(xdotool({"mousedown", "1"}));
    QTest::qWait(200);
    ASSERT_TRUE(xrandr({"--delmonitor", "RIGHT"}));
    ASSERT_TRUE(waitForScreens(1));
    QTest::qWait(500);
    ASSERT_TRUE(xdotool({"mouseup", "1"}));
    QTest::qWait(800);
    EXPECT_LT(c->frame().maxX(), 800.5) << "the note is on the remaining display";
    EXPECT_EQ(c->homeDisplayUUID.toStdString(), "idRIGHT");
    EXPECT_EQ(c->homeOffsetX, homeX);
    EXPECT_EQ(c->homeOffsetY, homeY);
    EXPECT_EQ(c->updatedAt, 1000);

    ASSERT_TRUE(xrandr({"--setmonitor", "RIGHT", mode.arg(800), "none"}));
    ASSERT_TRUE(waitForScreens(2));
    QTest::qWait(500);
    EXPECT_EQ(c->frame(), before) << "back where the user left it";
}
