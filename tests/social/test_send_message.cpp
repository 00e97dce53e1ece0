/*
 * Exercises the window that sends a note to a friend as plain text or as a sticker. A send passes
 * local checks on recipient, log-in and friendship, asks the service for the direct room, and then
 * posts the message with an id made from the note and the clock. Progress and failure are both
 * read from the status label. The friend list has to be loaded before a recipient can be picked,
 * and the application holds one such window at a time.
 */
#include "social/send_message_window.h"
#include "social_fixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QUrlQuery>

class SendMessage : public SocialTest {
protected:
    // Waits for both friends because pickPeer ignores an id that is not in the loaded list. The
    // returned pointer dies with the next presentSendMessage.
    SendMessageWindowController* open(StickyController* n, SendMode mode) {
        app->presentSendMessage(n, mode);
        SendMessageWindowController* c = app->sendMsgWC;
        EXPECT_TRUE(waitFor([&] { return c->friendIDs.size() == 2; }));
        return c;
    }
    static QString status(SendMessageWindowController* c) { return c->statusLabel->text(); }
};

TEST_F(SendMessage, ChecksComeInOrderAndTheTextGoesOutUntouched) {
    // The outer blanks and the empty line are there to show that the body is not trimmed or
    // reflowed on its way out.
    StickyController* n = app->add("N1", "  첫 줄\n\n  끝  ");
    SendMessageWindowController* c = open(n, SendMode::text);
    // The checks are met one at a time: with no recipient the first one stops the send, and each
    // later step removes one cause so that the next check is the one to answer.
    c->doSend();
    EXPECT_EQ(status(c), "친구 목록에서 받는사람을 선택하세요");
    c->pickPeer("eve"); // not a friend: the row cannot choose her
    EXPECT_TRUE(c->selectedPeer.isEmpty());
    c->pickPeer("bob");
    EXPECT_EQ(c->peerField->text(), "bob");
    logOut();
    c->doSend();
    EXPECT_EQ(status(c), "로그인이 필요합니다");
    logIn();
    // bob is no friend any more by the time of the send: refused, and the list reloaded.
    c->friendIDs.remove("bob");
    // Taken before the send, so that the reload started by the refusal can be told from the list
    // loaded at opening.
    const qsizetype lists = sent("/api/friend/list").size();
    c->doSend();
    EXPECT_EQ(status(c), "친구 목록에 없는 대상입니다 — 먼저 친구로 등록하세요");
    EXPECT_TRUE(c->peerField->text().isEmpty());
    EXPECT_TRUE(waitFor([&] { return sent("/api/friend/list").size() == lists + 1; }));
    ASSERT_TRUE(waitFor([&] { return c->friendIDs.contains("bob"); }));
    EXPECT_TRUE(sent("/api/room/dm").isEmpty());

    c->pickPeer("bob");
    c->doSend();
    ASSERT_TRUE(waitFor([&] { return vesk.messages().size() == 1; }));
    const auto m = vesk.messages().first();
    EXPECT_EQ(m.kind, "text");
    EXPECT_EQ(m.body, "  첫 줄\n\n  끝  ");
    // The message id is the note's id, a hyphen and the clock's seconds, here N1 and 1800000000.
    EXPECT_EQ(m.cid, "N1-1800000000");
    EXPECT_EQ(m.room, "dm:bob:me");
    ASSERT_TRUE(waitFor([&] { return status(c) == "전송 완료"; }));
    EXPECT_FALSE(c->window->isVisible());
}

TEST_F(SendMessage, StickerGoesAsAJsonStringAndAFailedSendStartsOver) {
    StickyController* n = app->add("N2", "스티커 본문 🎉\n둘째 줄");
    SendMessageWindowController* c = open(n, SendMode::sticker);
    EXPECT_EQ(c->window->windowTitle(), "스티커로 붙이기");
    c->pickPeer("kcs");
    // The refusal hits the second request, so the room has already been fetched when the send
    // fails.
    vesk.twistNext("/api/msg/send", FakeSocialMessenger::Twist::refuse);
    c->doSend();
    ASSERT_TRUE(waitFor([&] { return status(c) == "거절됨"; }));
    EXPECT_TRUE(c->window->isVisible() || !c->window->isHidden());
    // The id is built from whole seconds; one second on, the new attempt gets N2-1800000001
    // instead of repeating N2-1800000000.
    clock.advance(1);
    c->doSend();
    ASSERT_TRUE(waitFor([&] { return status(c) == "전송 완료"; }));
    EXPECT_EQ(sent("/api/room/dm").size(), 2) << "a later send asks for the room again";
    const auto sends = sent("/api/msg/send");
    ASSERT_EQ(sends.size(), 2);
    EXPECT_EQ(sends[0].jsonBody().value("cid"), "N2-1800000000");
    EXPECT_EQ(sends[1].jsonBody().value("cid"), "N2-1800000001");
    const QJsonValue body = sends[1].jsonBody().value("body");
    ASSERT_TRUE(body.isString()) << "the sticker is a JSON text inside the request, not an object";
    const auto sticker = StickerBody::decode(body.toString().toUtf8());
    ASSERT_TRUE(sticker.ok());
    EXPECT_EQ(sticker.value().text, "스티커 본문 🎉\n둘째 줄");
    EXPECT_EQ(sticker.value().fontSize, 13);
    EXPECT_EQ(sticker.value().width, 260);
    EXPECT_FALSE(sticker.value().reply_to);
    EXPECT_EQ(sends[1].jsonBody().value("kind"), "sticker");
}

TEST_F(SendMessage, ANoteClosedDuringTheSendStillSendsItsLastContent) {
    StickyController* n = app->add("N3", "마지막 내용");
    SendMessageWindowController* c = open(n, SendMode::sticker);
    c->pickPeer("bob");
    // The slow room reply opens a gap between the two requests of a send, and the note is deleted
    // in that gap.
    vesk.twistNext("/api/room/dm", FakeSocialMessenger::Twist::slow);
    c->doSend();
    ASSERT_TRUE(waitFor([&] { return sent("/api/room/dm").size() == 1; }));
    // The application must drop its pointer before the delete, or its list would hold a dead note.
    // The send has to live on what it copied from the note when it began.
    app->removeFromList(n);
    delete n;
    ASSERT_TRUE(waitFor([&] { return vesk.messages().size() == 1; }));
    const auto sticker = StickerBody::decode(vesk.messages().first().body.toUtf8());
    ASSERT_TRUE(sticker.ok());
    EXPECT_EQ(sticker.value().text, "마지막 내용");
    EXPECT_EQ(vesk.messages().first().cid, "N3-1800000000");
}

TEST_F(SendMessage, SearchAddAndAccept) {
    // The request exists before the window opens, so the pending list loaded at opening already
    // contains it.
    vesk.requestFriendship("eve", "me");
    StickyController* n = app->add("N4", "x");
    SendMessageWindowController* c = open(n, SendMode::text);
    // The request list shows eve with "수락".
    ASSERT_TRUE(waitFor([&] { return sent("/api/friend/pending").size() == 1; }));
    c->searchField->setText("  ev\t");
    c->doSearch();
    // A search with results leaves the status empty; one without says so, as the end of this test
    // shows.
    ASSERT_TRUE(waitFor([&] { return status(c).isEmpty(); }));
    EXPECT_EQ(QUrlQuery(QString::fromUtf8(sent("/api/user/search").first().query)).queryItemValue("q"), "ev");
    c->addFriendRow("eve");
    ASSERT_TRUE(waitFor([&] { return status(c) == "eve에게 친구요청을 보냈습니다"; }));
    c->acceptRow("eve");
    // Accepting is complete when eve turns up among the loaded friends, which makes her a possible
    // recipient.
    ASSERT_TRUE(waitFor([&] { return c->friendIDs.contains("eve"); }));
    EXPECT_EQ(status(c), "eve와(과) 친구가 되었습니다");
    EXPECT_TRUE(vesk.areFriends("me", "eve"));
    c->searchField->setText("zz-nobody");
    c->doSearch();
    ASSERT_TRUE(waitFor([&] { return status(c) == "검색 결과 없음"; }));
}

TEST_F(SendMessage, APrivateProfileNoteAsksFirst) {
    StickyController* n = app->add("N5", "프로필 답변");
    n->fields.containsPrivateProfile = true;
    SendMessageWindowController* c = open(n, SendMode::text);
    c->pickPeer("bob");
    c->doSend();
    ASSERT_EQ(app->asks.size(), 1);
    // Gives a request that jumped ahead of the answer time to reach the server; the send resumes
    // only through onConfirm.
    QTest::qWait(200);
    EXPECT_TRUE(sent("/api/room/dm").isEmpty()) << "nothing leaves before the answer";
    app->asks.first().onConfirm();
    ASSERT_TRUE(waitFor([&] { return vesk.messages().size() == 1; }));
    EXPECT_EQ(vesk.messages().first().body, "프로필 답변");
}

TEST_F(SendMessage, ReplacingTheWindowDeletesTheOldOne) {
    StickyController* n = app->add("N6", "x");
    app->presentSendMessage(n, SendMode::text);
    // A QPointer turns null when its object is destroyed, so the test can see the deletion without
    // touching freed memory. The checks follow the second call directly, so the old controller and
    // its window must be gone by the time it returns.
    QPointer<SendMessageWindowController> first = app->sendMsgWC;
    QPointer<QWidget> firstWindow = first->window;
    first->pickPeer("bob");
    app->presentSendMessage(n, SendMode::sticker);
    EXPECT_TRUE(first.isNull());
    EXPECT_TRUE(firstWindow.isNull());
    // Replies meant for the old controller land nowhere.
    ASSERT_TRUE(waitFor([&] { return app->sendMsgWC->friendIDs.size() == 2; }));
}

TEST_F(SendMessage, AuthFromTheServiceEndsTheSessionButLeavesTheNote) {
    StickyController* n = app->add("N7", "보통 메모\n그대로");
    const QString before = n->textView->toPlainText();
    SendMessageWindowController* c = open(n, SendMode::text);
    c->pickPeer("bob");
    // The refusal comes at the room request, before any message is posted. It clears the session
    // token, but the note it was sent from keeps its text.
    vesk.twistNext("/api/room/dm", FakeSocialMessenger::Twist::refuseAuth);
    c->doSend();
    ASSERT_TRUE(waitFor([&] { return !LumoraSession::shared().token; }));
    EXPECT_EQ(n->textView->toPlainText(), before);
    EXPECT_EQ(status(c), "auth");
}
