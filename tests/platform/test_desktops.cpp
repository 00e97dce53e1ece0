#include "notes/space_bridge.h"
#include "platform/desktops_fake.h"
#include "platform/desktops_x11.h"

#include <QGuiApplication>
#include <QProcess>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

TEST(SpaceBridge, DesktopNumbersToSpaces) {
    const QList<qint64> two{10, 20};
    struct Case {
        qint64 n;
        std::optional<QList<qint64>> ordered;
        std::optional<qint64> expected;
    } cases[] = {
        {2, two, 20},
        {1, two, 10},
        {3, two, std::nullopt},
        {0, two, std::nullopt},
        {-1, two, std::nullopt},
        {17, QList<qint64>(20, 5), std::nullopt},
        {16, QList<qint64>(16, 5), 5},
        {1, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(targetSpaceID(c.n, c.ordered), c.expected) << c.n;
}

TEST(SpaceBridge, SpacesAreDesktopsPlusOne) {
    FakeDesktops desktops(4, 2);
    EXPECT_TRUE(CGSSpaceBridge::available());
    EXPECT_EQ(CGSSpaceBridge::currentActiveSpaceID(), 3);
    EXPECT_EQ(CGSSpaceBridge::orderedSpaceIDs(), (QList<qint64>{1, 2, 3, 4}));
    EXPECT_EQ(CGSSpaceBridge::allSpaceIDs(), (QSet<qint64>{1, 2, 3, 4}));

    EXPECT_TRUE(CGSSpaceBridge::moveWindow(77, 4));
    EXPECT_EQ(desktops.windows.value(77), 3u);
    EXPECT_EQ(CGSSpaceBridge::windowSpaceID(77), 4);
    for (auto [window, space] : {std::pair<qint64, qint64>{0, 1}, {-5, 1}, {77, 0}, {77, 0x100000000LL}})
        EXPECT_FALSE(CGSSpaceBridge::moveWindow(window, space)) << window << " " << space;
    EXPECT_EQ(desktops.moves.size(), 1);

    desktops.windows.insert(78, DesktopsBackend::allDesktops);
    EXPECT_EQ(CGSSpaceBridge::windowSpaceID(78), std::nullopt);
    desktops.count = 0;
    EXPECT_EQ(CGSSpaceBridge::orderedSpaceIDs(), std::nullopt);
    EXPECT_EQ(CGSSpaceBridge::allSpaceIDs(), std::nullopt);
}

TEST(SpaceBridge, ForcedOffOrUnsupportedAnswersNothing) {
    FakeDesktops desktops(4, 0);
    desktops.windows.insert(5, 1);
    for (int round = 0; round < 2; ++round) {
        CGSSpaceBridge::forceUnavailable = round == 0;
        desktops.isSupported = round == 0;
        EXPECT_FALSE(CGSSpaceBridge::available());
        EXPECT_EQ(CGSSpaceBridge::currentActiveSpaceID(), std::nullopt);
        EXPECT_EQ(CGSSpaceBridge::orderedSpaceIDs(), std::nullopt);
        EXPECT_EQ(CGSSpaceBridge::allSpaceIDs(), std::nullopt);
        EXPECT_EQ(CGSSpaceBridge::windowSpaceID(5), std::nullopt);
        EXPECT_FALSE(CGSSpaceBridge::moveWindow(1, 999));
    }
    CGSSpaceBridge::forceUnavailable = false;
    EXPECT_TRUE(desktops.moves.isEmpty());
}

namespace {
// Until announcements stop coming (ours and the window manager's may still be on their way).
void waitForQuiet(X11Desktops& x11) {
    for (quint64 seen = x11.changes() + 1; seen != x11.changes();) {
        seen = x11.changes();
        QTest::qWait(300);
    }
}
} // namespace

// The real backend. Off X11 it is unsupported; under an EWMH window manager (the X11 run of this
// binary) it reads and moves real windows.
TEST(X11Desktops, RealDesktops) {
    X11Desktops x11;
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        EXPECT_FALSE(x11.supported());
        EXPECT_EQ(x11.desktopCount(), std::nullopt);
        EXPECT_FALSE(x11.setWindowDesktop(1, 0));
        return;
    }
    ASSERT_TRUE(x11.supported()) << "no EWMH window manager with desktops";
    const auto count = x11.desktopCount();
    ASSERT_TRUE(count);
    ASSERT_GE(*count, 2u);
    const auto current = x11.currentDesktop();
    ASSERT_TRUE(current);
    const quint32 other = (*current + 1) % *count;

    // Written before the window is shown: the window manager maps it there.
    QWidget before;
    before.resize(200, 100);
    const quint64 w1 = before.winId();
    ASSERT_TRUE(x11.setWindowDesktop(w1, other));
    before.show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return x11.windowDesktop(w1) == other; }, 15000));

    // Moved while shown.
    QWidget after;
    after.resize(200, 100);
    after.show();
    const quint64 w2 = after.winId();
    ASSERT_TRUE(QTest::qWaitFor([&] { return x11.windowDesktop(w2) == *current; }, 15000));
    ASSERT_TRUE(x11.setWindowDesktop(w2, other));
    EXPECT_TRUE(QTest::qWaitFor([&] { return x11.windowDesktop(w2) == other; }, 15000));
    EXPECT_EQ(x11.currentDesktop(), current) << "moving a window does not switch the desktop";

    // Asked again and again (every save and sync asks for every note), the answers cost no request
    // to the server until it says something changed: the sequence numbers of two no-ops tell how many
    // requests went out between them.
    xcb_connection_t* conn = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    const unsigned first = xcb_no_operation(conn).sequence;
    for (int i = 0; i < 1000; ++i) {
        EXPECT_EQ(x11.windowDesktop(w2), other);
        EXPECT_EQ(x11.desktopCount(), count);
        EXPECT_EQ(x11.currentDesktop(), current);
    }
    EXPECT_EQ(xcb_no_operation(conn).sequence - first, 1u);
    // Changed by someone else: the window's desktop, the number of desktops, the current desktop.
    // The new desktop was asked for when the change was announced, so reading it sends nothing and
    // waits for no answer (a quit's save reads every note's).
    // Announcements of the earlier moves may still be on their way (ours and the window manager's):
    // let them pass, so the one awaited below is the window manager's answer to this move.
    const auto settle = [&] { waitForQuiet(x11); };
    settle();
    const quint64 changesBefore = x11.changes();
    ASSERT_EQ(QProcess::execute("wmctrl", {"-i", "-r", QString::number(w2), "-t", QString::number(*current)}), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return x11.changes() != changesBefore; }, 15000));
    settle();
    const unsigned beforeRead = xcb_no_operation(conn).sequence;
    EXPECT_EQ(x11.windowDesktop(w2), *current);
    EXPECT_EQ(xcb_no_operation(conn).sequence - beforeRead, 1u);
    ASSERT_EQ(QProcess::execute("wmctrl", {"-n", QString::number(*count + 1)}), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return x11.desktopCount() == *count + 1; }, 15000));
    ASSERT_EQ(QProcess::execute("wmctrl", {"-s", QString::number(other)}), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return x11.currentDesktop() == other; }, 15000));
    ASSERT_EQ(QProcess::execute("wmctrl", {"-s", QString::number(*current)}), 0);
    ASSERT_EQ(QProcess::execute("wmctrl", {"-n", QString::number(*count)}), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return x11.desktopCount() == *count && x11.currentDesktop() == current; },
                                15000));
    ASSERT_TRUE(x11.setWindowDesktop(w2, other));
    EXPECT_TRUE(QTest::qWaitFor([&] { return x11.windowDesktop(w2) == other; }, 15000));

    // Hidden and shown again, with the desktop written before the show.
    after.hide();
    QTest::qWait(100);
    ASSERT_TRUE(x11.setWindowDesktop(w2, other));
    after.show();
    QTest::qWait(200);
    EXPECT_TRUE(QTest::qWaitFor([&] { return x11.windowDesktop(w2) == other; }, 15000));
}

// A note given its desktop before it is shown announces two changes: the program's own write, and
// the window manager's when it maps the window. Both made before the program looked, one question
// answers them; a change made after the question was read still asks again.
TEST(X11Desktops, ChangesMadeBeforeAQuestionShareIt) {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "runs under Xvfb: ctest -R x11_desktops_backend";
    X11Desktops x11;
    ASSERT_TRUE(x11.supported());
    const quint32 other = (x11.currentDesktop().value_or(0) + 1) % x11.desktopCount().value_or(2);
    xcb_connection_t* conn = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    xcb_connection_t* wm = xcb_connect(nullptr, nullptr); // writes as the window manager does
    ASSERT_FALSE(xcb_connection_has_error(wm));
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(wm, xcb_intern_atom(wm, 0, 15, "_NET_WM_DESKTOP"), nullptr);
    ASSERT_TRUE(atom);
    const auto wmWrites = [&](quint64 window, uint32_t desktop) {
        xcb_change_property(wm, XCB_PROP_MODE_REPLACE, xcb_window_t(window), atom->atom, XCB_ATOM_CARDINAL,
                            32, 1, &desktop);
        free(xcb_get_input_focus_reply(wm, xcb_get_input_focus(wm), nullptr)); // the server has done it
    };

    QWidget note;
    const quint64 w = note.winId();
    waitForQuiet(x11);
    const unsigned start = xcb_no_operation(conn).sequence;
    ASSERT_TRUE(x11.setWindowDesktop(w, other));
    xcb_flush(conn);
    wmWrites(w, other);
    waitForQuiet(x11);
    // The property write, the message to the window manager, one question, the closing no-op.
    EXPECT_EQ(xcb_no_operation(conn).sequence - start, 4u);
    EXPECT_EQ(x11.windowDesktop(w), other);

    // Written again once the question went out: asked again, and the answer is the new desktop.
    wmWrites(w, 0);
    waitForQuiet(x11);
    EXPECT_EQ(x11.windowDesktop(w), 0u);
    free(atom);
    xcb_disconnect(wm);
}
