#include "net/http_exchange.h"
#include "net/json_transport.h"
#include "net_probe.h"
#include "support/fake_service_server.h"

#include <QCoreApplication>
#include <QFile>
#include <arpa/inet.h>
#include <atomic>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// An HTTP server on 127.0.0.1 that answers one request with `total` bytes of a JSON-looking body,
// written as the client takes them: it holds no more than one chunk itself.
class EndlessReplyServer {
public:
    EndlessReplyServer(qint64 total, bool declareLength) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&at), sizeof at);
        ::listen(listener_, 1);
        socklen_t length = sizeof at;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&at), &length);
        port_ = ntohs(at.sin_port);
        thread_ = std::thread([this, total, declareLength] { serve(total, declareLength); });
    }
    ~EndlessReplyServer() {
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/chat").arg(port_); }
    qint64 sent() const { return sent_; }

private:
    void serve(qint64 total, bool declareLength) {
        const int client = ::accept(listener_, nullptr, nullptr);
        if (client < 0) return;
        char request[4096];
        (void)::recv(client, request, sizeof request, 0);
        QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n";
        if (declareLength) head += "Content-Length: " + QByteArray::number(total) + "\r\n";
        head += "\r\n{\"answer\":\"";
        ::send(client, head.constData(), size_t(head.size()), MSG_NOSIGNAL);
        const QByteArray chunk(1024 * 1024, 'a');
        while (sent_ < total) {
            const ssize_t n = ::send(client, chunk.constData(),
                                     size_t(std::min<qint64>(chunk.size(), total - sent_)), MSG_NOSIGNAL);
            if (n <= 0) break; // the client stopped reading and closed
            sent_ += n;
        }
        ::close(client);
    }

    int listener_ = -1;
    quint16 port_ = 0;
    std::thread thread_;
    std::atomic<qint64> sent_ = 0;
};

qint64 statusKiB(const char* field) {
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field)) return line.mid(qstrlen(field)).trimmed().split(' ').first().toLongLong();
    return 0;
}

// Starts a new peak for VmHWM.
void resetPeak() {
    QFile refs("/proc/self/clear_refs");
    if (refs.open(QIODevice::WriteOnly)) refs.write("5");
}

// Sends `spec` through the network thread and waits for its outcome.
std::optional<HttpOutcome> exchange(const HttpRequestSpec& spec) {
    auto got = std::make_shared<std::optional<HttpOutcome>>();
    NetThread::send(spec, [got](const HttpOutcome& o) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [got, o] { *got = o; });
    });
    waitUntil([&] { return got->has_value(); }, 10000);
    return *got;
}

} // namespace

// A 256 MiB reply (a chat answer gone wrong, or a hostile server) fails the call and reading stops;
// the process grows by the limit and what Qt's HTTP layer has read ahead by the time the call ends
// it (a few MiB, up to about 25 on a loaded machine), never by the reply's size.
TEST(ReplyLimit, AHugeReplyFailsTheCallWithBoundedMemory) {
    constexpr qint64 huge = qint64(256) << 20;
    for (const bool declared : {true, false}) {
        SCOPED_TRACE(declared ? "length declared" : "length not declared");
        EndlessReplyServer server(huge, declared);
        const qint64 before = statusKiB("VmRSS:");
        resetPeak();
        Probe<JsonObjectResult> call;
        postJSON(server.url(), {{"q", "hi"}}, 30, call.completion());
        ASSERT_TRUE(call.wait(60000));
        const JsonObjectResult result = call.first();
        ASSERT_FALSE(result.ok());
        const auto* error = std::get_if<TransportError>(&result.error());
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code, UrlError::dataLengthExceedsMaximum);
        EXPECT_LT(statusKiB("VmHWM:") - before, (defaultReplyLimitBytes >> 10) + 40 * 1024);
        EXPECT_LT(server.sent(), huge);
    }
}

// The limit is inclusive, and a call may raise it.
TEST(ReplyLimit, TheLimitIsExactAndACallMayRaiseIt) {
    FakeServiceServer server;
    const QByteArray body = R"({"a":")" + QByteArray(1000, 'x') + R"("})";
    struct Case {
        const char* name;
        qint64 limit;
        bool ok;
    } cases[] = {
        {"one byte short", body.size() - 1, false},
        {"exactly the body", body.size(), true},
        {"the default", defaultReplyLimitBytes, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.route("svc", "GET", "/r", {FakeReply::json(200, body)});
        HttpRequestSpec spec;
        spec.url = QUrl(server.serviceBase("svc") + "/r");
        spec.replyLimitBytes = c.limit;
        const std::optional<HttpOutcome> got = exchange(spec);
        ASSERT_TRUE(got);
        EXPECT_EQ(!got->error, c.ok);
        if (c.ok) {
            EXPECT_EQ(got->body, body);
        }
    }
}

// A compressed reply is held to the limit by what it inflates to, whole or in pieces: that is what
// the call keeps.
TEST(ReplyLimit, ACompressedReplyIsHeldToTheLimitByItsInflatedSize) {
    const QByteArray body = R"({"a":")" + QByteArray(4'000'000, 'x') + R"("})";
    const QByteArray deflated = qCompress(body).mid(4); // a zlib stream without Qt's length prefix
    FakeServiceServer server;
    for (const int pieces : {1, 8}) {
        SCOPED_TRACE(pieces == 1 ? "whole" : "in pieces");
        FakeReply reply = FakeReply::json(200, deflated).trickled(pieces, 20);
        reply.headers.append({QByteArray("Content-Encoding"), QByteArray("deflate")});
        server.route("svc", "GET", "/r", {reply});
        HttpRequestSpec spec;
        spec.url = QUrl(server.serviceBase("svc") + "/r");
        spec.replyLimitBytes = 1'000'000; // far above the deflated size, a quarter of the inflated
        const std::optional<HttpOutcome> got = exchange(spec);
        ASSERT_TRUE(got);
        ASSERT_TRUE(got->error.has_value()) << got->body.size();
        EXPECT_EQ(got->error->code, UrlError::dataLengthExceedsMaximum);
    }
}

// A body within the limit arrives byte for byte whichever way it is framed and paced; a body that
// stops short of its declared length, stalled or cut by a dropped connection, is a failure, never a
// shorter success.
TEST(ReplyLimit, ABodyWithinTheLimitArrivesExactlyOrNotAtAll) {
    QByteArray body = R"({"notes":")";
    for (int i = 0; body.size() < 300'000; ++i)
        body += "메모 " + QByteArray::number(i) + "\\n\t<b>&amp;</b> \xe2\x80\x8b ";
    body += R"("})";
    const FakeReply declared = FakeReply::json(200, body);
    struct Case {
        const char* name;
        FakeReply reply;
        int status; // 0: the call fails, with `failure`
        int failure = UrlError::timedOut;
    } cases[] = {
        {"declared, whole", declared, 200},
        {"declared, in pieces", declared.trickled(9, 20), 200},
        {"declared, refused", FakeReply::json(404, body).trickled(3, 20), 404},
        {"in chunks", declared.trickled(5, 20).inChunks(), 200},
        {"without a length", declared.trickled(4, 20).withoutLength(), 200},
        {"shorter than declared", declared.announcing(body.size() + 1000), 0},
        {"shorter than declared, the connection dropped",
         declared.announcing(body.size() + 1000).droppedAfterBody(), 0, UrlError::networkConnectionLost},
    };
    FakeServiceServer server;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.route("svc", "GET", "/r", {c.reply});
        HttpRequestSpec spec;
        spec.url = QUrl(server.serviceBase("svc") + "/r");
        spec.replyLimitBytes = body.size() + 1000; // the short body's declared length just fits
        spec.timeoutSeconds = 1;
        const std::optional<HttpOutcome> got = exchange(spec);
        ASSERT_TRUE(got);
        if (c.status == 0) {
            ASSERT_TRUE(got->error);
            EXPECT_EQ(got->error->code, c.failure) << got->error->message.toStdString();
            continue;
        }
        ASSERT_FALSE(got->error) << got->error->message.toStdString();
        EXPECT_EQ(got->status, c.status);
        EXPECT_TRUE(got->body == body) << got->body.size() << " of " << body.size() << " bytes";
    }
}
