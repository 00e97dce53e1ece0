#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <functional>
#include <memory>

// Milliseconds of a steady clock, shared by the fake server's request log and the tests.
qint64 steadyMs();

// Turns the calling thread's event loop until `pred` holds or `timeoutMs` have passed.
bool waitUntil(const std::function<bool()>& pred, int timeoutMs);
// A port on 127.0.0.1 where nothing listens.
quint16 closedPort();

// One scripted answer of the fake server.
struct FakeReply {
    enum class Kind {
        Answer,   // status line, Content-Type, Content-Length, body
        NoAnswer, // keeps the connection open and never answers
        Close,    // closes the connection without a word
    };
    Kind kind = Kind::Answer;
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    int delayMs = 0;
    int pieces = 1;                               // the body goes out in this many pieces...
    int pieceGapMs = 0;                           // ...this far apart
    QList<QPair<QByteArray, QByteArray>> headers; // further header lines of the answer
    bool sendLength = true;      // false: no Content-Length; the connection closes after the body
    qint64 announcedLength = -1; // when not negative, the Content-Length sent whatever the body
    bool endless = false;        // the body repeats for ever, one copy every pieceGapMs
    bool chunked = false;        // the body goes out in chunks ("Transfer-Encoding: chunked"), no length
    bool dropAfterBody = false;  // the connection closes after the body, whatever the header said
    QString gate;                // when set, the answer waits there until FakeServiceServer::release

    static FakeReply json(int status, const QByteArray& body);
    static FakeReply json(int status, const QJsonObject& body);
    static FakeReply html(int status, const QByteArray& body);
    static FakeReply noAnswer();
    static FakeReply closeConnection();
    // An empty answer with `status` (301, 302, 307, 308) and a Location header.
    static FakeReply redirect(int status, const QByteArray& location);
    // Bytes as they are, "application/octet-stream".
    static FakeReply binary(int status, const QByteArray& body);
    // `piece` again and again, `gapMs` apart, without a length, until the client goes away.
    static FakeReply endlessTrickle(const QByteArray& piece, int gapMs);
    FakeReply withoutLength() const;
    // Each piece of the body as one chunk, ended by the last (empty) chunk.
    FakeReply inChunks() const;
    FakeReply announcing(qint64 length) const; // sent even when the body is endless
    FakeReply droppedAfterBody() const;
    FakeReply delayed(int ms) const;
    FakeReply trickled(int pieces, int gapMs) const;
    // Waits at `gate` until the test releases it: a server as slow as the test wants, in no real time.
    FakeReply heldAt(const QString& gate) const;
};

// A request as the fake server received it.
struct ReceivedRequest {
    QByteArray method;
    QByteArray path;  // full path, service prefix included, without the query
    QByteArray query; // raw, without "?"
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body; // de-chunked when it came chunked
    qint64 receivedAtMs = 0;

    QByteArray header(const QByteArray& name) const; // first match, any case; empty when missing
    bool hasHeader(const QByteArray& name) const;
    QJsonObject jsonBody() const;
};

// The services of the maker, faked: an HTTP/1.1 server on 127.0.0.1 at a free port, running on its
// own thread so tests can wait however they like. Each service lives under its own path prefix
// (serviceBase("memo") = base() + "/memo"), so services that share paths are told apart. Replies are
// scripted per route; every request is logged.
class FakeServiceServer {
public:
    FakeServiceServer();
    ~FakeServiceServer();
    FakeServiceServer(const FakeServiceServer&) = delete;
    FakeServiceServer& operator=(const FakeServiceServer&) = delete;

    quint16 port() const;
    QString base() const;
    QString serviceBase(const QString& service) const;

    // Answers requests to `method` `path` under the service with `replies` in turn; the last one
    // repeats. Unrouted requests get 404 with {"error":"no route"}.
    void route(const QString& service, const QByteArray& method, const QByteArray& path,
               QList<FakeReply> replies);

    // Answers every request under the service that no route takes; runs on the server's thread.
    using Handler = std::function<FakeReply(const ReceivedRequest&)>;
    void handle(const QString& service, Handler handler);

    QList<ReceivedRequest> requests() const;
    QList<ReceivedRequest> requests(const QString& service, const QByteArray& path) const;
    qsizetype requestCount() const;
    bool waitForRequests(qsizetype count, int timeoutMs) const;

    // Connections the server has accepted so far.
    int connectionCount() const;

    // Answers waiting at the gate now (FakeReply::heldAt).
    int heldAt(const QString& gate) const;
    // Sends every answer waiting at the gate, in the order they came; returns how many went.
    int release(const QString& gate);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
