/*
 * Runs a small HTTP/1.1 server on a thread of its own and answers with scripted replies or with
 * handlers registered per service. Bytes from a socket collect in its Conn until takeRequest can
 * cut a whole request off the front; serve then asks replyFor for a reply, and answer and
 * writeBody send it before the next request on that connection is looked at. Sockets and
 * connection state belong to the server thread alone, while routes, handlers, the log and held
 * replies are shared with the test's thread under a mutex. Starting, stopping and releasing held
 * replies are blocking calls into the server thread.
 */
#include "fake_service_server.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHash>
#include <QJsonDocument>
#include <QMutex>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>

qint64 steadyMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Keeps the calling thread's event loop turning while it waits, so timers and network replies that
// the condition depends on can arrive. The short sleep keeps the loop from using a whole core.
bool waitUntil(const std::function<bool()>& pred, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!pred()) {
        // Asks once more at the deadline, since the condition may have come true during the last
        // sleep.
        if (deadline.hasExpired()) return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
    return true;
}

FakeReply FakeReply::json(int status, const QByteArray& body) {
    FakeReply r;
    r.status = status;
    r.body = body;
    return r;
}

FakeReply FakeReply::json(int status, const QJsonObject& body) {
    return json(status, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

FakeReply FakeReply::html(int status, const QByteArray& body) {
    FakeReply r = json(status, body);
    r.contentType = "text/html; charset=utf-8";
    return r;
}

FakeReply FakeReply::noAnswer() {
    FakeReply r;
    r.kind = Kind::NoAnswer;
    return r;
}

FakeReply FakeReply::closeConnection() {
    FakeReply r;
    r.kind = Kind::Close;
    return r;
}

FakeReply FakeReply::redirect(int status, const QByteArray& location) {
    // The explicit QByteArray picks the raw overload, so the body is really empty rather than an
    // empty JSON object.
    FakeReply r = json(status, QByteArray());
    r.headers.append({"Location", location});
    return r;
}

FakeReply FakeReply::binary(int status, const QByteArray& body) {
    FakeReply r = json(status, body);
    r.contentType = "application/octet-stream";
    return r;
}

// Has no length and no chunks, so nothing in the answer tells the client where the body ends. It
// goes on until the client leaves.
FakeReply FakeReply::endlessTrickle(const QByteArray& piece, int gapMs) {
    FakeReply r = binary(200, piece).withoutLength();
    r.endless = true;
    r.pieceGapMs = gapMs;
    return r;
}

FakeReply FakeReply::withoutLength() const {
    FakeReply r = *this;
    r.sendLength = false;
    return r;
}

FakeReply FakeReply::inChunks() const {
    FakeReply r = *this;
    r.chunked = true;
    r.sendLength = true; // the last chunk ends the body: the connection stays
    return r;
}

// Changes only the header, not what is written: a body of 10 bytes announced as 100 leaves the
// client waiting for 90 more.
FakeReply FakeReply::announcing(qint64 length) const {
    FakeReply r = *this;
    r.announcedLength = length;
    r.sendLength = true;
    return r;
}

FakeReply FakeReply::droppedAfterBody() const {
    FakeReply r = *this;
    r.dropAfterBody = true;
    return r;
}

// The wait begins when the reply is handed to answer, so for a held reply it counts from the
// release and not from the request.
FakeReply FakeReply::delayed(int ms) const {
    FakeReply r = *this;
    r.delayMs = ms;
    return r;
}

FakeReply FakeReply::heldAt(const QString& where) const {
    FakeReply r = *this;
    r.gate = where;
    return r;
}

FakeReply FakeReply::trickled(int n, int gapMs) const {
    FakeReply r = *this;
    // At least 1, because writeBody divides by it.
    r.pieces = std::max(1, n);
    r.pieceGapMs = gapMs;
    return r;
}

// Gives the first match. A missing header and an empty one both come back empty; hasHeader tells
// them apart.
QByteArray ReceivedRequest::header(const QByteArray& name) const {
    for (const auto& [k, v] : headers)
        if (k.compare(name, Qt::CaseInsensitive) == 0) return v;
    return {};
}

bool ReceivedRequest::hasHeader(const QByteArray& name) const {
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) return true;
    return false;
}

// A body that is not JSON, or whose top level is not an object, gives an empty object.
QJsonObject ReceivedRequest::jsonBody() const {
    return QJsonDocument::fromJson(body).object();
}

namespace {

QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    default:
        // Any status not listed, such as 302, gets this filler, because the status line has a
        // place for a phrase and clients go by the number.
        return "Status";
    }
}

// Reads one HTTP/1.1 request off the front of `buf`; false while it is incomplete. Bodies come with
// Content-Length or chunked.
bool takeRequest(QByteArray& buf, ReceivedRequest& out) {
    const qsizetype headEnd = buf.indexOf("\r\n\r\n");
    if (headEnd < 0) return false;
    // Splitting at the line feed leaves a carriage return on the lines, which trimmed() removes
    // below.
    const QList<QByteArray> lines = buf.left(headEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    ReceivedRequest req;
    req.method = requestLine.value(0);
    const QByteArray target = requestLine.value(1);
    // A target of /memo/x?a=1 gives the path /memo/x and the query a=1, still percent-encoded.
    const qsizetype q = target.indexOf('?');
    req.path = q < 0 ? target : target.left(q);
    req.query = q < 0 ? QByteArray() : target.mid(q + 1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0) req.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }

    qsizetype pos = headEnd + 4;
    // Nothing is taken from buf until the last chunk is there, so a body arriving in parts is
    // parsed again from its start on each call.
    if (req.header("Transfer-Encoding").toLower().contains("chunked")) {
        QByteArray body;
        for (;;) {
            const qsizetype lineEnd = buf.indexOf("\r\n", pos);
            if (lineEnd < 0) return false;
            bool ok = false;
            // The size is hexadecimal and may be followed by an extension after a semicolon, which
            // is ignored: "1a;x" means 26 bytes.
            const qsizetype size =
                buf.mid(pos, lineEnd - pos).split(';').value(0).trimmed().toLongLong(&ok, 16);
            if (!ok) return false;
            pos = lineEnd + 2;
            if (size == 0) {
                // Trailers, if any, end with an empty line.
                const qsizetype end = buf.indexOf("\r\n", pos);
                if (end < 0) return false;
                if (end != pos) {
                    const qsizetype trailersEnd = buf.indexOf("\r\n\r\n", pos);
                    if (trailersEnd < 0) return false;
                    pos = trailersEnd + 4;
                } else {
                    pos = end + 2;
                }
                break;
            }
            // The 2 is for the line break after the chunk's data: 5 bytes starting at position 10
            // need a buffer of at least 17.
            if (buf.size() < pos + size + 2) return false;
            body += buf.mid(pos, size);
            pos += size + 2;
        }
        req.body = body;
    } else {
        // Without the header this is 0 and the body is empty.
        const qsizetype length = req.header("Content-Length").toLongLong();
        if (buf.size() < pos + length) return false;
        req.body = buf.mid(pos, length);
        pos += length;
    }
    // Removes this request only. Bytes after it belong to the next request on the same connection
    // and stay in the buffer.
    buf.remove(0, pos);
    out = req;
    return true;
}

} // namespace

struct FakeServiceServer::Impl : QObject {
    QThread thread;
    quint16 port = 0;

    mutable QMutex lock; // guards routes, log, connections and held
    QHash<QByteArray, QList<FakeReply>> routes;
    QHash<QByteArray, FakeServiceServer::Handler> handlers; // by "/service" prefix
    QList<ReceivedRequest> log;
    int connections = 0;
    struct Held {
        // Becomes null when the socket is deleted, which lets answer notice that the client has
        // gone.
        QPointer<QTcpSocket> socket; // touched on the server thread only
        FakeReply reply;
    };
    QHash<QString, QList<Held>> held; // by gate

    QTcpServer* server = nullptr; // server thread only

    struct Conn {
        QByteArray buf;
        // True from the moment a request is taken until its answer is written in full. Requests
        // that come meanwhile wait in buf, so answers keep the order of the requests.
        bool busy = false;
    };
    QHash<QTcpSocket*, Conn> conns; // server thread only

    void listen() {
        server = new QTcpServer(this);
        // Port 0 lets the system pick a free one, so servers running side by side don't collide.
        server->listen(QHostAddress::LocalHost, 0);
        port = server->serverPort();
        connect(server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = server->nextPendingConnection()) {
                {
                    QMutexLocker guard(&lock);
                    ++connections;
                }
                conns.insert(s, {});
                connect(s, &QTcpSocket::readyRead, this, [this, s] {
                    conns[s].buf += s->readAll();
                    serve(s);
                });
                connect(s, &QTcpSocket::disconnected, this, [this, s] {
                    conns.remove(s);
                    // The socket is still emitting its signal here, so it must not be deleted at
                    // once.
                    s->deleteLater();
                });
            }
        });
    }

    FakeReply replyFor(const ReceivedRequest& req) {
        FakeServiceServer::Handler handler;
        {
            QMutexLocker guard(&lock);
            // Logged before the reply is chosen, so a test that waits for a request may see it
            // while the handler is still at work.
            log.append(req);
            auto it = routes.find(req.method + ' ' + req.path);
            // A route wins over the handler of its service. Its last reply is kept and repeats: a
            // list of A, B gives A, B, B and so on. An empty list falls through to the handler.
            if (it != routes.end() && !it->isEmpty()) return it->size() > 1 ? it->takeFirst() : it->first();
            // The handler is found by the first path segment: /memo/a/b looks up /memo.
            const qsizetype slash = req.path.indexOf('/', 1);
            handler = handlers.value(slash < 0 ? req.path : req.path.left(slash));
        }
        // Outside the lock: a handler keeps its own state and may take its time.
        if (handler) return handler(req);
        return FakeReply::json(404, QByteArray(R"({"error":"no route"})"));
    }

    void serve(QTcpSocket* s) {
        auto it = conns.find(s);
        if (it == conns.end() || it->busy) return;
        ReceivedRequest req;
        if (!takeRequest(it->buf, req)) return;
        req.receivedAtMs = steadyMs();
        const FakeReply reply = replyFor(req);
        it->busy = true;
        switch (reply.kind) {
        case FakeReply::Kind::NoAnswer:
            // The connection stays open and busy, so later requests on it get no answer either.
            return;
        case FakeReply::Kind::Close:
            // Aborting emits disconnected, which removes the Conn that the iterator points to, so
            // it must not be used after this.
            s->abort();
            return;
        case FakeReply::Kind::Answer:
            break;
        }
        if (!reply.gate.isEmpty()) {
            QMutexLocker guard(&lock);
            // The connection stays busy while the reply is held, so only other connections can
            // make progress.
            held[reply.gate].append({s, reply});
            return;
        }
        answer(s, reply);
    }

    // Held answers go out on the server thread; one whose client left is dropped.
    int release(const QString& gate) {
        QList<Held> waiting;
        {
            QMutexLocker guard(&lock);
            // Taking the whole list under the lock means each held reply is handed on once.
            waiting = held.take(gate);
        }
        for (const Held& h : waiting)
            answer(h.socket, h.reply);
        // Counts what was held at the gate, including replies whose client has left.
        return int(waiting.size());
    }

    void answer(QPointer<QTcpSocket> guard, const FakeReply& reply) {
        if (!guard || !conns.contains(guard)) return;
        // The reply is copied into the timer's function because the caller's may be gone when it
        // runs. The client may also leave during the delay, hence the second check inside.
        QTimer::singleShot(reply.delayMs, this, [this, guard, reply] {
            if (!guard || !conns.contains(guard)) return;
            QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' +
                              reasonPhrase(reply.status) + "\r\nContent-Type: " + reply.contentType + "\r\n";
            // Chunks come first in the choice, so an announced length is not sent with them.
            if (reply.chunked)
                head += "Transfer-Encoding: chunked\r\nConnection: keep-alive\r\n";
            else if (reply.sendLength)
                head += "Content-Length: " +
                        QByteArray::number(reply.announcedLength >= 0 ? reply.announcedLength
                                                                      : reply.body.size()) +
                        "\r\nConnection: keep-alive\r\n";
            else
                head += "Connection: close\r\n";
            for (const auto& [name, value] : reply.headers)
                head += name + ": " + value + "\r\n";
            guard->write(head + "\r\n");
            if (reply.endless)
                writeEndless(guard, reply);
            else
                writeBody(guard, reply, 0);
        });
    }

    static QByteArray framed(const FakeReply& reply, const QByteArray& piece) {
        // An empty piece must not be framed, since a chunk of size 0 ends the body. A piece of 10
        // bytes gets the size line "a".
        if (!reply.chunked || piece.isEmpty()) return piece;
        return QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
    }

    // Writes piece `i` of the body and schedules the next; frees the connection after the last.
    void writeBody(QPointer<QTcpSocket> s, const FakeReply& reply, int i) {
        if (!s || !conns.contains(s)) return;
        // Rounded up so that the pieces cover the whole body: 10 bytes in 4 pieces go out as 3, 3,
        // 3 and 1. An empty body gives 0 and writes nothing.
        const qsizetype size = (reply.body.size() + reply.pieces - 1) / reply.pieces;
        if (i < reply.pieces && size > 0) {
            s->write(framed(reply, reply.body.mid(i * size, size)));
            s->flush();
        }
        // Rounding up can use the body up early: 5 bytes in 4 pieces have size 2 and end after the
        // third. The last test then saves a gap with nothing to send.
        if (i + 1 < reply.pieces && size > 0 && (i + 1) * size < reply.body.size()) {
            QTimer::singleShot(reply.pieceGapMs, this, [this, s, reply, i] { writeBody(s, reply, i + 1); });
            return;
        }
        if (reply.chunked) s->write("0\r\n\r\n");
        if (!reply.sendLength || reply.dropAfterBody) {
            // Unlike abort, this sends what is still waiting to be written before it closes.
            s->disconnectFromHost(); // the end of the body is the end of the connection
            return;
        }
        conns[s].busy = false;
        serve(s); // a further request may already wait on this connection
    }

    // One more copy of the body, then the next after the gap, until the client goes; a client that
    // reads slower than this writes is waited for rather than buffered without end.
    void writeEndless(QPointer<QTcpSocket> s, const FakeReply& reply) {
        if (!s || !conns.contains(s) || s->state() != QAbstractSocket::ConnectedState) return;
        // Adds another copy only while less than 1 MiB waits to be sent; otherwise it just looks
        // again after the gap.
        if (s->bytesToWrite() < (1 << 20)) {
            s->write(framed(reply, reply.body));
            s->flush();
        }
        QTimer::singleShot(std::max(1, reply.pieceGapMs), this, [this, s, reply] { writeEndless(s, reply); });
    }

    // Runs on the server thread, because sockets must be closed on the thread they live on and an
    // object can be moved only from its own thread.
    void stop(QThread* backTo) {
        // Goes over a copy of the keys, since aborting a socket removes its entry from conns.
        for (QTcpSocket* s : conns.keys()) {
            s->abort();
            delete s;
        }
        conns.clear();
        delete server;
        server = nullptr;
        moveToThread(backTo); // so the owner can delete this object once the thread has ended
    }
};

FakeServiceServer::FakeServiceServer() : d(std::make_unique<Impl>()) {
    d->thread.setObjectName(QStringLiteral("fake-services"));
    d->moveToThread(&d->thread);
    d->thread.start();
    // Blocks until the server listens, so the port is set when the constructor returns and can be
    // read later without the lock.
    QMetaObject::invokeMethod(
        d.get(), [this] { d->listen(); }, Qt::BlockingQueuedConnection);
}

FakeServiceServer::~FakeServiceServer() {
    // Taken before the call, because inside it the current thread would be the server's.
    QThread* here = QThread::currentThread();
    QMetaObject::invokeMethod(
        d.get(), [this, here] { d->stop(here); }, Qt::BlockingQueuedConnection);
    // Only after stop has returned: the thread's event loop must still be running to carry it out.
    d->thread.quit();
    d->thread.wait();
}

quint16 FakeServiceServer::port() const {
    return d->port;
}

QString FakeServiceServer::base() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(d->port);
}

QString FakeServiceServer::serviceBase(const QString& service) const {
    return base() + '/' + service;
}

// Replaces any earlier handler of the service. The handler is called on the server thread, so
// state it shares with the test needs its own lock.
void FakeServiceServer::handle(const QString& service, Handler handler) {
    QMutexLocker guard(&d->lock);
    d->handlers.insert("/" + service.toUtf8(), std::move(handler));
}

void FakeServiceServer::route(const QString& service, const QByteArray& method, const QByteArray& path,
                              QList<FakeReply> replies) {
    QMutexLocker guard(&d->lock);
    // Builds the same key that replyFor looks up, for example "POST /memo/push". The query is no
    // part of it, and earlier replies for the key are replaced.
    d->routes.insert(method + " /" + service.toUtf8() + path, std::move(replies));
}

QList<ReceivedRequest> FakeServiceServer::requests() const {
    QMutexLocker guard(&d->lock);
    return d->log;
}

QList<ReceivedRequest> FakeServiceServer::requests(const QString& service, const QByteArray& path) const {
    const QByteArray full = '/' + service.toUtf8() + path;
    QList<ReceivedRequest> out;
    // Uses the copy from requests(), which takes the lock itself; holding it here as well would
    // deadlock.
    for (const ReceivedRequest& r : requests())
        if (r.path == full) out.append(r);
    return out;
}

qsizetype FakeServiceServer::requestCount() const {
    QMutexLocker guard(&d->lock);
    return d->log.size();
}

bool FakeServiceServer::waitForRequests(qsizetype count, int timeoutMs) const {
    return waitUntil([&] { return requestCount() >= count; }, timeoutMs);
}

int FakeServiceServer::connectionCount() const {
    QMutexLocker guard(&d->lock);
    return d->connections;
}

int FakeServiceServer::heldAt(const QString& gate) const {
    QMutexLocker guard(&d->lock);
    return int(d->held.value(gate).size());
}

int FakeServiceServer::release(const QString& gate) {
    int sent = 0;
    // Blocks until the server thread has run it, which makes the reference to sent valid. A
    // handler must not call this, as it would wait for its own thread.
    QMetaObject::invokeMethod(
        d.get(), [this, gate, &sent] { sent = d->release(gate); }, Qt::BlockingQueuedConnection);
    return sent;
}

quint16 closedPort() {
    // Bound and never listening for the whole run: a connection to it is refused, and no test running
    // beside can take the port, as it could one merely closed again.
    static const quint16 port = [] {
        // The descriptor is deliberately not closed, which keeps the port taken until the process
        // ends; SOCK_CLOEXEC keeps programs it starts from inheriting it.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof at;
        // The address still has port 0, so bind picks a free one and getsockname reads back which.
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&at), size) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &size) != 0)
            qFatal("closedPort: no port to hold");
        return ntohs(at.sin_port);
    }();
    return port;
}
