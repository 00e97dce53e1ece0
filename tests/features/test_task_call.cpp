// The task-order service's transport against the fake server: status and body whatever the status.
#include "features/task_call.h"
#include "features/task_rules.h"
#include "support/fake_service_server.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {

// Turns the callback into a return value by running the event loop until the reply is in. A
// timeout also returns an empty optional, but the failed expectation has marked the test by then.
std::optional<TaskReply> sendAndWait(const QString& base, const QByteArray& method, const QString& path,
                                     const std::optional<QJsonObject>& body = std::nullopt) {
    // The outer optional says that the callback has run, the inner one is what it delivered. With
    // a single level, a callback that delivers no reply would look like one still awaited.
    std::optional<std::optional<TaskReply>> got;
    taskSend(base, method, path, body, [&got](const std::optional<TaskReply>& r) { got = r; });
    EXPECT_TRUE(waitUntil([&] { return got.has_value(); }, 15000));
    return got.value_or(std::nullopt);
}

} // namespace

TEST(TaskSend, EveryStatusArrivesWithItsBody) {
    FakeServiceServer server;
    // A challenge header can set off an HTTP client's own login handling, which may hide the
    // reply. The Bearer and Basic variants check that status 401 and the body, even an empty one,
    // still get through.
    FakeReply wwwAuth = FakeReply::json(401, QByteArray(R"({"err":"auth"})"));
    wwwAuth.headers << qMakePair(QByteArray("WWW-Authenticate"), QByteArray("Bearer realm=\"vesk\""));
    FakeReply wwwAuthEmpty = FakeReply::html(401, "");
    wwwAuthEmpty.headers << qMakePair(QByteArray("WWW-Authenticate"), QByteArray("Basic realm=\"x\""));
    // The error code in the body outranks the status: a 503 with "scope" is "범위밖" and not "재시도",
    // and a 200 with "owner" is "남의것" and not "성공". A 201 is classed as "오류" although its body
    // says ok. The array [1,2] is valid JSON but no object, so it arrives as text alone.
    struct Case {
        const char* name;
        FakeReply reply;
        int status;
        bool object;
        const char* cls;
    } cases[] = {
        {"200 list", FakeReply::json(200, QByteArray(R"({"ok":true,"목록":[]})")), 200, true, "성공"},
        {"201", FakeReply::json(201, QByteArray(R"({"ok":true})")), 201, true, "오류"},
        {"401 without a challenge", FakeReply::json(401, QByteArray("")), 401, false, "만료"},
        {"401 with WWW-Authenticate", wwwAuth, 401, true, "만료"},
        {"401 with a Basic challenge and no body", wwwAuthEmpty, 401, false, "만료"},
        {"403", FakeReply::json(403, QByteArray(R"({"안내":"남의 작업"})")), 403, true, "남의것"},
        {"429", FakeReply::html(429, "slow down"), 429, false, "재시도"},
        {"500", FakeReply::html(500, "<h1>boom</h1>"), 500, false, "재시도"},
        {"503 with scope", FakeReply::json(503, QByteArray(R"({"error":"scope"})")), 503, true, "범위밖"},
        {"200 with Korean code", FakeReply::json(200, QByteArray(R"({"오류":"owner"})")), 200, true,
         "남의것"},
        {"200 not JSON", FakeReply::html(200, "<html>hi</html>"), 200, false, "성공"},
        {"200 JSON array", FakeReply::json(200, QByteArray("[1,2]")), 200, false, "성공"},
    };
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A path of its own for each case, /api/tasks/0 and upwards, keeps one case's route from
        // answering another.
        const QByteArray path = "/api/tasks/" + QByteArray::number(i++);
        server.route("vesk", "GET", path, {c.reply});
        const auto r = sendAndWait(server.serviceBase("vesk"), "GET", QString::fromLatin1(path));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, c.status);
        EXPECT_EQ(r->object.has_value(), c.object);
        // The text is there whether or not the body could be read as an object, so an HTML error
        // page is not lost.
        EXPECT_EQ(r->text, QString::fromUtf8(c.reply.body));
        EXPECT_EQ(featureTaskClassify(r->status, taskErrCode(r->object)), QString::fromUtf8(c.cls));
    }
}

TEST(TaskSend, BodyDecodingKeepsEveryCharacter) {
    FakeServiceServer server;
    // Bytes that are not valid UTF-8 are replaced one for one: 0xff, 0xfe and the cut-off 0xc3
    // give three U+FFFD. The byte order mark in the second body must survive as U+FEFF, which a
    // decoder that strips it would fail.
    server.route("vesk", "GET", "/bad", {FakeReply::html(500, QByteArray("a\xff\xfe b\xc3"))});
    server.route("vesk", "GET", "/bom", {FakeReply::html(400, QByteArray("\xef\xbb\xbf오류"))});
    EXPECT_EQ(sendAndWait(server.serviceBase("vesk"), "GET", "/bad")->text,
              QStringLiteral("a\uFFFD\uFFFD b\uFFFD"));
    EXPECT_EQ(sendAndWait(server.serviceBase("vesk"), "GET", "/bom")->text, QStringLiteral("\uFEFF오류"));
}

TEST(TaskSend, LostConnectionHasNoStatus) {
    FakeServiceServer server;
    server.route("vesk", "POST", "/api/task", {FakeReply::closeConnection()});
    const auto r = sendAndWait(server.serviceBase("vesk"), "POST", "/api/task", QJsonObject{{"지시", "x"}});
    // A lost connection still delivers a reply, with status 0 and no text. That differs from the
    // empty optional given when no URL can be formed, and it lets the classifier answer "재시도".
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 0);
    EXPECT_FALSE(r->object);
    EXPECT_EQ(r->text, "");
    // Sending a POST again after a lost connection could register the same order twice, as the
    // server may have taken the first.
    EXPECT_EQ(server.requests("vesk", "/api/task").size(), 1) << "no retry";
    EXPECT_EQ(featureTaskClassify(r->status, ""), "재시도");
}

TEST(TaskSend, PostBodyAsJsonAndGetWithoutOne) {
    FakeServiceServer server;
    server.route("vesk", "POST", "/api/cancel", {FakeReply::json(200, QByteArray(R"({"ok":true})"))});
    server.route("vesk", "GET", "/api/tasks", {FakeReply::json(200, QByteArray(R"({"ok":true})"))});
    ASSERT_TRUE(sendAndWait(server.serviceBase("vesk"), "POST", "/api/cancel",
                            QJsonObject{{"token", "t"}, {"id", "42"}}));
    ASSERT_TRUE(sendAndWait(server.serviceBase("vesk"), "GET", "/api/tasks?token=a%2Bb"));
    const auto posts = server.requests("vesk", "/api/cancel");
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(posts[0].header("Content-Type"), "application/json");
    EXPECT_EQ(posts[0].jsonBody(), (QJsonObject{{"token", "t"}, {"id", "42"}}));
    const auto gets = server.requests("vesk", "/api/tasks");
    ASSERT_EQ(gets.size(), 1);
    // The caller's encoding passes through untouched: decoded, "%2B" would become a plus sign,
    // which many servers read as a space; encoded again, it would become "%252B".
    EXPECT_EQ(gets[0].query, "token=a%2Bb");
    EXPECT_FALSE(gets[0].hasHeader("Content-Type"));
}

TEST(TaskSend, NoUrlCompletesBeforeReturning) {
    // A space in the host and an unclosed IPv6 bracket both make the URL invalid.
    for (const QString& base : {QStringLiteral("http://exa mple"), QStringLiteral("http://[::1")}) {
        SCOPED_TRACE(base.toStdString());
        bool called = false, empty = false;
        taskSend(base, "GET", "/api/tasks", std::nullopt, [&](const std::optional<TaskReply>& r) {
            called = true;
            empty = !r.has_value();
        });
        // No event loop runs between the call and this check, so the callback has to fire inside
        // taskSend. Callers must be ready for it before taskSend returns.
        EXPECT_TRUE(called);
        EXPECT_TRUE(empty);
    }
}
