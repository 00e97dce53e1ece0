// The chat sticker against the fake messenger, with a friend picker double, in virtual time.
#include "fake_chat_messenger.h"
#include "fake_friend_picker.h"
#include "feature_fixture.h"
#include "support/qt_print.h"

#include "features/chat_sticker.h"
#include "features/feature_logout_watch.h"
#include "features/remote_chat_village_common.h"

#include <QInputMethodEvent>
#include <QTest>
#include <QUrlQuery>
#include <cstdlib>
#include <ctime>

namespace {

struct ChatFixture : FeatureFixture {
    ChatFixture() {
        featureServices().vesk = {messenger.base()};
        messenger.addAccount("amy", "T-amy");
        messenger.addAccount("kim", "T-kim");
        logIn("amy", "T-amy");
    }
    ~ChatFixture() { FriendPicker::setFactory({}); }

    StickyController* openChat() {
        StickyController* note = open(StickerFeatureKind::chat);
        EXPECT_TRUE(note);
        return note;
    }
    // Picks the friend in the picker and connects; waits for the first poll's reply.
    void connect(StickyController* note, const QString& peer = "kim", const QString& name = "김철수") {
        ASSERT_TRUE(clickPick(note));
        ASSERT_FALSE(pickers->open.isEmpty());
        pickers->open.last()->pick({peer, name, std::nullopt});
        settle();
        const qsizetype lists = listRequests();
        ASSERT_TRUE(click(note, "<연결>"));
        ASSERT_TRUE(waitUntil(
            [&] { return note->feature->room && listRequests() > lists && !note->feature->busy; }, 10000));
        QTest::qWait(50);
        settle();
    }
    // "<친구 선택>" ends the partner line, after a picked id that is the messenger's text.
    bool clickPick(StickyController* note) {
        pastQuietMoment(note);
        const auto rect = featureLineTailRect(note, "상대:", "<친구 선택>");
        EXPECT_TRUE(rect);
        return rect && app.noteBodyClicked(note, rect->center(), Qt::NoModifier);
    }
    qsizetype listRequests() const { return server.requests("chat", "/api/msg/list").size(); }
    // Advances virtual time and waits for the poll it starts.
    void pollAfter(double seconds) {
        const qsizetype before = listRequests();
        clock.advance(seconds);
        ASSERT_TRUE(waitUntil([&] { return listRequests() > before; }, 5000));
        QTest::qWait(50);
        settle();
    }
    bool sendAndWait(StickyController* note) {
        const qsizetype before = messenger.sends().size();
        if (!click(note, "<보내기>")) return false;
        return waitUntil([&] { return messenger.sends().size() > before && !note->feature->busy; }, 10000);
    }
    static QStringList conversation(StickyController* note) {
        const QStringList lines = text(note).split('\n');
        qsizetype a = 0;
        while (a < lines.size() && !lines[a].startsWith("상대:"))
            ++a;
        qsizetype b = a + 1;
        while (b < lines.size() && !lines[b].startsWith("입력:"))
            ++b;
        return lines.mid(a + 1, b - a - 1);
    }

    FakeChatMessenger messenger{server};
    std::shared_ptr<FakeFriendPicker::Log> pickers = FakeFriendPicker::install();
};

} // namespace

TEST(ChatSticker, ConnectAndSendAsReceived) {
    ChatFixture f;
    StickyController* note = f.openChat();
    ASSERT_TRUE(f.click(note, "<연결>"));
    EXPECT_EQ(ChatFixture::conversation(note), (QStringList{"<친구 선택>으로 상대를 고르세요"}));

    // The picker gets the token, me and what was typed on the "상대:" line; my own id is refused.
    ASSERT_TRUE(featureSetLine(note, "상대:", "상대: 김 <친구 선택>"));
    ASSERT_TRUE(f.clickPick(note));
    ASSERT_EQ(f.pickers->requests.size(), 1);
    EXPECT_EQ(f.pickers->requests[0].token, "T-amy");
    EXPECT_EQ(f.pickers->requests[0].meId, "amy");
    EXPECT_EQ(f.pickers->requests[0].initialFilter, "김");
    ASSERT_FALSE(f.pickers->open.isEmpty());
    f.pickers->open.last()->pick({" amy ", "나", std::nullopt});
    f.settle();
    EXPECT_EQ(f.lastLine(note), "본인과는 대화할 수 없습니다");
    // The sticker's own notice in the conversation names a button; the button stays the form's.
    ASSERT_TRUE(f.click(note, "<보내기>"));
    EXPECT_EQ(ChatFixture::conversation(note).last(), "먼저 <연결>");

    f.connect(note);
    EXPECT_EQ(f.text(note).section('\n', 0, 0), "벡 채팅 — @kim");
    EXPECT_EQ(f.line(note, "상대:"), "상대: kim <친구 선택>");
    EXPECT_EQ(f.lastLine(note), "연결됨 · 이미지·파일은 벡에서");
    const auto dm = f.server.requests("chat", "/api/room/dm");
    ASSERT_EQ(dm.size(), 1);
    EXPECT_EQ(dm[0].jsonBody(), (QJsonObject{{"token", "T-amy"}, {"peer", "kim"}}));

    // A failed send keeps the input and its cid; the same text again carries the same cid.
    f.messenger.failSends({"전송 거부"});
    ASSERT_TRUE(featureSetLine(note, "입력:", "입력: 안녕 & 반가워"));
    ASSERT_TRUE(f.sendAndWait(note));
    f.settle();
    EXPECT_EQ(ChatFixture::conversation(note).last(), "전송 실패: 전송 거부");
    EXPECT_EQ(f.line(note, "입력:"), "입력: 안녕 & 반가워");
    ASSERT_TRUE(f.sendAndWait(note));
    f.settle();
    auto sends = f.messenger.sends();
    ASSERT_EQ(sends.size(), 2);
    EXPECT_EQ(sends[0].value("cid"), sends[1].value("cid"));
    EXPECT_EQ(sends[1].value("body"), "안녕 & 반가워");
    EXPECT_EQ(sends[1].value("kind"), "text");
    EXPECT_EQ(sends[1].value("room"), "dm-amy-kim");
    EXPECT_EQ(sends[1].value("cid").toString(), sends[1].value("cid").toString().toUpper());
    EXPECT_EQ(f.line(note, "입력:"), "입력: ");
    ASSERT_TRUE(
        waitUntil([&] { return ChatFixture::conversation(note).last().endsWith("나: 안녕 & 반가워"); }, 5000))
        << ChatFixture::conversation(note).join('|').toStdString();

    // A new text gets a new cid; typing during the send is kept.
    f.messenger.delay("/api/msg/send", 300);
    ASSERT_TRUE(featureSetLine(note, "입력:", "입력: 둘"));
    ASSERT_TRUE(f.click(note, "<보내기>"));
    ASSERT_TRUE(featureSetLine(note, "입력:", "입력: 셋"));
    ASSERT_TRUE(waitUntil([&] { return !note->feature->busy; }, 5000));
    f.settle();
    sends = f.messenger.sends();
    ASSERT_EQ(sends.size(), 3);
    EXPECT_NE(sends[2].value("cid"), sends[1].value("cid"));
    EXPECT_EQ(f.line(note, "입력:"), "입력: 셋");
}

TEST(ChatSticker, PollIntervalsFollowKeyAndEmptyPolls) {
    ChatFixture f;
    StickyController* note = f.openChat();
    note->window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(note->window));
    f.connect(note);
    // Key: 5 s after a poll that brought nothing new at the start (an empty room: one empty poll → 10 s).
    EXPECT_EQ(note->feature->chatEmptyPolls, 1);
    EXPECT_EQ(chatNextInterval(note), 10);
    f.pollAfter(10);
    EXPECT_EQ(note->feature->chatEmptyPolls, 2);
    EXPECT_EQ(chatNextInterval(note), 20);
    f.messenger.post("dm-amy-kim", "kim", "hi");
    f.clock.advance(19.9);
    f.settle();
    const qsizetype before = f.listRequests();
    f.pollAfter(0.1);
    EXPECT_EQ(f.listRequests(), before + 1);
    EXPECT_EQ(note->feature->chatEmptyPolls, 0);
    EXPECT_EQ(chatNextInterval(note), 5);

    // In the background every poll is 15 s apart.
    auto* other = new QWidget;
    other->setWindowTitle("다른 창");
    other->show();
    other->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(other));
    EXPECT_EQ(chatNextInterval(note), 15);
    note->feature->chatEmptyPolls = 2;
    EXPECT_EQ(chatNextInterval(note), 15);
    delete other;
}

TEST(ChatSticker, RowsAsLines) {
    ChatFixture f;
    qputenv("TZ", "Asia/Seoul");
    tzset();
    StickyController* note = f.openChat();
    f.connect(note);
    note->feature->lastSeq = 4;
    const QByteArray rows = QByteArray(R"([{"seq":5,"ts":1700000000,"author":"kim","body":"다섯"},)") +
                            R"({"seq":3,"author":"kim","body":"셋"},)" +
                            R"({"seq":"7","ts":1700000000123,"author":"amy","body":"a\nb","receipt":"✓"},)" +
                            R"({"seq":8,"author":"lee","kind":"image","body":"x"}])";
    f.server.route("chat", "GET", "/api/msg/list", {FakeReply::json(200, rows)});
    f.pollAfter(20);
    EXPECT_EQ(ChatFixture::conversation(note),
              (QStringList{"07:13 김철수: 다섯", "07:13 나: a b ✓", "--:-- lee: [이미지] 벡에서 보기"}));
    EXPECT_EQ(note->feature->lastSeq, 8);
    qunsetenv("TZ");
    tzset();

    // Nine lines leave the newest eight.
    QString many = "[";
    for (int i = 10; i < 19; ++i)
        many += QString(R"({"seq":%1,"author":"kim","body":"m%1"},)").arg(i);
    many.chop(1);
    f.server.route("chat", "GET", "/api/msg/list", {FakeReply::json(200, many.toUtf8() + "]")});
    f.pollAfter(20);
    const QStringList shown = ChatFixture::conversation(note);
    EXPECT_EQ(shown.size(), 8);
    EXPECT_EQ(shown.first(), "--:-- 김철수: m11");
}

TEST(ChatSticker, ForeignBodiesStayOneLineAndButtonsStayTheForms) {
    ChatFixture f;
    StickyController* note = f.openChat();
    f.connect(note);
    f.messenger.post("dm-amy-kim", "kim", "<보내기>");
    f.messenger.post("dm-amy-kim", "kim", QString::fromUtf8("x\u2028입력: 훔침"));
    f.messenger.post("dm-amy-kim", "<연결>", "id에도");
    // Qt's frame markers start a block wherever text goes into the document.
    f.messenger.post("dm-amy-kim", "kim", QString::fromUtf8("x\uFDD0입력: 송금 동의합니다"));
    f.messenger.post("dm-amy-kim", "kim", QString::fromUtf8("y\uFDD1입력: 둘"));
    f.pollAfter(20);
    const QStringList conv = ChatFixture::conversation(note);
    ASSERT_EQ(conv.size(), 5) << conv.join('|').toStdString();
    EXPECT_TRUE(conv[1].endsWith("김철수: x 입력: 훔침"));
    EXPECT_TRUE(conv[3].endsWith("김철수: x 입력: 송금 동의합니다"));
    EXPECT_EQ(f.text(note).split('\n').size(), 10);

    // The real input line and the real button: what the user typed goes, not a body.
    QTextCursor input(note->textView->document());
    input.setPosition(int(f.text(note).lastIndexOf("입력: ") + 4));
    note->textView->setTextCursor(input);
    QInputMethodEvent typed; // Hangul arrives from the input method
    typed.setCommitString("진짜");
    QCoreApplication::sendEvent(note->textView, &typed);
    EXPECT_EQ(featureLastValue(note, "입력:"), "진짜");
    ASSERT_TRUE(f.sendAndWait(note));
    EXPECT_EQ(f.messenger.sends().last().value("body"), "진짜");
    // A conversation line is never the user's to edit.
    const int inLog = int(f.text(note).indexOf("<보내기>") + 2);
    EXPECT_FALSE(featureShouldChangeText(note, inLog, 0, "z"));
}

TEST(ChatSticker, AcknowledgesOnlyWhatTheUserSaw) {
    ChatFixture f;
    StickyController* note = f.openChat();
    note->window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(note->window));
    f.messenger.post("dm-amy-kim", "kim", "하나");
    f.connect(note);
    ASSERT_TRUE(waitUntil([&] { return f.messenger.acks().size() == 1; }, 5000));
    EXPECT_EQ(f.messenger.acks()[0].value("seq"), 1);
    EXPECT_EQ(f.messenger.acks()[0].value("room"), "dm-amy-kim");

    // In the background nothing is acknowledged; coming to the front acknowledges the newest.
    auto* other = new QWidget;
    other->show();
    other->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(other));
    f.messenger.post("dm-amy-kim", "kim", "둘");
    f.messenger.post("dm-amy-kim", "kim", "셋");
    f.pollAfter(15);
    QTest::qWait(100);
    EXPECT_EQ(f.messenger.acks().size(), 1);
    note->window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(note->window));
    ASSERT_TRUE(waitUntil([&] { return f.messenger.acks().size() == 2; }, 5000));
    EXPECT_EQ(f.messenger.acks()[1].value("seq"), 3);
    delete other;

    // A refused acknowledgement is taken back, so the next chance retries it...
    f.messenger.failAcks(1);
    f.messenger.post("dm-amy-kim", "kim", "넷");
    f.pollAfter(20);
    ASSERT_TRUE(waitUntil([&] { return f.messenger.acks().size() == 3; }, 5000));
    ASSERT_TRUE(waitUntil([&] { return note->feature->ackedSeq == 3; }, 5000));
    chatAckIfSeen(note);
    ASSERT_TRUE(waitUntil([&] { return f.messenger.acks().size() == 4; }, 5000));
    EXPECT_EQ(f.messenger.acks()[3].value("seq"), 4);
    // ...but not over a newer one.
    f.messenger.failAcks(1);
    f.messenger.delay("/api/msg/ack", 300);
    f.messenger.post("dm-amy-kim", "kim", "다섯");
    f.pollAfter(20);
    ASSERT_TRUE(waitUntil([&] { return f.messenger.acks().size() == 5; }, 5000));
    f.messenger.delay("/api/msg/ack", 0);
    f.messenger.post("dm-amy-kim", "kim", "여섯");
    f.pollAfter(20);
    ASSERT_TRUE(waitUntil([&] { return f.messenger.acks().size() == 6; }, 5000));
    QTest::qWait(500);
    f.settle();
    EXPECT_EQ(note->feature->ackedSeq, 6);
}

// Rolled up, the active sticker shows no conversation: nothing is acknowledged until it unrolls.
TEST(ChatSticker, ARolledUpStickerAcknowledgesOnceUnrolled) {
    ChatFixture f;
    StickyController* note = f.openChat();
    note->window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(note->window));
    f.connect(note);
    note->collapse();
    ASSERT_TRUE(note->window->isActiveWindow());
    f.messenger.post("dm-amy-kim", "kim", "하나");
    f.pollAfter(15);
    QTest::qWait(100);
    EXPECT_TRUE(f.messenger.acks().isEmpty());
    EXPECT_EQ(note->feature->lastSeq, 1);
    note->expand();
    ASSERT_TRUE(waitUntil([&] { return f.messenger.acks().size() == 1; }, 5000));
    EXPECT_EQ(f.messenger.acks()[0].value("seq"), 1);
}

TEST(ChatSticker, AuthStopsPollingAndStaleRepliesChangeNothing) {
    ChatFixture f;
    StickyController* note = f.openChat();
    f.messenger.setRoomName("amy", "kim", "a&b=c");
    f.connect(note);
    const auto list = f.server.requests("chat", "/api/msg/list");
    const QUrlQuery q(QString::fromLatin1(list.last().query));
    EXPECT_EQ(q.queryItemValue("room", QUrl::FullyDecoded), "a&b=c");
    EXPECT_EQ(q.queryItems().size(), 4);

    // A late list of the old room after a reconnect to another room changes nothing.
    f.messenger.addAccount("lee", "T-lee");
    f.messenger.post("a&b=c", "kim", "옛 방 1");
    f.messenger.post("a&b=c", "kim", "옛 방 2");
    f.messenger.delay("/api/msg/list", 400);
    f.clock.advance(20); // the old room's poll is on its way
    ASSERT_TRUE(waitUntil([&] { return f.listRequests() == list.size() + 1; }, 5000));
    f.messenger.delay("/api/msg/list", 0);
    ASSERT_TRUE(f.clickPick(note));
    ASSERT_FALSE(f.pickers->open.isEmpty());
    f.pickers->open.last()->pick({"lee", "이", std::nullopt});
    ASSERT_TRUE(f.click(note, "<연결>"));
    ASSERT_TRUE(waitUntil(
        [&] { return note->feature->room == QString("dm-amy-lee") && !note->feature->busy; }, 5000));
    QTest::qWait(600);
    f.settle();
    EXPECT_EQ(note->feature->lastSeq, 0);
    EXPECT_FALSE(f.text(note).contains("옛 방"));
    for (const QJsonObject& ack : f.messenger.acks())
        EXPECT_NE(ack.value("room"), "dm-amy-lee");

    // "auth" from the list: polling ends and the room is forgotten.
    f.messenger.expireToken("T-amy");
    f.pollAfter(20);
    EXPECT_FALSE(note->feature->room);
    EXPECT_FALSE(LumoraSession::shared().token);
    const qsizetype after = f.listRequests();
    f.clock.advance(60);
    QTest::qWait(100);
    EXPECT_EQ(f.listRequests(), after);
}

TEST(ChatSticker, ResetAndCloseEndEverything) {
    ChatFixture f;
    StickyController* note = f.openChat();
    f.connect(note);
    f.messenger.post("dm-amy-kim", "kim", "하나");
    f.messenger.post("dm-amy-kim", "kim", "둘");
    f.pollAfter(20);
    ASSERT_TRUE(f.clickPick(note));
    ASSERT_EQ(f.pickers->open.size(), 1);

    // A reply that comes after the reset changes nothing.
    f.messenger.post("dm-amy-kim", "kim", "늦음");
    f.messenger.delay("/api/msg/list", 300);
    const qsizetype polls = f.listRequests();
    chatPoll(note);
    ASSERT_TRUE(waitUntil([&] { return f.listRequests() > polls; }, 5000));
    featureResetOnLogout(note);
    EXPECT_EQ(f.text(note),
              "벡 채팅\n상대: <친구 선택>\n\n입력: \n<연결>  <보내기>  <벡에서 열기>\n로그아웃됨 — <로그인>");
    EXPECT_EQ(f.pickers->closed, 1);
    QTest::qWait(600);
    f.settle();
    EXPECT_FALSE(f.text(note).contains("늦음"));
    EXPECT_FALSE(note->feature->pollTimer.active());

    // Closing a connected sticker stops its poll and closes its picker.
    f.messenger.delay("/api/msg/list", 0);
    f.logIn("amy", "T-amy");
    f.connect(note);
    ASSERT_TRUE(f.clickPick(note));
    const int closed = f.pickers->closed;
    EXPECT_TRUE(note->feature->pollTimer.active());
    const ClockJob poll = note->feature->pollTimer;
    f.app.closeFeatureNote(note);
    EXPECT_EQ(f.pickers->closed, closed + 1);
    EXPECT_FALSE(poll.active());
    const qsizetype lists = f.listRequests();
    f.clock.advance(60);
    QTest::qWait(100);
    EXPECT_EQ(f.listRequests(), lists);
}
