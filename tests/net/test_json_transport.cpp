#include "net/auth_transport.h"
#include "net/json_transport.h"
#include "net/net_retry.h"
#include "net_probe.h"
#include "support/fake_service_server.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <atomic>
#include <gtest/gtest.h>

// Qt's own hook that runs the routines registered for application shutdown.
void qt_call_post_routines();

namespace {

const TransportError* transportError(const NetFailure& f) {
    return std::get_if<TransportError>(&f);
}

enum class Call { Post, Get, GetArray, PostAuth };
const char* callName(Call c) {
    switch (c) {
    case Call::Post:
        return "postJSON";
    case Call::Get:
        return "getJSON";
    case Call::GetArray:
        return "getJSONArray";
    case Call::PostAuth:
        return "postJSONAuth";
    }
    return "";
}

// Starts one call; the probe of the array call gets the array result.
void start(Call c, const QString& url, double timeout, const Probe<JsonObjectResult>& object,
           const Probe<JsonArrayResult>& array) {
    switch (c) {
    case Call::Post:
        return postJSON(url, {{"a", 1}}, timeout, object.completion());
    case Call::Get:
        return getJSON(url, timeout, object.completion());
    case Call::GetArray:
        return getJSONArray(url, timeout, array.completion());
    case Call::PostAuth:
        return postJSONAuth(url, {{"a", 1}}, "tok", timeout, object.completion());
    }
}

} // namespace

// The status never decides: a body of the expected kind is a success, anything else is decode.
TEST(JsonTransport, ReplyClassificationByBodyKindWhateverTheStatus) {
    struct Body {
        const char* name;
        QByteArray bytes;
        bool html;
        bool isObject, isObjectArray;
    } bodies[] = {
        {"object with error", R"({"error":"서버 오류"})", false, true, false},
        {"empty object", "{}", false, true, false},
        {"empty", "", false, false, false},
        {"empty array", "[]", false, false, true},
        {"array of objects", R"([{"id":"a"},{"id":"b"}])", false, false, true},
        {"array with a number", R"([{"id":"a"},2])", false, false, false},
        {"bare string", R"("ok")", false, false, false},
        {"bare number", "42", false, false, false},
        {"html page", "<html><body>Bad Gateway</body></html>", true, false, false},
        {"broken json", R"({"ok":tru)", false, false, false},
    };
    const int statuses[] = {200, 401, 404, 500};
    const Call calls[] = {Call::Post, Call::Get, Call::GetArray, Call::PostAuth};

    FakeServiceServer server;
    struct Pending {
        QString label;
        Call call;
        bool expectSuccess;
        QByteArray body;
        Probe<JsonObjectResult> object;
        Probe<JsonArrayResult> array;
    };
    std::vector<std::unique_ptr<Pending>> pending;
    int n = 0;
    for (const Body& b : bodies) {
        for (int status : statuses) {
            for (Call c : calls) {
                const QByteArray path = "/case" + QByteArray::number(n++);
                const QByteArray method = (c == Call::Post || c == Call::PostAuth) ? "POST" : "GET";
                server.route("svc", method, path,
                             {b.html ? FakeReply::html(status, b.bytes) : FakeReply::json(status, b.bytes)});
                auto p = std::make_unique<Pending>();
                p->label = QStringLiteral("%1 %2 %3").arg(callName(c)).arg(status).arg(b.name);
                p->call = c;
                p->expectSuccess = c == Call::GetArray ? b.isObjectArray : b.isObject;
                p->body = b.bytes;
                start(c, server.serviceBase("svc") + QString::fromLatin1(path), 20, p->object, p->array);
                pending.push_back(std::move(p));
            }
        }
    }
    // A 204 carries no body at all.
    server.route("svc", "GET", "/nocontent", {FakeReply::json(204, QByteArray())});
    Probe<JsonObjectResult> noContent;
    getJSON(server.serviceBase("svc") + "/nocontent", noContent.completion());

    for (const auto& p : pending) {
        const std::string label = p->label.toStdString();
        if (p->call == Call::GetArray) {
            ASSERT_TRUE(p->array.wait(20000)) << label;
            const JsonArrayResult r = p->array.first();
            ASSERT_EQ(r.ok(), p->expectSuccess) << label;
            if (r.ok())
                EXPECT_EQ(r.value().size(), QJsonDocument::fromJson(p->body).array().size()) << label;
            else
                EXPECT_TRUE(isNetErr(r.error(), NetErr::Kind::Decode)) << label;
        } else {
            ASSERT_TRUE(p->object.wait(20000)) << label;
            const JsonObjectResult r = p->object.first();
            ASSERT_EQ(r.ok(), p->expectSuccess) << label;
            if (r.ok())
                EXPECT_EQ(r.value(), QJsonDocument::fromJson(p->body).object()) << label;
            else
                EXPECT_TRUE(isNetErr(r.error(), NetErr::Kind::Decode)) << label;
        }
    }
    ASSERT_TRUE(noContent.wait());
    EXPECT_TRUE(isNetErr(noContent.first().error(), NetErr::Kind::Decode));
}

// A URL text that does not form a URL fails before the call returns, on the caller's thread, and
// nothing reaches the server. So does a token that would break the header apart.
TEST(JsonTransport, BadUrlFailsSynchronouslyWithNothingSent) {
    FakeServiceServer server;
    const QString good = server.serviceBase("svc") + "/x";
    const QString bad[] = {server.serviceBase("svc") + "/a b", "", server.serviceBase("svc") + "/%zz"};
    int calls = 0;
    for (const QString& url : bad) {
        for (Call c : {Call::Post, Call::Get, Call::GetArray, Call::PostAuth}) {
            Probe<JsonObjectResult> object;
            Probe<JsonArrayResult> array;
            start(c, url, 1, object, array);
            ++calls;
            const std::string label = std::string(callName(c)) + " " + url.toStdString();
            if (c == Call::GetArray) {
                ASSERT_EQ(array.count(), 1u) << label;
                EXPECT_TRUE(isNetErr(array.first().error(), NetErr::Kind::Network)) << label;
                EXPECT_EQ(array.firstThread(), QThread::currentThread());
            } else {
                ASSERT_EQ(object.count(), 1u) << label;
                EXPECT_TRUE(isNetErr(object.first().error(), NetErr::Kind::Network)) << label;
                EXPECT_EQ(object.firstThread(), QThread::currentThread());
            }
        }
    }
    for (const QString& token :
         {QStringLiteral("tok\r\nX-Injected: 1"), QStringLiteral("tok\nx"), QStringLiteral("a\0b")}) {
        Probe<JsonObjectResult> p;
        postJSONAuth(good, {{"a", 1}}, token, p.completion());
        ASSERT_EQ(p.count(), 1u);
        EXPECT_TRUE(isNetErr(p.first().error(), NetErr::Kind::Network));
    }
    EXPECT_EQ(calls, 12);
    QThread::msleep(200);
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_EQ(server.connectionCount(), 0);
}

// The application sets Content-Type on POSTs and Authorization on the authorised one, and no other
// header of its own; the rest are the HTTP client's usual ones.
TEST(JsonTransport, HeadersAndBodyAsSent) {
    FakeServiceServer server;
    for (const QByteArray method : {"GET", "POST"})
        server.route("svc", method, "/h", {FakeReply::json(200, QByteArray("{}"))});
    const QString url = server.serviceBase("svc") + "/h";
    const QJsonObject body{{"owner", "kim"},
                           {"n", 1.5},
                           {"list", QJsonArray{QJsonValue("x"), QJsonValue(2)}},
                           {"글", "한글 \"따옴표\""}};
    Probe<JsonObjectResult> post, auth, get;
    Probe<JsonArrayResult> getArray;
    postJSON(url, body, post.completion());
    ASSERT_TRUE(post.wait());
    postJSONAuth(url, body, "abc.123", auth.completion());
    ASSERT_TRUE(auth.wait());
    getJSON(url, get.completion());
    ASSERT_TRUE(get.wait());
    getJSONArray(url, getArray.completion());
    ASSERT_TRUE(getArray.wait());

    const auto reqs = server.requests("svc", "/h");
    ASSERT_EQ(reqs.size(), 4);
    const QSet<QByteArray> clientOwn{"host",       "connection",    "accept-encoding", "accept-language",
                                     "user-agent", "content-length"};
    struct Expect {
        QByteArray method, contentType, authorization;
    } expect[] = {{"POST", "application/json", ""},
                  {"POST", "application/json", "Bearer abc.123"},
                  {"GET", "", ""},
                  {"GET", "", ""}};
    for (int i = 0; i < 4; ++i) {
        const ReceivedRequest& r = reqs[i];
        EXPECT_EQ(r.method, expect[i].method) << i;
        EXPECT_EQ(r.hasHeader("Content-Type"), !expect[i].contentType.isEmpty()) << i;
        EXPECT_EQ(r.header("Content-Type"), expect[i].contentType) << i;
        EXPECT_EQ(r.hasHeader("Authorization"), !expect[i].authorization.isEmpty()) << i;
        EXPECT_EQ(r.header("Authorization"), expect[i].authorization) << i;
        for (const auto& [name, value] : r.headers) {
            const QByteArray lower = name.toLower();
            EXPECT_TRUE(clientOwn.contains(lower) || lower == "content-type" || lower == "authorization")
                << i << " unexpected header " << name.toStdString();
        }
        if (r.method == "POST")
            EXPECT_EQ(QJsonDocument::fromJson(r.body).object(), body) << i;
        else
            EXPECT_TRUE(r.body.isEmpty()) << i;
    }
}

// A body that cannot be serialised goes out empty instead of with its number turned into null.
TEST(JsonTransport, UnserialisableBodyGoesOutEmpty) {
    FakeServiceServer server;
    server.route("svc", "POST", "/nan", {FakeReply::json(200, QByteArray(R"({"error":"no body"})"))});
    Probe<JsonObjectResult> p;
    postJSON(server.serviceBase("svc") + "/nan", {{"x", qQNaN()}, {"y", 1}}, p.completion());
    ASSERT_TRUE(p.wait());
    ASSERT_TRUE(p.first().ok());
    const auto reqs = server.requests("svc", "/nan");
    ASSERT_EQ(reqs.size(), 1);
    EXPECT_TRUE(reqs[0].body.isEmpty());
}

// An idle time-out gives the client's "timed out" error (the retry rule's -1001), once, also when
// the late reply arrives afterwards. Completions run off the caller's thread.
TEST(JsonTransport, TimeOutCompletesOnceWithTimedOut) {
    FakeServiceServer server;
    server.route("svc", "GET", "/slow", {FakeReply::json(200, QByteArray("{}")).delayed(1500)});
    server.route("svc", "POST", "/silent", {FakeReply::noAnswer()});
    Probe<JsonObjectResult> slow, silent;
    const qint64 t0 = steadyMs();
    getJSON(server.serviceBase("svc") + "/slow", 0.3, slow.completion());
    postJSON(server.serviceBase("svc") + "/silent", {}, 0.3, silent.completion());
    for (const auto* p : {&slow, &silent}) {
        ASSERT_TRUE(p->wait());
        const TransportError* e = transportError(p->first().error());
        ASSERT_TRUE(e);
        EXPECT_EQ(e->code, UrlError::timedOut);
        EXPECT_GE(p->firstAt() - t0, 280); // the slow reply would have given a success, not this
        EXPECT_NE(p->firstThread(), QThread::currentThread());
    }
    QThread::msleep(1500); // the slow reply has come and gone by now
    QCoreApplication::processEvents();
    EXPECT_EQ(slow.count(), 1u);
    EXPECT_EQ(silent.count(), 1u);
}

TEST(JsonTransport, DefaultTimeOutIsEightSeconds) {
    FakeServiceServer server;
    server.route("svc", "GET", "/silent", {FakeReply::noAnswer()});
    Probe<JsonObjectResult> p;
    const qint64 t0 = steadyMs();
    getJSON(server.serviceBase("svc") + "/silent", p.completion());
    ASSERT_TRUE(p.wait(25000));
    const TransportError* e = transportError(p.first().error());
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, UrlError::timedOut);
    EXPECT_GE(p.firstAt() - t0, 7900);
    EXPECT_LT(p.firstAt() - t0, 15000); // late on a loaded machine, but not a longer limit
}

TEST(JsonTransport, RefusedAndClosedConnectionsGiveTheirTransportErrors) {
    FakeServiceServer server;
    server.route("svc", "POST", "/close", {FakeReply::closeConnection()});
    Probe<JsonObjectResult> refused, closed;
    getJSON(QStringLiteral("http://127.0.0.1:%1/x").arg(closedPort()), refused.completion());
    postJSON(server.serviceBase("svc") + "/close", {{"a", 1}}, closed.completion());
    ASSERT_TRUE(refused.wait());
    ASSERT_TRUE(closed.wait());
    ASSERT_TRUE(transportError(refused.first().error()));
    EXPECT_EQ(transportError(refused.first().error())->code, UrlError::cannotConnectToHost);
    ASSERT_TRUE(transportError(closed.first().error()));
    EXPECT_EQ(transportError(closed.first().error())->code, UrlError::networkConnectionLost);
    // An unknown scheme is the client's own refusal, not ours: it still arrives asynchronously.
    Probe<JsonObjectResult> scheme;
    getJSON(QStringLiteral("foo://127.0.0.1:%1/x").arg(server.port()), scheme.completion());
    ASSERT_TRUE(scheme.wait());
    ASSERT_TRUE(transportError(scheme.first().error()));
    EXPECT_EQ(transportError(scheme.first().error())->code, UrlError::unsupportedURL);
    QThread::msleep(100);
    QCoreApplication::processEvents();
    EXPECT_EQ(refused.count(), 1u);
    EXPECT_EQ(closed.count(), 1u);
    EXPECT_EQ(scheme.count(), 1u);
}

TEST(JsonTransport, QtErrorsMapOntoTheRetryRulesNumbers) {
    using E = QNetworkReply::NetworkError;
    EXPECT_EQ(urlErrorCode(E::TimeoutError), -1001);
    EXPECT_EQ(urlErrorCode(E::ConnectionRefusedError), -1004);
    EXPECT_EQ(urlErrorCode(E::RemoteHostClosedError), -1005);
    EXPECT_EQ(urlErrorCode(E::TemporaryNetworkFailureError), -1009);
    EXPECT_EQ(urlErrorCode(E::NetworkSessionFailedError), -1009);
    EXPECT_EQ(urlErrorCode(E::HostNotFoundError), -1009); // offline on Linux: retried
    EXPECT_TRUE(
        NetRetry::transient(TransportError{urlErrorCode(E::HostNotFoundError), E::HostNotFoundError, {}}));
    EXPECT_EQ(urlErrorCode(E::SslHandshakeFailedError), -1200);
    EXPECT_EQ(urlErrorCode(E::OperationCanceledError), -999);
    // Qt's names for 4xx and 5xx replies are statuses, not transport failures.
    for (E e : {E::ContentNotFoundError, E::AuthenticationRequiredError, E::ProtocolInvalidOperationError,
                E::InternalServerError, E::ServiceUnavailableError, E::UnknownServerError})
        EXPECT_TRUE(isHttpStatusError(e)) << int(e);
    for (E e : {E::RemoteHostClosedError, E::ProtocolFailure, E::TimeoutError, E::SslHandshakeFailedError})
        EXPECT_FALSE(isHttpStatusError(e)) << int(e);
}

// The time-out counts idle time: a reply that keeps arriving in pieces outlives it.
TEST(JsonTransport, TimeOutIsRestartedByProgress) {
    FakeServiceServer server;
    QByteArray body = R"({"text":")" + QByteArray(60, 'x') + R"("})";
    server.route("svc", "GET", "/trickle", {FakeReply::json(200, body).trickled(8, 200)});
    Probe<JsonObjectResult> p;
    const qint64 t0 = steadyMs();
    getJSON(server.serviceBase("svc") + "/trickle", 0.7, p.completion());
    ASSERT_TRUE(p.wait());
    ASSERT_TRUE(p.first().ok()) << describe(p.first().error()).toStdString();
    EXPECT_GE(p.firstAt() - t0, 1300); // nearly twice the time-out
    EXPECT_EQ(p.first().value().value("text").toString().size(), 60);
}

// A compressed reply is read whole, however it arrives: Qt inflates it as it is read, so what Qt
// counts as held is not always all there is.
TEST(JsonTransport, CompressedReplyArrivesWhole) {
    QByteArray text;
    for (int i = 0; text.size() < 400'000; ++i)
        text += "메모 " + QByteArray::number(i) + " ";
    const QByteArray body = R"({"text":")" + text + R"("})";
    const QByteArray deflated = qCompress(body).mid(4); // a zlib stream without Qt's length prefix
    struct Case {
        const char* name;
        QByteArray path;
        FakeReply reply;
    } cases[] = {
        {"whole", "/whole", FakeReply::json(200, deflated)},
        {"in pieces", "/pieces", FakeReply::json(200, deflated).trickled(6, 30)},
        {"in chunks", "/chunks", FakeReply::json(200, deflated).trickled(6, 30).inChunks()},
    };
    FakeServiceServer server;
    for (Case& c : cases) {
        c.reply.headers.append({QByteArray("Content-Encoding"), QByteArray("deflate")});
        server.route("svc", "GET", c.path, {c.reply});
        Probe<JsonObjectResult> p;
        getJSON(server.serviceBase("svc") + c.path, 10, p.completion());
        ASSERT_TRUE(p.wait()) << c.name;
        ASSERT_TRUE(p.first().ok()) << c.name << ": " << describe(p.first().error()).toStdString();
        EXPECT_EQ(p.first().value().value("text").toString(), QString::fromUtf8(text)) << c.name;
    }
}

// Quitting with a request in flight and a retry waiting still completes each call once, as
// cancelled; a call made after that completes at once instead of going nowhere. Run in a child
// process, since it stops the network thread for good.
[[noreturn]] void quitWithCallsPending() {
    const auto cancelled = [](const Probe<JsonObjectResult>& p) {
        const auto* e = p.count() == 1 && !p.first().ok() ? transportError(p.first().error()) : nullptr;
        return e && e->code == UrlError::cancelled;
    };
    FakeServiceServer server;
    server.route("svc", "GET", "/silent", {FakeReply::noAnswer()});
    server.route("svc", "GET", "/busy", {FakeReply::html(503, "<p>busy</p>")});
    Probe<JsonObjectResult> inFlight, waiting, late;
    auto retryAsked = std::make_shared<std::atomic<bool>>(false);
    getJSON(server.serviceBase("svc") + "/silent", 60, inFlight.completion());
    const RetryDelay longWait = [retryAsked](int) {
        *retryAsked = true;
        return 60.0;
    };
    AuthTransport::getJSON(server.serviceBase("svc") + "/busy", "t", 60, longWait, waiting.completion());
    const bool started =
        server.waitForRequests(2, 10000) && waitUntil([&] { return bool(*retryAsked); }, 10000);
    qt_call_post_routines();
    getJSON(server.serviceBase("svc") + "/silent", 60, late.completion());
    std::_Exit(started && cancelled(inFlight) && cancelled(waiting) && cancelled(late) ? 0 : 1);
}

TEST(NetThreadDeathTest, ShutDownCompletesEveryPendingCall) {
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // other threads are running: no plain fork
    EXPECT_EXIT(quitWithCallsPending(), testing::ExitedWithCode(0), "");
}
