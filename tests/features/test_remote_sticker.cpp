// The remote sticker against its fake server, with the in-memory keychain.
#include "fake_remote_service.h"
#include "feature_fixture.h"
#include "support/qt_print.h"

#include "core/error_log.h"
#include "core/keychain.h"
#include "core/keychain_bundle.h"
#include "features/feature_form.h"
#include "features/remote_chat_village_common.h"
#include "features/remote_sticker.h"
#include "platform/secret_store.h"

#include <QJsonArray>
#include <QTest>

namespace {

// The ampersand in k1 makes requests with the saved set check escaping too: sent raw, k1 would
// reach the server as "s1".
const RemoteKeys saved{"s1&x", "s2", "s3"};

// The server's accepted keys and the sticker's saved keys are set up separately. The constructor
// gives them to the server alone, so a test that wants the sticker to have keys calls saveKeys
// before opening it; without that call the sticker starts unconfigured.
struct RemoteFixture : FeatureFixture {
    RemoteFixture() {
        // The in-memory store goes in before any key is read or written, which keeps the tests off
        // the machine's real keychain.
        KC::use(std::make_shared<MemorySecretStore>());
        remote.setKeys(saved.k1, saved.k2, saved.k3);
        remote.setSessions(QJsonArray{QJsonObject{{"id", "a"}, {"status", "run"}, {"summary", "첫째"}},
                                      QJsonObject{{"id", "b"}, {"status", "idle"}, {"summary", "둘째"}}});
        remote.setLog("a", "a1\na2\na3\na4\na5");
        remote.setLog("b", "b1\nb2");
    }
    void saveKeys(const RemoteKeys& k) {
        KCBundle::set("remoteK1", k.k1);
        KCBundle::set("remoteK2", k.k2);
        KCBundle::set("remoteK3", k.k3);
    }
    // Opens the sticker and waits for the first session's tail when keys are saved.
    StickyController* openRemote(bool waitForTail = true) {
        StickyController* note = open(StickerFeatureKind::remote);
        EXPECT_TRUE(note);
        // "a5" is the last line of the log of "a", so seeing it means that the status reply and
        // the log request that follows it have both been handled. A test that saves no keys has to
        // pass false, as no tail will come.
        if (waitForTail) {
            EXPECT_TRUE(waitUntil([&] { return text(note).contains("a5"); }, 10000))
                << text(note).toStdString();
        }
        return note;
    }
    // The session line's arrow, after the session's own text.
    bool clickArrow(StickyController* note) {
        pastQuietMoment(note);
        const auto rect = featureLineTailRect(note, "세션:", "▾");
        EXPECT_TRUE(rect);
        // EXPECT_TRUE does not end the function, so the rectangle is tested again before it is
        // dereferenced; a missing arrow returns false and fails the caller's assertion.
        return rect && app.noteBodyClicked(note, rect->center(), Qt::NoModifier);
    }
    // A flag that is already clear satisfies this, so it belongs after the click that starts the
    // work. Log tails are awaited by their text instead, as in openRemote.
    bool idle(StickyController* note) {
        return waitUntil([&] { return !note->feature->busy; }, 10000);
    }
    // What lies between "요약:" and "다음 명령:".
    static QStringList summary(StickyController* note) {
        const QStringList lines = text(note).split('\n');
        const qsizetype a = lines.indexOf("요약:");
        qsizetype b = a + 1;
        while (b < lines.size() && !lines[b].startsWith("다음 명령:"))
            ++b;
        return lines.mid(a + 1, b - a - 1);
    }

    // The server belongs to the base fixture, so it is already constructed when this initialiser
    // runs.
    FakeRemoteService remote{server};
};

} // namespace

TEST(RemoteSticker, PartialKeyLinesFallBackToTheSavedSetWhole) {
    RemoteFixture f;
    f.saveKeys(saved);
    StickyController* note = f.openRemote();
    EXPECT_EQ(f.line(note, "키:"), "키: 저장됨 ✓");
    ASSERT_TRUE(f.click(note, "<키 설정>"));
    // k3 stays blank, which leaves the typed set incomplete: the refresh must then use the three
    // saved keys, not two new ones and an old one.
    ASSERT_TRUE(featureSetLine(note, "k1:", "k1: new&k2=x"));
    ASSERT_TRUE(featureSetLine(note, "k2:", "k2: 둘+셋"));
    ASSERT_TRUE(f.click(note, "<요약 새로고침>"));
    ASSERT_TRUE(f.idle(note));
    auto q = f.remote.queries("/api/status");
    // Opening the sticker sent the first status request; the refresh is the second, at index 1.
    ASSERT_EQ(q.size(), 2);
    EXPECT_EQ(q[1].value("k1"), saved.k1) << "a partial set is not mixed with the saved one";
    EXPECT_EQ(q[1].value("k2"), saved.k2);

    // All three typed: they go out intact and become the saved set.
    const RemoteKeys typed{"new&k2=x", "둘+셋", " 한글 = 3 "};
    // The typed k3 has a space at both ends, and the expected one has none: outer padding is
    // removed before sending and saving, while the inner spaces and the "=" stay.
    f.remote.setKeys(typed.k1, typed.k2, "한글 = 3");
    ASSERT_TRUE(featureSetLine(note, "k3:", "k3:" + typed.k3));
    ASSERT_TRUE(f.click(note, "<요약 새로고침>"));
    ASSERT_TRUE(f.idle(note));
    q = f.remote.queries("/api/status");
    ASSERT_EQ(q.size(), 3);
    EXPECT_EQ(q[2].value("k1"), typed.k1);
    EXPECT_EQ(q[2].value("k2"), typed.k2);
    EXPECT_EQ(q[2].value("k3"), "한글 = 3");
    EXPECT_EQ(KCBundle::get("remoteK1"), typed.k1);
    EXPECT_EQ(KCBundle::get("remoteK3"), "한글 = 3");
    EXPECT_EQ(f.lastLine(note), "세션 2건 갱신");
    // No key may reach the error log. The third key is searched for in its trimmed form, since
    // that is what was sent and a padded search text could miss it.
    for (const QString& line : ErrorLog::recent(ErrorLog::maxLines))
        for (const QString& key : {saved.k1, typed.k1, typed.k2, QString("한글 = 3")})
            EXPECT_FALSE(line.contains(key)) << line.toStdString();
}

TEST(RemoteSticker, NoKeysNoRequest) {
    RemoteFixture f;
    // With no keys there is no tail to wait for, so the helper's wait is turned off.
    StickyController* note = f.openRemote(false);
    f.settle();
    // The hint names the button without being one: only the button row's token acts.
    EXPECT_EQ(f.line(note, "키:"), "키: 미설정 — 위 줄의 [키 설정]을 눌러 k1/k2/k3 입력");
    EXPECT_FALSE(featureTokenRect(note, "<키 설정>", 1));
    ASSERT_TRUE(f.click(note, "<요약 새로고침>"));
    EXPECT_EQ(f.lastLine(note), "3중키(k1,k2,k3)를 먼저 입력하세요");
    ASSERT_TRUE(f.click(note, "<보내기>"));
    EXPECT_EQ(f.lastLine(note), "3중키를 먼저 입력하세요");
    // The count covers opening the sticker as well as both clicks: missing keys stop a request
    // before it is sent, not after the server refuses it.
    EXPECT_EQ(f.server.requestCount(), 0);
}

TEST(RemoteSticker, StatusRepliesSessionsAndIndex) {
    RemoteFixture f;
    f.saveKeys(saved);
    f.remote.setSessions(
        QJsonArray{QJsonObject{{"id", "a"}}, QJsonObject{{"id", "b"}}, QJsonObject{{"id", "c"}}});
    StickyController* note = f.open(StickerFeatureKind::remote);
    ASSERT_TRUE(f.idle(note));
    // Two clicks move from "a" to "c", index 2. The first case then delivers two sessions, for
    // which index 2 is out of range, so it has to go back to 0.
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(f.clickArrow(note));
    EXPECT_EQ(f.line(note, "세션:"), "세션: c [] ▾");

    struct Case {
        const char* name;
        FakeReply reply;
        int sessions, index;
        QString status;
    } cases[] = {
        {"shorter list resets the index", FakeReply::json(200, R"({"rows":"x","list":[{"id":1},{"id":2}]})"),
         2, 0, "세션 2건 갱신"},
        {"403 keeps the list", FakeReply::json(403, R"([{"id":9}])"), 2, 0, "키 불일치(403)"},
        {"closed connection keeps the list", FakeReply::closeConnection(), 2, 0, "연결 실패"},
        {"500 page keeps the list", FakeReply::html(500, "<html>"), 2, 0, "상태 조회 실패 (HTTP 500)"},
        {"bare array", FakeReply::json(200, R"([{"id":"x","상태":"s"}])"), 1, 0, "세션 1건 갱신"},
    };
    // The cases share one note and depend on their order: the 2 sessions expected by the failing
    // rows are those the first row left behind, and the last row replaces them with one.
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        f.server.route("remote", "GET", "/api/status", {c.reply});
        ASSERT_TRUE(f.click(note, "<요약 새로고침>"));
        ASSERT_TRUE(f.idle(note));
        f.settle();
        EXPECT_EQ(note->feature->sessions.size(), c.sessions);
        EXPECT_EQ(note->feature->sessionIndex, c.index);
        EXPECT_EQ(f.lastLine(note), c.status);
    }
    EXPECT_EQ(f.line(note, "세션:"), "세션: x [s] ▾");
}

// The session the line shows is the one an order goes to: a status request that failed keeps both;
// only a list the server gave, empty or not, replaces them.
TEST(RemoteSticker, AFailedStatusKeepsTheShownSessionForTheNextOrder) {
    RemoteFixture f;
    f.saveKeys(saved);
    f.remote.setSessions(QJsonArray{QJsonObject{{"id", "s-101"}, {"status", "run"}}});
    f.remote.setLog("s-101", "s1");
    StickyController* note = f.open(StickerFeatureKind::remote);
    // The id "s-101" does not contain "s1", so the session line cannot satisfy this wait before
    // the log tail arrives.
    ASSERT_TRUE(waitUntil([&] { return f.text(note).contains("s1"); }, 10000));
    const QString shown = "세션: s-101 [run] ▾";
    ASSERT_EQ(f.line(note, "세션:"), shown);

    // The 500 carries a well-formed empty list on purpose: if its body were believed, the session
    // would vanish and the next order would go out without a target. A 200 whose body is a page,
    // is cut short or has no list counts as a failure too, not as an empty list.
    struct Case {
        const char* name;
        FakeReply reply;
        QString status;
    } cases[] = {
        {"500", FakeReply::json(500, R"({"items":[]})"), "상태 조회 실패 (HTTP 500)"},
        {"503 page", FakeReply::html(503, "<html>busy</html>"), "상태 조회 실패 (HTTP 503)"},
        {"200 page", FakeReply::html(200, "<html>login</html>"), "상태 조회 실패 (응답을 읽을 수 없음)"},
        {"200 cut short", FakeReply::json(200, R"({"items":[{"id":"s-2")"),
         "상태 조회 실패 (응답을 읽을 수 없음)"},
        {"200 without a list", FakeReply::json(200, R"({"ok":true})"),
         "상태 조회 실패 (응답을 읽을 수 없음)"},
    };
    // The fake server keeps its orders across the cases, so the expected total grows by one per
    // round.
    int orders = 0;
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        f.server.route("remote", "GET", "/api/status", {c.reply});
        ASSERT_TRUE(f.click(note, "<요약 새로고침>"));
        // Read straight after the click, before the wait lets the reply's text take its place.
        EXPECT_EQ(f.lastLine(note), "조회 중…");
        ASSERT_TRUE(f.idle(note));
        f.settle();
        EXPECT_EQ(f.lastLine(note), c.status);
        EXPECT_EQ(f.line(note, "세션:"), shown);
        // The command is typed anew in each round because an accepted order clears the line.
        ASSERT_TRUE(featureSetLine(note, "다음 명령:", "다음 명령: 빌드"));
        ASSERT_TRUE(f.click(note, "<보내기>"));
        ASSERT_TRUE(f.idle(note));
        ASSERT_EQ(f.remote.orders().size(), ++orders);
        EXPECT_EQ(f.remote.orders().last().value("세션"), "s-101");
    }

    // An empty list the server gave empties the line and the summary with it.
    f.server.route("remote", "GET", "/api/status", {FakeReply::json(200, R"({"items":[]})")});
    ASSERT_TRUE(f.click(note, "<요약 새로고침>"));
    ASSERT_TRUE(f.idle(note));
    f.settle();
    EXPECT_EQ(f.lastLine(note), "세션 0건 (HTTP 200)");
    EXPECT_EQ(f.line(note, "세션:"), "세션: (없음) ▾");
    // The old tail has to go along with the session, or the note would show a log that belongs to
    // nothing in the list.
    EXPECT_EQ(RemoteFixture::summary(note), QStringList{""});
    ASSERT_TRUE(featureSetLine(note, "다음 명령:", "다음 명령: 빌드"));
    ASSERT_TRUE(f.click(note, "<보내기>"));
    ASSERT_TRUE(f.idle(note));
    ASSERT_EQ(f.remote.orders().size(), ++orders);
    EXPECT_FALSE(f.remote.orders().last().contains("세션"));
}

TEST(RemoteSticker, TailsAndOrders) {
    RemoteFixture f;
    f.saveKeys(saved);
    // Five lines here are not blank, and the summary takes the last four, so the long one drops
    // out. The newline at the end must not use up one of the four places.
    f.remote.setLog("a", "  \n" + QString(50, 'x') + "\n\t\nl2\nl3\nl4\nl5\n");
    StickyController* note = f.open(StickerFeatureKind::remote);
    ASSERT_TRUE(waitUntil([&] { return f.text(note).contains("l5"); }, 10000));
    EXPECT_EQ(RemoteFixture::summary(note), (QStringList{"l2", "l3", "l4", "l5"}));
    EXPECT_EQ(f.line(note, "세션:"), "세션: a [run] ▾");

    // The order goes with the shown session's id; the line is cleared after it was taken.
    ASSERT_TRUE(featureSetLine(note, "다음 명령:", "다음 명령: 빌드 & 배포"));
    ASSERT_TRUE(f.click(note, "<보내기>"));
    ASSERT_TRUE(f.idle(note));
    f.settle();
    ASSERT_EQ(f.remote.orders().size(), 1);
    EXPECT_EQ(f.remote.orders()[0].value("지시"), "빌드 & 배포");
    EXPECT_EQ(f.remote.orders()[0].value("세션"), "a");
    EXPECT_EQ(f.lastLine(note), "지시 등록 ✓ id=t1");
    EXPECT_EQ(f.line(note, "다음 명령:"), "다음 명령: ");

    // Typing goes on while an order is out: the new text stays.
    f.remote.delay("/api/task", 300);
    ASSERT_TRUE(featureSetLine(note, "다음 명령:", "다음 명령: 하나"));
    ASSERT_TRUE(f.click(note, "<보내기>"));
    ASSERT_TRUE(featureSetLine(note, "다음 명령:", "다음 명령: 둘"));
    ASSERT_TRUE(f.idle(note));
    f.settle();
    EXPECT_EQ(f.lastLine(note), "지시 등록 ✓ id=t2");
    EXPECT_EQ(f.line(note, "다음 명령:"), "다음 명령: 둘");

    // Without a session the order carries no "세션".
    note->feature->sessions.clear();
    note->feature->sessionIndex = -1;
    f.remote.delay("/api/task", 0);
    ASSERT_TRUE(f.click(note, "<보내기>"));
    ASSERT_TRUE(f.idle(note));
    ASSERT_EQ(f.remote.orders().size(), 3);
    EXPECT_FALSE(f.remote.orders()[2].contains("세션"));
    EXPECT_EQ(f.line(note, "다음 명령:"), "다음 명령: ");

    // A refusal is the server's text, on one line.
    f.server.route("remote", "POST", "/api/task",
                   {FakeReply::json(200, R"({"ok":false,"안내":"대기\n<보내기>"})")});
    ASSERT_TRUE(featureSetLine(note, "다음 명령:", "다음 명령: 넷"));
    ASSERT_TRUE(f.click(note, "<보내기>"));
    ASSERT_TRUE(f.idle(note));
    f.settle();
    EXPECT_EQ(f.lastLine(note), "거부: 대기 <보내기>");
    // A refused order stays in the line so that it can be sent again, which the next click does.
    EXPECT_EQ(f.line(note, "다음 명령:"), "다음 명령: 넷");
    ASSERT_TRUE(f.click(note, "<보내기>")) << "the refusal's token is no button";
    ASSERT_TRUE(f.idle(note));
    // Three accepted orders and two refused ones. The count is taken from the server's requests
    // because the replaced route answers the last two.
    EXPECT_EQ(f.server.requests("remote", "/api/task").size(), 5);
}

TEST(RemoteSticker, LateRepliesLandNowhereAstray) {
    RemoteFixture f;
    f.saveKeys(saved);
    StickyController* note = f.openRemote();

    // "<뒤로>" before the log page's reply: the main page stays whole.
    f.remote.delay("/api/log", 300);
    ASSERT_TRUE(f.click(note, "<전체 요약>"));
    EXPECT_EQ(note->feature->pageId, "log");
    ASSERT_TRUE(f.click(note, "<뒤로>"));
    const qsizetype logs = f.server.requests("remote", "/api/log").size();
    ASSERT_TRUE(waitUntil([&] { return f.server.requests("remote", "/api/log").size() >= logs; }, 5000));
    // The wait outlasts the 300 ms delay, so a late log reply has had time to do its damage before
    // the page is checked.
    QTest::qWait(700);
    f.settle();
    EXPECT_NE(f.lastLine(note), featureDamagedText);
    EXPECT_EQ(f.line(note, "세션:"), "세션: a [run] ▾");
    EXPECT_EQ(RemoteFixture::summary(note), (QStringList{"a2", "a3", "a4", "a5"}));

    // "▾" before the first session's tail: the second session shows its own tail only.
    f.remote.delay("/api/log", 0);
    f.remote.setLog("a", "late-a");
    // The delay is raised for the request about "a" and lifted before the arrow is clicked, so
    // that the tail of "b" can overtake it. A reply has to be matched to the session now shown;
    // taking whichever lands last would put "late-a" under "b".
    f.remote.delay("/api/log", 400);
    remoteShowSession(note); // a tail of "a" on its way
    f.remote.delay("/api/log", 0);
    ASSERT_TRUE(f.clickArrow(note));
    EXPECT_EQ(f.line(note, "세션:"), "세션: b [idle] ▾");
    EXPECT_TRUE(waitUntil(
        [&] {
            return RemoteFixture::summary(note) == QStringList{"b1", "b2"};
        },
        5000))
        << RemoteFixture::summary(note).join('|').toStdString();
    QTest::qWait(800); // the tail of "a" lands meanwhile
    f.settle();
    EXPECT_EQ(RemoteFixture::summary(note), (QStringList{"b1", "b2"}));

    // The log page of a visit gets that visit's fill only.
    f.remote.setLog("b", "visit-1");
    f.remote.delay("/api/log", 400);
    ASSERT_TRUE(f.click(note, "<전체 요약>"));
    ASSERT_TRUE(f.click(note, "<뒤로>"));
    f.remote.setLog("b", "visit-2");
    f.remote.delay("/api/log", 0);
    ASSERT_TRUE(f.click(note, "<전체 요약>"));
    ASSERT_TRUE(waitUntil([&] { return f.text(note).contains("visit-2"); }, 5000));
    QTest::qWait(700);
    f.settle();
    EXPECT_FALSE(f.text(note).contains("visit-1"));
    EXPECT_EQ(f.lastLine(note), "로그 1줄 · 방금 갱신");

    // A log that cannot be had says so instead of loading for ever.
    f.server.route("remote", "GET", "/api/log", {FakeReply::html(502, "<html>")});
    ASSERT_TRUE(f.click(note, "<뒤로>"));
    ASSERT_TRUE(f.click(note, "<전체 요약>"));
    EXPECT_EQ(f.lastLine(note), "불러오는 중…");
    // Waiting for any change, not for the expected text, lets a wrong message fail in the
    // comparison below, where it is printed.
    ASSERT_TRUE(waitUntil([&] { return f.lastLine(note) != "불러오는 중…"; }, 5000));
    EXPECT_EQ(f.lastLine(note), "로그를 불러오지 못했습니다");
}

TEST(RemoteSticker, LogPageBeforeTheStatusReplyAndKeysAfterAVisit) {
    RemoteFixture f;
    f.saveKeys(saved);
    // The delay leaves the session list empty while the log page opens. The status reply then
    // lands on a page that is not its own: it may store the sessions but must not rewrite the
    // lines shown.
    f.remote.delay("/api/status", 300);
    StickyController* note = f.open(StickerFeatureKind::remote);
    featurePush(note, "log"); // the link's page=log, right after opening
    EXPECT_EQ(f.lastLine(note), "세션을 먼저 선택하세요");
    ASSERT_TRUE(f.idle(note));
    f.settle();
    EXPECT_EQ(f.text(note).section('\n', 0, 0), "전체 요약");
    EXPECT_EQ(f.lastLine(note), "세션을 먼저 선택하세요");
    EXPECT_EQ(note->feature->sessions.size(), 2) << "the list is kept for the main page";

    ASSERT_TRUE(f.click(note, "<뒤로>"));
    // The tail appears without another refresh: going back builds the main page from the stored
    // list and loads the log of its first session.
    ASSERT_TRUE(waitUntil([&] { return f.text(note).contains("a5"); }, 5000));
    ASSERT_TRUE(f.click(note, "<키 설정>"));
    EXPECT_TRUE(f.text(note).contains("k1: \nk2: \nk3: "));
    // Visiting the log page rebuilds the main page without the key lines. The next click on the
    // button must therefore open them again, not act as if they were still there.
    ASSERT_TRUE(f.click(note, "<전체 요약>"));
    ASSERT_TRUE(f.click(note, "<뒤로>"));
    EXPECT_FALSE(f.text(note).contains("k1: "));
    ASSERT_TRUE(f.click(note, "<키 설정>"));
    EXPECT_TRUE(f.text(note).contains("키: 아래 3줄 입력 후 [요약 새로고침]\nk1: \nk2: \nk3: "));
    EXPECT_FALSE(featureTokenRect(note, "<요약 새로고침>", 1));
}
