/*
 * Runs the sticker inbox from poll to outcome: the fake messenger queues stickers, the application
 * polls and fills the inbox window, and the window's actions turn items into notes. A friend's
 * sticker comes with its body and is acknowledged by room and sequence number, while a stranger's
 * is opened or dismissed through a request of its own. Notes from friends' items exist as soon as
 * the call returns, but acknowledgements and strangers' notes depend on replies and have to be
 * waited for.
 */
#include "social/inbox_window.h"
#include "social_fixture.h"

#include <QLabel>
#include <QPushButton>

namespace {
// Builds the wire text of a valid sticker. The fields not set here keep the defaults of
// StickerBody.
QString stickerJson(const QString& text, double w = 240, double h = 220) {
    StickerBody b;
    b.text = text;
    b.r = 1;
    b.g = 0.9;
    b.b = 0.5;
    b.width = w;
    b.height = h;
    return QString::fromUtf8(b.encode().value());
}
} // namespace

class Inbox : public SocialTest {
protected:
    // A poll that brings stickers: done once the inbox shows them, however long the reply takes.
    InboxWindowController* poll() {
        // Counting first lets a second poll in the same test wait for its own request instead of
        // being satisfied by the earlier one. The checks here are EXPECT because ASSERT cannot be
        // used in a function that returns a value, so callers check the returned pointer.
        const qsizetype before = sent("/api/sticker/inbox").size();
        app->pollStickerInboxIfLoggedIn();
        EXPECT_TRUE(waitFor([&] { return sent("/api/sticker/inbox").size() == before + 1; }));
        EXPECT_TRUE(waitFor([&] { return app->inboxWC && app->inboxWC->window->isVisible(); }));
        return app->inboxWC;
    }
    // The rows' buttons as shown: a rebuilt row shows only once the event loop has run.
    QStringList buttons(InboxWindowController* c) {
        QStringList t;
        // The search also returns buttons of hidden rows; isVisibleTo leaves those out.
        for (QPushButton* b : c->contentBox->findChildren<QPushButton*>())
            if (b->isVisibleTo(c->window)) t << b->text();
        return t;
    }
    bool showsButtons(InboxWindowController* c, const QStringList& wanted) {
        return waitFor([&] { return buttons(c) == wanted; });
    }
};

TEST_F(Inbox, NoTokenNoRequestAndAnEmptyPollMakesNothing) {
    logOut();
    app->pollStickerInboxIfLoggedIn();
    // A request that must not come cannot be waited for, so the test gives it a fixed time to
    // appear.
    QTest::qWait(200);
    EXPECT_TRUE(sent("/api/sticker/inbox").isEmpty());
    logIn();
    app->pollStickerInboxIfLoggedIn();
    ASSERT_TRUE(waitFor([&] { return sent("/api/sticker/inbox").size() == 1; }));
    QTest::qWait(300);
    // The second poll was answered with nothing, and the inbox controller is made only once there
    // is something to show.
    EXPECT_EQ(app->inboxWC, nullptr);
}

TEST_F(Inbox, FriendsStickersBecomeNotesAndOnlyItemsWithRoomAreAcknowledged) {
    vesk.addFriendSticker("me", "bob", stickerJson("밥의 스티커"));
    vesk.addFriendSticker("me", "kcs", stickerJson("순서 없는 스티커"), false);
    // A body that is no JSON still has a room and a number, so it has to be acknowledged although
    // it makes no note. Otherwise it would stay pending.
    vesk.addFriendSticker("me", "bob", "{깨진 본문");
    InboxWindowController* c = poll();
    ASSERT_TRUE(c);
    EXPECT_EQ(c->statusLabel->text(), "누군가 당신에게 스티커를 붙여놓고 갔습니다");
    EXPECT_TRUE(showsButtons(c, {"한번에 모두 보기", "나중에"})) << buttons(c).join('|').toStdString();
    c->openAllFriend();
    // The reader already leaves out a friend's item without a room: no note, nothing to acknowledge.
    ASSERT_EQ(app->notes.size(), 1);
    EXPECT_EQ(app->notes[0]->incomingFrom, "bob");
    EXPECT_EQ(app->notes[0]->incomingRoom, "dm:bob:me");
    EXPECT_EQ(app->notes[0]->incomingSeq, 1);
    EXPECT_EQ(app->notices, QStringList{"스티커 내용을 읽을 수 없습니다"});
    ASSERT_TRUE(waitFor([&] { return vesk.acks().size() == 2; }));
    // Two acknowledgements are already in; the pause gives a wrong third one, for the item without
    // a room, time to show up.
    QTest::qWait(100);
    EXPECT_EQ(vesk.acks(), (QList<QPair<QString, qint64>>{{"dm:bob:me", 1}, {"dm:bob:me", 3}}))
        << "the unreadable one is acknowledged too";
    EXPECT_FALSE(c->window->isVisible()) << "no stranger left: the window closes";
}

TEST_F(Inbox, StrangersOpenInParallelAndOneFailureStopsNoOther) {
    vesk.addStrangerSticker("me", "eve", stickerJson("첫째"));
    // The failing sticker sits between two good ones, so both an earlier and a later opening have
    // to survive it.
    const QString failing = vesk.addStrangerSticker("me", "eve", stickerJson("둘째"));
    vesk.addStrangerSticker("me", "eve", stickerJson("셋째"));
    vesk.failOpen(failing, "expired");
    InboxWindowController* c = poll();
    ASSERT_TRUE(c);
    EXPECT_TRUE(showsButtons(c, {"열어보기", "안 보기"})) << buttons(c).join('|').toStdString();
    c->openAllStranger();
    // Emptying the list before the replies keeps a second press from opening the same stickers
    // again.
    EXPECT_TRUE(c->strangerItems.isEmpty()) << "the row is gone before any reply";
    ASSERT_TRUE(waitFor([&] { return app->notes.size() == 2 && !alerts.isEmpty(); }));
    EXPECT_EQ(alerts, QStringList{"스티커 열람 실패: expired"});
    EXPECT_EQ(vesk.opened().size(), 3);
    for (StickyController* n : app->notes)
        EXPECT_EQ(n->incomingFrom, "eve") << "an opened sticker can be answered";
}

TEST_F(Inbox, LaterHidesAndTheNextPollBringsItBackWithoutTakingTheKeyboard) {
    vesk.addFriendSticker("me", "bob", stickerJson("나중에 볼 것"));
    const QString rid = vesk.addStrangerSticker("me", "eve", stickerJson("모르는 사람"));
    InboxWindowController* c = poll();
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->window->isVisible());
    // The window may pop up while the user is typing elsewhere: it shows without activation, and
    // its buttons take no focus and are no default, so a stray Return or Space presses none of
    // them.
    EXPECT_TRUE(c->window->testAttribute(Qt::WA_ShowWithoutActivating));
    for (QPushButton* b : c->contentBox->findChildren<QPushButton*>()) {
        EXPECT_EQ(b->focusPolicy(), Qt::NoFocus) << b->text().toStdString();
        EXPECT_FALSE(b->isDefault());
    }
    c->laterFriend();
    EXPECT_FALSE(c->window->isVisible());
    EXPECT_EQ(poll(), c) << "one inbox for the run";
    EXPECT_TRUE(c->window->isVisible());
    // The sticker put off was never acknowledged, so the second poll brings it again; it must
    // replace the item already held, not stand beside it.
    EXPECT_EQ(c->friendItems.size(), 1);
    c->dismissStranger();
    ASSERT_TRUE(waitFor([&] { return vesk.dismissed() == QStringList{rid}; }));
    EXPECT_TRUE(showsButtons(c, {"한번에 모두 보기", "나중에"})) << buttons(c).join('|').toStdString();
}

TEST_F(Inbox, APollDuringTheBodyFailureAlertChangesNothingUnderfoot) {
    vesk.addFriendSticker("me", "bob", "{깨진");
    // The broken sticker comes first, so its alert goes up while this readable one is still to be
    // handled.
    vesk.addFriendSticker("me", "bob", stickerJson("멀쩡한 스티커"));
    InboxWindowController* c = poll();
    ASSERT_TRUE(c);
    // The application's notice for a note-less message is a modal alert: its loop runs the next poll.
    app.reset();
    // Runs a callback inside the notice, which stands in for the nested event loop of a modal
    // alert.
    struct AlertingApp : SocialApp {
        std::function<void()> during;
        void notifyUser(const QString& m, StickyController*) override {
            notices << m;
            if (during) during();
        }
    };
    auto* alerting = new AlertingApp;
    app.reset(alerting);
    InboxWindowController* inbox = nullptr;
    // The wait runs the event loop, so the poll's reply is handled while openAllFriend is still on
    // the stack. If the items it is working through changed then, the readable sticker could be
    // lost or turned into two notes.
    alerting->during = [&] {
        alerting->pollStickerInboxIfLoggedIn();
        QTest::qWait(300);
    };
    alerting->pollStickerInboxIfLoggedIn();
    ASSERT_TRUE(waitFor([&] { return (inbox = alerting->inboxWC) != nullptr; }));
    inbox->openAllFriend();
    EXPECT_EQ(alerting->notes.size(), 1);
    EXPECT_EQ(alerting->notes.first()->textView->toPlainText(), "멀쩡한 스티커");
    ASSERT_TRUE(waitFor([&] { return vesk.acks().size() == 2; }));
}
