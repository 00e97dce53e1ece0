#include "app/app_delegate.h"
#include "core/palette.h"
#include "notes/note_views.h"
#include "notes/sticky_controller.h"

#include <QGuiApplication>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

// The note file save and the push check read every note's record. Under a real window manager that
// read asks the X server nothing, however often it comes, and still follows a desktop the user or the
// window manager gave the window.
TEST(X11Notes, RecordsAskTheWindowSystemNothingAndFollowDesktopChanges) {
    if (QGuiApplication::platformName() != QLatin1String("xcb") ||
        !qEnvironmentVariableIsSet("ZR_X11_MONITORS"))
        GTEST_SKIP() << "runs under Xvfb and openbox: ctest -R x11_notes_window_manager";
    AppDelegate app;
    for (int i = 0; i < 20; ++i) {
        NoteInit init;
        init.id = QStringLiteral("N%1").arg(i);
        init.fields.color = PALETTE[0].color;
        init.frame = {double(40 + 30 * i), 300, 240, 200};
        init.text = QStringLiteral("메모 %1").arg(i);
        init.app = &app;
        auto* c = new StickyController(init);
        app.notes.append(c);
        c->window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(c->window));
    }
    StickyController* moved = app.notes.first();
    ASSERT_TRUE(QTest::qWaitFor([&] { return moved->data().spaceID == 1; }, 5000));
    for (StickyController* c : app.notes)
        c->data();

    xcb_connection_t* conn = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    const unsigned before = xcb_no_operation(conn).sequence;
    for (int round = 0; round < 10; ++round)
        for (StickyController* c : app.notes)
            EXPECT_EQ(c->data().spaceID, 1);
    EXPECT_EQ(xcb_no_operation(conn).sequence - before, 1u) << "requests sent while reading records";

    ASSERT_EQ(QProcess::execute("wmctrl", {"-i", "-r", QString::number(moved->window->winId()), "-t", "2"}), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return moved->data().spaceID == 3; }, 5000));
    EXPECT_EQ(moved->data().spaceOrderIndex, 2);
    EXPECT_EQ(app.notes.last()->data().spaceID, 1);
    qDeleteAll(app.notes);
    app.notes.clear();
}
