#include "net/auth_transport.h"
#include "net/json_transport.h"
#include "net_probe.h"
#include "support/fake_service_server.h"

#include <QJsonDocument>
#include <QMutex>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

namespace {

const QJsonObject okBody{{"ok", true}};

// A forward HTTP proxy on 127.0.0.1 that answers every request itself and remembers request lines.
class FakeProxy {
public:
    FakeProxy() {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    buffers_[s] += s->readAll();
                    const QByteArray& buf = buffers_[s];
                    if (!buf.contains("\r\n\r\n")) return;
                    lines_.append(buf.left(buf.indexOf("\r\n")));
                    const QByteArray body = R"({"via":"proxy"})";
                    s->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                             QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
                    s->disconnectFromHost();
                });
            }
        });
    }
    quint16 port() const { return server_.serverPort(); }
    QList<QByteArray> requestLines() const { return lines_; }

private:
    QTcpServer server_; // lives on the test thread: the test turns the event loop while it waits
    QHash<QTcpSocket*, QByteArray> buffers_;
    QList<QByteArray> lines_;
};

// Sets an environment variable for the scope of a test.
struct ScopedEnv {
    ScopedEnv(const char* name, const QByteArray& value) : name_(name) { qputenv(name, value); }
    ~ScopedEnv() { qunsetenv(name_); }
    const char* name_;
};

} // namespace

// A request whose connection closes unanswered reaches the server once; the caller sees the loss.
TEST(HttpExchange, ClosedConnectionIsNotSentAgain) {
    FakeServiceServer server;
    server.route("svc", "POST", "/pay", {FakeReply::closeConnection(), FakeReply::json(200, okBody)});
    server.route("svc", "GET", "/read", {FakeReply::closeConnection(), FakeReply::json(200, okBody)});
    Probe<JsonObjectResult> post, get;
    postJSONAuth(server.serviceBase("svc") + "/pay", {{"amount", 1000}}, "tok", post.completion());
    getJSON(server.serviceBase("svc") + "/read", get.completion());
    for (const auto* p : {&post, &get}) {
        ASSERT_TRUE(p->wait());
        const JsonObjectResult r = p->first();
        ASSERT_FALSE(r.ok());
        const auto* e = std::get_if<TransportError>(&r.error());
        ASSERT_TRUE(e);
        EXPECT_EQ(e->code, UrlError::networkConnectionLost);
    }
    QThread::msleep(300); // a re-send would have arrived by now
    EXPECT_EQ(server.requests("svc", "/pay").size(), 1);
    EXPECT_EQ(server.requests("svc", "/read").size(), 1);
}

// A token or a body goes to no other origin; a redirect to one is a failure. A body is never sent a
// second time, so a 307 or 308 of a POST fails too. Other same-origin redirects, and plain reads
// elsewhere, are followed.
TEST(HttpExchange, RedirectsKeepTokenAndBodyHome) {
    enum class Call { authGet, authPost, plainPost, plainGet };
    struct Case {
        const char* name;
        Call call;
        int status;
        bool otherOrigin;
        bool followed;
    } cases[] = {
        {"authorised GET, 307 elsewhere", Call::authGet, 307, true, false},
        {"authorised POST, 307 elsewhere", Call::authPost, 307, true, false},
        {"authorised GET, 302 elsewhere", Call::authGet, 302, true, false},
        {"POST without token, 308 elsewhere", Call::plainPost, 308, true, false},
        {"plain GET, 302 elsewhere", Call::plainGet, 302, true, true},
        {"authorised POST, 307 same origin", Call::authPost, 307, false, false},
        {"authorised GET, 301 same origin", Call::authGet, 301, false, true},
        {"authorised GET, 307 same origin", Call::authGet, 307, false, true},
        {"POST, 302 same origin becomes a GET", Call::plainPost, 302, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeServiceServer home, elsewhere;
        FakeServiceServer& target = c.otherOrigin ? elsewhere : home;
        const QByteArray location = (target.serviceBase("svc") + "/moved").toUtf8();
        home.route("svc", "GET", "/start", {FakeReply::redirect(c.status, location)});
        home.route("svc", "POST", "/start", {FakeReply::redirect(c.status, location)});
        target.route("svc", "GET", "/moved", {FakeReply::json(200, okBody)});
        target.route("svc", "POST", "/moved", {FakeReply::json(200, okBody)});
        const QString url = home.serviceBase("svc") + "/start";
        const QJsonObject body{{"text", "secret"}};
        Probe<JsonObjectResult> p;
        switch (c.call) {
        case Call::authGet:
            authGetJSON(url, "tok", p.completion());
            break;
        case Call::authPost:
            authPostJSON(url, "tok", body, p.completion());
            break;
        case Call::plainPost:
            postJSON(url, body, p.completion());
            break;
        case Call::plainGet:
            getJSON(url, p.completion());
            break;
        }
        ASSERT_TRUE(p.wait());
        const auto moved = target.requests("svc", "/moved");
        if (!c.followed) {
            ASSERT_FALSE(p.first().ok());
            EXPECT_TRUE(std::holds_alternative<TransportError>(p.first().error()));
            EXPECT_TRUE(moved.isEmpty());
            continue;
        }
        ASSERT_TRUE(p.first().ok()) << describe(p.first().error()).toStdString();
        EXPECT_EQ(p.first().value(), okBody);
        ASSERT_EQ(moved.size(), 1);
        if (c.call == Call::authGet) {
            EXPECT_EQ(moved[0].header("Authorization"), "Bearer tok");
        }
    }
}

// Requests go through the proxy the environment names; this machine's own loopback stays direct.
TEST(HttpExchange, UsesTheSystemProxy) {
    FakeProxy proxy;
    FakeServiceServer server;
    server.route("svc", "GET", "/direct", {FakeReply::json(200, okBody)});
    // Qt never proxies loopback names; 0.0.0.0 is this machine too, so a call that went direct
    // would find nothing listening rather than leave the machine.
    const QString target = QStringLiteral("http://0.0.0.0:%1/via").arg(closedPort());
    {
        ScopedEnv env("http_proxy", "http://127.0.0.1:" + QByteArray::number(proxy.port()));
        Probe<JsonObjectResult> p;
        getJSON(target, p.completion());
        ASSERT_TRUE(p.wait());
        ASSERT_TRUE(p.first().ok()) << describe(p.first().error()).toStdString();
        EXPECT_EQ(p.first().value().value("via").toString(), "proxy");
        ASSERT_EQ(proxy.requestLines().size(), 1);
        EXPECT_TRUE(proxy.requestLines()[0].startsWith("GET " + target.toUtf8()))
            << proxy.requestLines()[0].data();
    }
}

// On an offline Linux machine the name lookup is what fails; that is the network-down case, which
// the retry rule tries again. Runs in a network namespace without interfaces (ctest net_offline).
TEST(Offline, NameLookupFailureIsRetriedAsNetworkDown) {
    if (!qEnvironmentVariableIsSet("ZR_OFFLINE_NAMESPACE"))
        GTEST_SKIP() << "runs in a network namespace of its own: ctest -R net_offline_namespace";
    std::vector<int> asked;
    QMutex lock;
    Probe<JsonObjectResult> p;
    AuthTransport::getJSON(
        "http://memo.lumora.example/api/merge", "tok", 2,
        [&](int attempt) {
            QMutexLocker guard(&lock);
            asked.push_back(attempt);
            return 0.01;
        },
        p.completion());
    ASSERT_TRUE(p.wait());
    const JsonObjectResult r = p.first();
    ASSERT_FALSE(r.ok());
    const auto* e = std::get_if<TransportError>(&r.error());
    ASSERT_TRUE(e);
    EXPECT_EQ(e->qtError, QNetworkReply::HostNotFoundError);
    EXPECT_EQ(e->code, UrlError::notConnectedToInternet);
    QMutexLocker guard(&lock);
    EXPECT_EQ(asked, (std::vector<int>{1, 2}));
}
