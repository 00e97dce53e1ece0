#include "app/app_delegate.h"
#include "app/notices.h"
#include "app/toast.h"
#include "core/palette.h"
#include "notes/note_views.h"
#include "notes/sticky_controller.h"
#include "support/fake_screens.h"

#include <QTest>
#include <gtest/gtest.h>

TEST(NoticeThrottle, PureRule) {
    struct Case {
        bool background, same;
        double elapsed;
        bool shown;
    } cases[] = {
        {false, true, 0, true}, {true, false, 0, true}, {true, true, 59, false}, {true, true, 60, true}};
    for (const auto& c : cases)
        EXPECT_EQ(notifyThrottleDecision(c.background, c.same, c.elapsed), c.shown) << c.elapsed;
}

TEST(NoticeThrottle, StoreShowsABackgroundMessageOnceAMinute) {
    NotifyThrottleStore store;
    const QDateTime t0 = QDateTime::fromSecsSinceEpoch(1'700'000'000);
    EXPECT_TRUE(store.shouldShow("a", true, t0));
    EXPECT_FALSE(store.shouldShow("a", true, t0.addSecs(1)));
    // A suppressed repeat does not push the window forward.
    EXPECT_FALSE(store.shouldShow("a", true, t0.addSecs(30)));
    EXPECT_TRUE(store.shouldShow("a", true, t0.addSecs(61)));
    EXPECT_TRUE(store.shouldShow("b", true, t0.addSecs(61)));
    EXPECT_TRUE(store.shouldShow("u", false, t0));
    EXPECT_TRUE(store.shouldShow("u", false, t0));
    EXPECT_FALSE(store.hasEntry("u"));
    store.reset();
    EXPECT_TRUE(store.shouldShow("a", true, t0.addSecs(62)));
}

TEST(Notices, ToastsStackDownAndReuseTheTopSlot) {
    FakeScreens screens({{"M", {0, 0, 1200, 800}, {0, 0, 1200, 775}}});
    const double maxY = 775;
    showToast("one", 0.3);
    showToast("two", 0.3);
    showToast("three", 0.3);
    auto& list = ToastStore::windows();
    ASSERT_EQ(list.size(), 3);
    for (int i = 0; i < 3; ++i) {
        const ScreenRect f = screens.fromQt(list[i]->geometry());
        EXPECT_EQ(f.minY(), maxY - 60 - 52 * i);
        EXPECT_EQ(f.maxX(), 1200 - 16);
        EXPECT_TRUE(list[i]->testAttribute(Qt::WA_TransparentForMouseEvents));
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return list.isEmpty(); }, 10000));
    showToast("again", 0.1);
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(screens.fromQt(list[0]->geometry()).minY(), maxY - 60);
    EXPECT_TRUE(QTest::qWaitFor([&] { return list.isEmpty(); }, 10000));
}

TEST(Notices, AToastGoesToTheMainDisplayNotTheFirst) {
    // The focused window is on the second display.
    struct FocusOnSecond : FakeScreens {
        using FakeScreens::FakeScreens;
        std::optional<ScreenInfo> mainScreen() const override { return screens().at(1); }
    } screens(
        {{"A", {0, 0, 1200, 800}, {0, 0, 1200, 775}}, {"B", {1200, 0, 1000, 700}, {1200, 0, 1000, 700}}});
    showToast("here", 0.1);
    auto& list = ToastStore::windows();
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(screens.fromQt(list[0]->geometry()), (ScreenRect{2200 - 16 - 360, 700 - 60, 360, 44}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return list.isEmpty(); }, 10000));
}

TEST(Notices, NoteGetsATitleFlashEvenForBackgroundNewsAndIsStillThrottled) {
    FakeScreens screens({{"M", {0, 0, 1200, 800}, {0, 0, 1200, 775}}});
    NotifyThrottleStore::shared().reset();
    NoteInit init;
    init.id = "n";
    init.fields.color = PALETTE[0].color;
    init.frame = {100, 100, 240, 200};
    init.text = "제목";
    StickyController note(init);
    notify("동기화 실패", &note, true);
    QCoreApplication::processEvents();
    EXPECT_EQ(note.titleText(), QStringLiteral("⚠️ 동기화 실패"));
    EXPECT_TRUE(ToastStore::windows().isEmpty());
    note.updateTitle();
    notify("동기화 실패", &note, true);
    QCoreApplication::processEvents();
    EXPECT_EQ(note.titleText(), "제목") << "the same background message within a minute is suppressed";
    NotifyThrottleStore::shared().reset();
}
