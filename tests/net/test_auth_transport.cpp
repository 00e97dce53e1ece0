#include "net/auth_transport.h"
#include "net/net_retry.h"
#include "net_probe.h"
#include "support/fake_service_server.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QTcpServer>
#include <gtest/gtest.h>

namespace {

// The real back-off rule, scaled down, remembering which attempts asked for a wait.
struct RecordingDelay {
    double scale = 0.05;
    std::shared_ptr<QMutex> lock = std::make_shared<QMutex>();
    std::shared_ptr<std::vector<int>> attempts = std::make_shared<std::vector<int>>();
    RetryDelay fn() const {
        return [=, *this](int attempt) {
            QMutexLocker guard(lock.get());
            attempts->push_back(attempt);
            return NetRetry::delay(attempt) * scale;
        };
    }
    std::vector<int> asked() const {
        QMutexLocker guard(lock.get());
        return *attempts;
    }
};

FakeReply html(int status) {
    return FakeReply::html(status, "<html><body>busy</body></html>");
}
FakeReply object(int status, const char* json) {
    return FakeReply::json(status, QByteArray(json));
}

} // namespace

// What the caller gets after how many requests, for the server behaviours the retry rule separates.
TEST(AuthTransport, RetryOutcomes) {
    enum class Want { Success, Congested, Decode, Transport };
    struct Case {
        const char* name;
        QList<FakeReply> replies;
        Want want;
        int attempts;
        QByteArray successBody = {};
        int transportCode = 0;
    } cases[] = {
        {"503 twice then 200",
         {html(503), html(503), object(200, R"({"ok":true})")},
         Want::Success,
         3,
         R"({"ok":true})"},
        {"503 html three times", {html(503)}, Want::Congested, 3},
        {"429 object is retried, third counts",
         {object(429, R"({"error":"a"})"), object(429, R"({"error":"b"})"), object(429, R"({"error":"c"})")},
         Want::Success,
         3,
         R"({"error":"c"})"},
        {"502, 504, then 200 with an array",
         {object(502, "{}"), html(504), object(200, "[]")},
         Want::Decode,
         3},
        {"500 html is not retried", {html(500)}, Want::Decode, 1},
        {"401 object is a success",
         {object(401, R"({"error":"invalid token"})")},
         Want::Success,
         1,
         R"({"error":"invalid token"})"},
        {"200 empty body", {object(200, "")}, Want::Decode, 1},
        {"closed three times",
         {FakeReply::closeConnection()},
         Want::Transport,
         3,
         {},
         UrlError::networkConnectionLost},
        {"closed once then fine",
         {FakeReply::closeConnection(), object(200, R"({"ok":1})")},
         Want::Success,
         2,
         R"({"ok":1})"},
        {"silent three times", {FakeReply::noAnswer()}, Want::Transport, 3, {}, UrlError::timedOut},
    };

    // Each case has a server of its own, so no case waits for another's connections.
    struct Running {
        FakeServiceServer server;
        const Case* c;
        QByteArray path;
        RecordingDelay delay;
        Probe<JsonObjectResult> get, post;
    };
    std::vector<std::unique_ptr<Running>> running;
    int n = 0;
    for (const Case& c : cases) {
        auto r = std::make_unique<Running>();
        r->c = &c;
        r->path = "/case" + QByteArray::number(n++);
        // GET and POST get their own script each.
        r->server.route("memo", "GET", r->path, c.replies);
        r->server.route("memo", "POST", r->path, c.replies);
        const QString url = r->server.serviceBase("memo") + QString::fromLatin1(r->path);
        const double timeout = c.replies.first().kind == FakeReply::Kind::NoAnswer ? 0.3 : 3;
        AuthTransport::getJSON(url, "tok", timeout, r->delay.fn(), r->get.completion());
        AuthTransport::postJSON(url, "tok", {{"n", 1}}, timeout, r->delay.fn(), r->post.completion());
        running.push_back(std::move(r));
    }
    for (const auto& r : running) {
        for (const auto* probe : {&r->get, &r->post}) {
            const std::string label = std::string(r->c->name) + (probe == &r->get ? " GET" : " POST");
            ASSERT_TRUE(probe->wait(15000)) << label;
            const JsonObjectResult res = probe->first();
            switch (r->c->want) {
            case Want::Success:
                ASSERT_TRUE(res.ok()) << label << ": " << describe(res.error()).toStdString();
                EXPECT_EQ(res.value(), QJsonDocument::fromJson(r->c->successBody).object()) << label;
                break;
            case Want::Congested:
                ASSERT_FALSE(res.ok()) << label;
                EXPECT_TRUE(isNetErr(res.error(), NetErr::Kind::Congested)) << label;
                break;
            case Want::Decode:
                ASSERT_FALSE(res.ok()) << label;
                EXPECT_TRUE(isNetErr(res.error(), NetErr::Kind::Decode)) << label;
                break;
            case Want::Transport: {
                ASSERT_FALSE(res.ok()) << label;
                const auto* e = std::get_if<TransportError>(&res.error());
                ASSERT_TRUE(e) << label;
                EXPECT_EQ(e->code, r->c->transportCode) << label;
                break;
            }
            }
        }
        const auto reqs = r->server.requests("memo", r->path);
        const qsizetype gets =
            std::count_if(reqs.begin(), reqs.end(), [](auto& q) { return q.method == "GET"; });
        const qsizetype posts = reqs.size() - gets;
        // No attempt reaches the server twice, also when the connection closes unanswered. (A retry
        // that Qt puts on a connection the server has just closed fails before it is sent: then the
        // server sees one request fewer, never one more.)
        EXPECT_LE(gets, r->c->attempts) << r->c->name;
        EXPECT_LE(posts, r->c->attempts) << r->c->name;
        EXPECT_GE(gets, 1) << r->c->name;
        EXPECT_GE(posts, 1) << r->c->name;
        // Two calls (GET and POST) share the delay recorder; each asks once per retry.
        std::vector<int> expected;
        for (int a = 1; a < r->c->attempts; ++a)
            expected.insert(expected.end(), 2, a);
        std::vector<int> asked = r->delay.asked();
        std::sort(asked.begin(), asked.end());
        EXPECT_EQ(asked, expected) << r->c->name;
    }
    QThread::msleep(100);
    for (const auto& r : running) {
        EXPECT_EQ(r->get.count(), 1u) << r->c->name;
        EXPECT_EQ(r->post.count(), 1u) << r->c->name;
    }
}

// The waits follow the back-off rule (here at half of real time): 0.8-1.2 s after the first
// reply and 2.5-2.9 s after the second. Every attempt carries the full body and the same token.
TEST(AuthTransport, WaitsBetweenAttemptsAndResendsEverything) {
    FakeServiceServer server;
    server.route("memo", "POST", "/api/merge", {html(503), html(503), object(200, R"({"ok":true})")});
    const double scale = 0.5;
    const qint64 slackMs = 1500; // a loaded machine answers late, never early
    RecordingDelay delay{scale};
    Probe<JsonObjectResult> p;
    const QJsonObject body{
        {"key", "sticky"}, {"items", QJsonArray{QJsonObject{{"id", "a"}}}}, {"deleted", QJsonArray{}}};
    AuthTransport::postJSON(server.serviceBase("memo") + "/api/merge", "abc.1", body, 5, delay.fn(),
                            p.completion());
    ASSERT_TRUE(p.wait(15000));
    ASSERT_TRUE(p.first().ok());

    const auto reqs = server.requests("memo", "/api/merge");
    ASSERT_EQ(reqs.size(), 3);
    for (const ReceivedRequest& r : reqs) {
        EXPECT_EQ(r.header("Authorization"), "Bearer abc.1");
        EXPECT_EQ(r.header("Content-Type"), "application/json");
        EXPECT_EQ(QJsonDocument::fromJson(r.body).object(), body);
    }
    const qint64 gap1 = reqs[1].receivedAtMs - reqs[0].receivedAtMs;
    const qint64 gap2 = reqs[2].receivedAtMs - reqs[1].receivedAtMs;
    EXPECT_GE(gap1, qint64(800 * scale));
    EXPECT_LE(gap1, qint64(1200 * scale) + slackMs);
    EXPECT_GE(gap2, qint64(2500 * scale));
    EXPECT_LE(gap2, qint64(2900 * scale) + slackMs);
}

TEST(AuthTransport, GetCarriesOnlyTheAuthorizationHeaderOfItsOwn) {
    FakeServiceServer server;
    server.route("memo", "GET", "/api/merge", {object(200, R"({"items":[]})")});
    Probe<JsonObjectResult> p;
    authGetJSON(server.serviceBase("memo") + "/api/merge?key=sticky", "t0k", p.completion());
    ASSERT_TRUE(p.wait());
    const auto reqs = server.requests("memo", "/api/merge");
    ASSERT_EQ(reqs.size(), 1);
    EXPECT_EQ(reqs[0].query, "key=sticky");
    EXPECT_EQ(reqs[0].header("Authorization"), "Bearer t0k");
    EXPECT_FALSE(reqs[0].hasHeader("Content-Type"));
}

TEST(AuthTransport, RefusedConnectionIsRetriedOtherErrorsAreNot) {
    RecordingDelay refusedDelay, schemeDelay;
    Probe<JsonObjectResult> refused, scheme, bad;
    AuthTransport::getJSON(QStringLiteral("http://127.0.0.1:%1/x").arg(closedPort()), "t", 1,
                           refusedDelay.fn(), refused.completion());
    AuthTransport::getJSON("foo://127.0.0.1/x", "t", 1, schemeDelay.fn(), scheme.completion());
    ASSERT_TRUE(refused.wait());
    ASSERT_TRUE(scheme.wait());
    EXPECT_EQ(std::get<TransportError>(refused.first().error()).code, UrlError::cannotConnectToHost);
    EXPECT_EQ(refusedDelay.asked(), (std::vector<int>{1, 2}));
    EXPECT_EQ(std::get<TransportError>(scheme.first().error()).code, UrlError::unsupportedURL);
    EXPECT_TRUE(schemeDelay.asked().empty());

    // Bad URL text and a token that would break the header fail before the call returns.
    authGetJSON("http://127.0.0.1/a b", "t", bad.completion());
    ASSERT_EQ(bad.count(), 1u);
    EXPECT_TRUE(isNetErr(bad.first().error(), NetErr::Kind::Network));
    Probe<JsonObjectResult> injected;
    authPostJSON("http://127.0.0.1:9/x", "t\r\nHost: elsewhere", {}, injected.completion());
    ASSERT_EQ(injected.count(), 1u);
    EXPECT_TRUE(isNetErr(injected.first().error(), NetErr::Kind::Network));
}

TEST(NetRetry, Rules) {
    for (int s : {429, 502, 503, 504})
        EXPECT_TRUE(NetRetry::congested(s)) << s;
    for (int s : {0, 200, 401, 404, 428, 430, 500, 501, 505})
        EXPECT_FALSE(NetRetry::congested(s)) << s;
    EXPECT_TRUE(NetRetry::shouldRetry(503, 1));
    EXPECT_TRUE(NetRetry::shouldRetry(429, 2));
    EXPECT_FALSE(NetRetry::shouldRetry(503, 3));
    EXPECT_FALSE(NetRetry::shouldRetry(401, 1));
    for (int code : {-1001, -1004, -1005, -1009})
        EXPECT_TRUE(NetRetry::transient(TransportError{code, {}, {}})) << code;
    for (int code : {-1, -999, -1003, -1200, -1002})
        EXPECT_FALSE(NetRetry::transient(TransportError{code, {}, {}})) << code;
    EXPECT_FALSE(NetRetry::transient(NetFailure(NetErr::congested())));

    double min1 = 10, max1 = 0, min2 = 10, max2 = 0;
    for (int i = 0; i < 2000; ++i) {
        const double d1 = NetRetry::delay(1), d2 = NetRetry::delay(2), d3 = NetRetry::delay(3);
        min1 = std::min(min1, d1), max1 = std::max(max1, d1);
        min2 = std::min(min2, std::min(d2, d3)), max2 = std::max(max2, std::max(d2, d3));
    }
    EXPECT_GE(min1, 0.8);
    EXPECT_LE(max1, 1.2);
    EXPECT_GE(min2, 2.5);
    EXPECT_LE(max2, 2.9);
    // The jitter is drawn fresh: it spreads over its range.
    EXPECT_GT(max1 - min1, 0.3);
    EXPECT_GT(max2 - min2, 0.3);
}
