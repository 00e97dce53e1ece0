// The remote, chat-list and village requests against fake servers: what goes on the wire and what
// the replies come to.
#include "fake_remote_service.h"
#include "fake_village_service.h"
#include "features/chat_service.h"
#include "features/remote_service.h"
#include "features/village_service.h"
#include "support/fake_service_server.h"

#include <QUrlQuery>
#include <gtest/gtest.h>

namespace {

// Waits for a completion that runs on the network thread.
template <class T> struct Landing {
    // Guards value, which the completion writes on the network thread while the test thread polls
    // it.
    QMutex lock;
    std::optional<T> value;
    void set(const T& v) {
        QMutexLocker g(&lock);
        value = v;
    }
    // Polls for up to five seconds and returns an empty optional if nothing landed, so callers
    // assert on the result before they use it. The lock is taken for each check and released in
    // between; holding it for the whole wait would keep set() out.
    std::optional<T> wait() {
        waitUntil(
            [&] {
                QMutexLocker g(&lock);
                return value.has_value();
            },
            5000);
        QMutexLocker g(&lock);
        return value;
    }
};

} // namespace

// Each key holds characters that a query string treats specially: a bare & would split the
// parameter, + could be read as a blank, and %20 would be decoded once too often unless its
// percent sign is itself escaped.
TEST(RemoteCalls, KeysArriveIntactAndSessionsComeBack) {
    FakeServiceServer server;
    FakeRemoteService remote(server);
    const RemoteKeys keys{"a&b", "+1=2 ", "한글%20"};
    remote.setKeys(keys.k1, keys.k2, keys.k3);
    remote.setSessions(QJsonArray{QJsonObject{{"id", "s1"}}, QJsonObject{{"id", "s2"}}});
    Landing<RemoteStatusOutcome> got;
    ASSERT_TRUE(RemoteAPI::status(remote.base(), keys, [&](const RemoteStatusOutcome& o) { got.set(o); }));
    const auto out = got.wait();
    ASSERT_TRUE(out);
    EXPECT_EQ(out->statusText(), "세션 2건 갱신");
    const auto q = remote.queries("/api/status");
    ASSERT_EQ(q.size(), 1);
    EXPECT_EQ(q[0].value("k1"), keys.k1);
    EXPECT_EQ(q[0].value("k2"), keys.k2);
    EXPECT_EQ(q[0].value("k3"), keys.k3);

    // Two layers of optional: the outer one says that the completion ran, the inner one whether it
    // brought an object. Both are checked before the value is read.
    Landing<std::optional<QJsonObject>> log;
    remote.setLog("s&2", "line");
    ASSERT_TRUE(
        RemoteAPI::log(remote.base(), keys, "s&2", [&](const std::optional<QJsonObject>& r) { log.set(r); }));
    const auto logReply = log.wait();
    ASSERT_TRUE(logReply && *logReply);
    EXPECT_EQ((*logReply)->value("log"), "line");
}

// The route hands out its three replies in order, one per request, and the loop waits for each
// outcome before asking again, so reply and expected text stay paired. The 403 carries a valid
// array, which shows that the HTTP status is judged before the body.
TEST(RemoteCalls, StatusFailuresAndARefusedBase) {
    FakeServiceServer server;
    server.route("remote", "GET", "/api/status",
                 {FakeReply::json(403, QByteArray(R"([{"id":1}])")), FakeReply::html(500, "<html>x</html>"),
                  FakeReply::closeConnection()});
    const QString base = server.serviceBase("remote");
    const QStringList expected{"키 불일치(403)", "상태 조회 실패 (HTTP 500)", "연결 실패"};
    for (const QString& text : expected) {
        Landing<RemoteStatusOutcome> got;
        ASSERT_TRUE(
            RemoteAPI::status(base, {"1", "2", "3"}, [&](const RemoteStatusOutcome& o) { got.set(o); }));
        const auto out = got.wait();
        ASSERT_TRUE(out);
        EXPECT_EQ(out->statusText(), text);
    }
    // A base that forms no URL is reported by the return value alone; the completion must not run
    // as well, hence the FAIL in it.
    EXPECT_FALSE(
        RemoteAPI::status("not a base", {"1", "2", "3"}, [](const RemoteStatusOutcome&) { FAIL(); }));
    EXPECT_EQ(RemoteAPI::getTimeout, 60);
}

TEST(RemoteCalls, OrderGoesAsJsonAndIsRead) {
    FakeServiceServer server;
    FakeRemoteService remote(server);
    // The same three keys go into the order body below; the fake refuses an order whose keys
    // differ from its own.
    remote.setKeys("1", "2", "3");
    Landing<RemoteOrderOutcome> got;
    RemoteAPI::order(remote.base(), remoteOrderBody({"1", "2", "3"}, "빌드 & 테스트", QString("7")),
                     [&](const RemoteOrderOutcome& o) { got.set(o); });
    const auto out = got.wait();
    ASSERT_TRUE(out);
    EXPECT_EQ(out->statusText, "지시 등록 ✓ id=t1");
    ASSERT_EQ(remote.orders().size(), 1);
    // The & and the blanks travel inside JSON, so they need no URL escaping and must arrive
    // unchanged.
    EXPECT_EQ(remote.orders()[0].value("지시"), "빌드 & 테스트");
    EXPECT_EQ(remote.orders()[0].value("세션"), "7");
}

TEST(ChatCalls, RoomArrivesAsOneParameter) {
    FakeServiceServer server;
    server.route("vesk", "GET", "/api/msg/list", {FakeReply::json(200, QByteArray(R"([{"seq":1}])"))});
    Landing<ChatListResult> got;
    ChatAPI::list(server.serviceBase("vesk"), "tok", "a&b=c", 3,
                  [&](const ChatListResult& r) { got.set(r); });
    const auto out = got.wait();
    ASSERT_TRUE(out);
    EXPECT_EQ(out->kind, ChatListResult::Kind::rows);
    const auto reqs = server.requests("vesk", "/api/msg/list");
    ASSERT_EQ(reqs.size(), 1);
    // The query is parsed from the raw bytes of the request, so this checks the escaping on the
    // wire and not just the URL builder.
    const QUrlQuery q(QString::fromLatin1(reqs[0].query));
    EXPECT_EQ(q.queryItemValue("room", QUrl::FullyDecoded), "a&b=c");
    EXPECT_EQ(q.queryItemValue("token"), "tok");
    EXPECT_EQ(q.queryItemValue("since"), "3");
    // An unescaped room would arrive as room=a plus a stray b=c, making five parameters.
    EXPECT_EQ(q.queryItems().size(), 4);

    Landing<ChatListResult> bad;
    ChatAPI::list("not a base", "tok", "r", 0, [&](const ChatListResult& r) { bad.set(r); });
    // No wait here: the completion has to run before list() returns. This differs from
    // RemoteAPI::status, which returns false for such a base and leaves its completion uncalled.
    ASSERT_TRUE(bad.value) << "a URL that does not form fails at once";
    EXPECT_EQ(bad.value->kind, ChatListResult::Kind::failed);
}

TEST(VillageCalls, OwnerWithoutTokenAndFailures) {
    FakeServiceServer server;
    FakeVillageService village(server);
    Landing<std::optional<QJsonObject>> got;
    VillageAPI::act(village.base(), "guest", "상태",
                    [&](const std::optional<QJsonObject>& r) { got.set(r); });
    const auto out = got.wait();
    ASSERT_TRUE(out && *out);
    EXPECT_EQ((*out)->value("위치"), "광장");
    const auto reqs = server.requests("village", "/village/api/action");
    ASSERT_EQ(reqs.size(), 1);
    // Comparing whole objects also rules out extra fields, and the order of the keys does not
    // matter.
    EXPECT_EQ(reqs[0].jsonBody(), (QJsonObject{{"owner", "guest"}, {"text", "상태"}}));
    EXPECT_EQ(reqs[0].header("Content-Type"), "application/json");
    EXPECT_FALSE(reqs[0].hasHeader("Authorization"));

    // This route takes over from the fake's own answer for the same path. The status is 200, so
    // only the unreadable body can make the call fail.
    server.route("village", "POST", "/village/api/action", {FakeReply::html(200, "<html>")});
    Landing<std::optional<QJsonObject>> html;
    VillageAPI::act(village.base(), "guest", "x", [&](const std::optional<QJsonObject>& r) { html.set(r); });
    const auto failed = html.wait();
    ASSERT_TRUE(failed);
    // The completion did run, as the line above shows, but the inner optional is empty: a failure
    // is reported through the callback and not by silence.
    EXPECT_FALSE(*failed);
}
