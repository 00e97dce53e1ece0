#include "social_fixture.h"

#include <QAction>
#include <QMenu>

namespace {
QStringList titles(QMenu* m) {
    QStringList t;
    for (QAction* a : m->actions())
        t << a->text();
    delete m;
    return t;
}
} // namespace

class EnvelopeMenu : public SocialTest {};

TEST_F(EnvelopeMenu, ItemsFollowTheSessionAndTheNotesOrigin) {
    StickyController* own = app->add("OWN", "내 메모");
    StickyController* fromFriend = app->add("FRIEND", "받은 메모");
    fromFriend->incomingFrom = "bob";
    const QStringList loggedIn{"루모라벡로 보내기", "젭/키라/루모라 보내기", "스티커로 붙이기…"};
    EXPECT_EQ(titles(own->makeVeskMenu(nullptr)), loggedIn);
    EXPECT_EQ(titles(fromFriend->makeVeskMenu(nullptr)), loggedIn + QStringList{"답장 더하기(보낸 친구에게)"});
    logOut();
    const QStringList loggedOut{"로그인이 필요합니다 (클릭하여 로그인)"};
    EXPECT_EQ(titles(own->makeVeskMenu(nullptr)), loggedOut);
    EXPECT_EQ(titles(fromFriend->makeVeskMenu(nullptr)), loggedOut);
    // A token alone is no log-in.
    LumoraSession::shared().token = FakeSocialMessenger::tokenOf("me");
    EXPECT_EQ(titles(own->makeVeskMenu(nullptr)), loggedOut);
    QMenu* m = own->makeVeskMenu(nullptr);
    m->actions().first()->trigger();
    delete m;
    EXPECT_EQ(app->loginShown, 1);
}

TEST_F(EnvelopeMenu, ItemsOpenTheirWindows) {
    StickyController* n = app->add("N", "x");
    QMenu* m = n->makeVeskMenu(nullptr);
    m->actions()[0]->trigger();
    ASSERT_TRUE(app->sendMsgWC);
    EXPECT_EQ(app->sendMsgWC->mode, SendMode::text);
    m->actions()[2]->trigger();
    EXPECT_EQ(app->sendMsgWC->mode, SendMode::sticker);
    m->actions()[1]->trigger();
    EXPECT_TRUE(app->sendMoneyWC);
    delete m;
}

TEST_F(EnvelopeMenu, ReplyCarriesTheReceivedSequenceWhenThereIsOne) {
    struct Case {
        const char* name;
        std::optional<qint64> seq;
    } cases[] = {{"with seq", 42}, {"without seq", std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype before = vesk.messages().size();
        StickyController* n = app->add(QString("R") + c.name, "답장이에요");
        n->incomingFrom = "bob";
        n->incomingSeq = c.seq;
        n->replyToSticker();
        ASSERT_TRUE(waitFor([&] { return vesk.messages().size() == before + 1; }));
        const auto m = vesk.messages().last();
        EXPECT_EQ(m.kind, "sticker");
        EXPECT_EQ(m.room, "dm:bob:me");
        EXPECT_EQ(m.cid, n->id + "-reply-1800000000");
        const QJsonObject body = QJsonDocument::fromJson(m.body.toUtf8()).object();
        EXPECT_EQ(body.contains("reply_to"), c.seq.has_value());
        if (c.seq) {
            EXPECT_EQ(body.value("reply_to").toInteger(), *c.seq);
        }
        EXPECT_EQ(body.value("text"), "답장이에요");
    }
}

TEST_F(EnvelopeMenu, ANoteClosedBeforeTheRoomAnswerRepliesNothing) {
    StickyController* n = app->add("GONE", "x");
    n->incomingFrom = "bob";
    vesk.twistNext("/api/room/dm", FakeSocialMessenger::Twist::slow);
    n->replyToSticker();
    ASSERT_TRUE(waitFor([&] { return sent("/api/room/dm").size() == 1; }));
    app->removeFromList(n);
    delete n;
    QTest::qWait(900);
    EXPECT_TRUE(sent("/api/msg/send").isEmpty());
    EXPECT_TRUE(app->notices.isEmpty());
}

TEST_F(EnvelopeMenu, ReplyFailuresAreToldOnTheNote) {
    StickyController* n = app->add("F", "x");
    n->incomingFrom = "bob";
    vesk.twistNext("/api/msg/send", FakeSocialMessenger::Twist::refuse);
    n->replyToSticker();
    ASSERT_TRUE(waitFor([&] { return !app->notices.isEmpty(); }));
    EXPECT_EQ(app->notices, QStringList{"스티커 답장 실패: 거절됨"});
}

TEST_F(EnvelopeMenu, APrivateProfileReplyAsksFirst) {
    StickyController* n = app->add("P", "비공개");
    n->incomingFrom = "bob";
    n->fields.containsPrivateProfile = true;
    n->replyToSticker();
    ASSERT_EQ(app->asks.size(), 1);
    QTest::qWait(200);
    EXPECT_TRUE(sent("/api/room/dm").isEmpty());
    app->asks.first().onConfirm();
    ASSERT_TRUE(waitFor([&] { return vesk.messages().size() == 1; }));
}

TEST_F(EnvelopeMenu, TheSendStickerShortcutNeedsAKeyNote) {
    app->sendStickerShortcut();
    EXPECT_EQ(app->notices, QStringList{"먼저 메모를 선택하세요"});
    EXPECT_FALSE(app->sendMsgWC);
}
