#include "net/http_exchange.h"

#include "net/tls_check.h"

#include <QCoreApplication>
#include <QHash>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSet>
#include <QThread>
#include <QTimer>
#include <cmath>
#include <cstring>

std::optional<QUrl> parseRequestUrl(const QString& text) {
    if (text.isEmpty()) return std::nullopt;
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid()) return std::nullopt;
    return url;
}

QByteArray bearer(const QString& token) {
    return "Bearer " + token.toUtf8();
}

bool isSafeHeaderValue(const QByteArray& value) {
    for (char c : value) {
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && u != '\t') || u == 0x7f) return false;
    }
    return true;
}

namespace {

// The body of one attempt. Qt's HTTP layer sends a request again by itself when a connection closes
// before the reply (it takes the close for a stale keep-alive connection), POSTs included; it must
// rewind the body to do so. This body does not rewind unless told to, so a lost connection fails the
// attempt (ContentReSendError) instead of sending it twice. Every method gets one, an empty GET
// included (Qt then writes "Content-Length: 0"), since a repeated GET is a request the retry rule
// did not count.
class OneShotBody : public QIODevice {
public:
    explicit OneShotBody(QByteArray data) : data_(std::move(data)) { open(QIODevice::ReadOnly); }
    void allowOneRewind() { rewindAllowed_ = true; }
    bool reset() override {
        if (!std::exchange(rewindAllowed_, false)) return false;
        return QIODevice::reset();
    }
    qint64 size() const override { return data_.size(); }

protected:
    qint64 readData(char* out, qint64 max) override {
        const qint64 n = std::min(max, qint64(data_.size()) - pos());
        if (n <= 0) return -1;
        std::memcpy(out, data_.constData() + pos(), size_t(n));
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray data_;
    bool rewindAllowed_ = false;
};

int defaultPort(const QString& scheme) {
    return scheme.compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80;
}

// Whether `to` has the scheme, host and port of `from`.
bool sameOrigin(const QUrl& from, const QUrl& to) {
    return from.scheme().compare(to.scheme(), Qt::CaseInsensitive) == 0 &&
           from.host().compare(to.host(), Qt::CaseInsensitive) == 0 &&
           from.port(defaultPort(from.scheme())) == to.port(defaultPort(to.scheme()));
}

// Lives on the network thread; every member is touched only there.
class NetWorker : public QObject {
public:
    void send(const HttpRequestSpec& spec, std::function<void(const HttpOutcome&)> done) {
        // The TLS library is loaded by the first HTTPS request and not before: a start that never
        // needs it keeps its memory.
        if (!tlsChecked_ && spec.url.scheme() == QLatin1String("https")) {
            tlsChecked_ = true;
            checkTlsBackend();
        }
        QNetworkRequest req(spec.url);
        bool authorised = false;
        for (const auto& [name, value] : spec.headers) {
            req.setRawHeader(name, value);
            authorised = authorised || name.compare("Authorization", Qt::CaseInsensitive) == 0;
        }
        // HTTP/1.1 only: the one-shot body below is what keeps a request from going out twice, and
        // Qt's HTTP/2 layer re-sends without rewinding it.
        req.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        const bool carriesBody = spec.method == "POST";
        // A plain request may go wherever Qt's own policy follows (never from https down to http,
        // never to another scheme): a chain verified one hop at a time by us fails on Qt 6.4 from the
        // second hop on. A token or a body needs the origin checked at each hop.
        const bool plain = !authorised && !carriesBody;
        req.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         plain ? QNetworkRequest::NoLessSafeRedirectPolicy
                               : QNetworkRequest::UserVerifiedRedirectPolicy);
        req.setMaximumRedirectsAllowed(maxRedirects);
        const QByteArray payload = spec.body.value_or(QByteArray());
        if (carriesBody) req.setHeader(QNetworkRequest::ContentLengthHeader, payload.size());

        auto* body = new OneShotBody(payload);
        QNetworkReply* reply = nam()->sendCustomRequest(req, spec.method, body);
        body->setParent(reply);
        inFlight_.insert(reply);
        auto attempt = std::make_shared<AttemptState>();
        attempt->at = spec.url;
        attempt->limit = std::max<qint64>(0, spec.replyLimitBytes);

        // A body of declared length within the limit, not encoded, stays with Qt until the reply ends:
        // its length bounds it, and reading it as it came would wake Qt's HTTP thread again for every
        // few KiB that TLS hands over (a whole set of notes, at every pull). Any other body, of unknown
        // length or encoded (it grows as Qt inflates it on reading), is taken as it comes through a
        // small buffer, so that a reply past the limit costs no more than the limit: Qt stops reading
        // from the socket while its buffer is full.
        const auto overLimit = [reply, attempt] {
            attempt->tooLarge = true;
            reply->abort();
        };
        connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, attempt, overLimit] {
            const QVariant declared = reply->header(QNetworkRequest::ContentLengthHeader);
            if (declared.isValid() && declared.toLongLong() > attempt->limit) return overLimit();
            attempt->readAtEnd = declared.isValid() && !reply->hasRawHeader("Content-Encoding");
            if (!attempt->readAtEnd) reply->setReadBufferSize(64 * 1024);
        });
        connect(reply, &QNetworkReply::readyRead, reply, [reply, attempt, overLimit] {
            if (attempt->tooLarge) return;
            if (attempt->received + reply->bytesAvailable() > attempt->limit) return overLimit();
            if (attempt->readAtEnd) return;
            attempt->pieces.append(takeAvailable(reply));
            attempt->received += attempt->pieces.last().size();
            if (attempt->received > attempt->limit) overLimit(); // inflated past what Qt counted
        });

        // Qt rewinds the body for a 307 or 308 as soon as their header arrives, before the redirect is
        // offered to us. An empty body may rewind then; a real one may not, since Qt's own re-send of
        // a redirected body is not reliable (it can reach the new address twice): such a redirect
        // fails the attempt, which then never counts as a lost connection.
        connect(reply, &QNetworkReply::metaDataChanged, body, [reply, body, attempt, carriesBody] {
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (status != 307 && status != 308) return;
            if (carriesBody)
                attempt->redirectRefused = true;
            else
                body->allowOneRewind();
        });
        // A token or a body goes to no other origin than the one it was meant for, and nothing goes
        // from https down to http; anything else follows the redirect as the platform would. (The
        // reply's own URL is already the new one here, so the attempt remembers where it was.)
        if (!plain)
            connect(reply, &QNetworkReply::redirected, reply,
                    [reply, attempt, authorised, carriesBody](const QUrl& to) {
                        const QUrl from = std::exchange(attempt->at, to);
                        const bool downgrade =
                            from.scheme() == QLatin1String("https") && to.scheme() != QLatin1String("https");
                        if (downgrade || ((authorised || carriesBody) && !sameOrigin(from, to))) {
                            attempt->redirectRefused = true;
                            reply->abort();
                            return;
                        }
                        emit reply->redirectAllowed();
                    });

        // The idle time-out is ours rather than Qt's transfer time-out: that one runs on a coarse timer
        // (up to 5 % early) and reports itself as a plain cancellation.
        auto* idle = new QTimer(reply);
        idle->setSingleShot(true);
        idle->setTimerType(Qt::PreciseTimer);
        idle->setInterval(timeoutMs(spec.timeoutSeconds));
        connect(idle, &QTimer::timeout, reply, [reply, attempt] {
            attempt->timedOut = true;
            reply->abort();
        });
        const auto progress = [idle] { idle->start(); };
        connect(reply, &QNetworkReply::uploadProgress, idle, progress);
        connect(reply, &QNetworkReply::downloadProgress, idle, progress);
        idle->start();
        if (std::isfinite(spec.deadlineSeconds) && spec.deadlineSeconds > 0) {
            auto* deadline = new QTimer(reply);
            deadline->setSingleShot(true);
            deadline->setTimerType(Qt::PreciseTimer);
            connect(deadline, &QTimer::timeout, reply, [reply, attempt] {
                attempt->timedOut = true;
                reply->abort();
            });
            deadline->start(timeoutMs(spec.deadlineSeconds));
        }

        connect(reply, &QNetworkReply::finished, this, [this, reply, idle, attempt, done = std::move(done)] {
            idle->stop();
            inFlight_.remove(reply);
            reply->deleteLater();
            done(outcomeOf(reply, *attempt));
        });
    }

    void runLater(int ms, std::function<void()> work) {
        auto* timer = new QTimer(this);
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer); // a coarse timer may fire 5 % early
        waiting_.insert(timer, std::move(work));
        connect(timer, &QTimer::timeout, this, [this, timer] {
            const auto work = waiting_.take(timer);
            timer->deleteLater();
            work();
        });
        timer->start(ms);
    }

    // Ends every request still in flight (each completes once, as cancelled), runs what was waiting
    // (a retry that now finds no thread completes as cancelled too) and drops the manager.
    void shutDown() {
        const auto pending = inFlight_;
        for (QNetworkReply* r : pending)
            r->abort();
        if (nam_)
            for (QNetworkReply* r : nam_->findChildren<QNetworkReply*>())
                r->abort();
        const auto waiting = std::exchange(waiting_, {});
        for (auto it = waiting.begin(); it != waiting.end(); ++it) {
            it.key()->stop();
            it.value()();
        }
        delete nam_;
        nam_ = nullptr;
    }

    QNetworkAccessManager& manager() { return *nam(); }

private:
    static constexpr int maxRedirects = 10;

    static int timeoutMs(double seconds) {
        // A time-out of zero would mean "never" to Qt; the request's default of 60 s stands instead.
        if (!std::isfinite(seconds) || seconds <= 0) seconds = 60;
        return int(std::min(std::ceil(seconds * 1000.0), 2147483647.0));
    }

    struct AttemptState {
        bool timedOut = false;
        bool redirectRefused = false;
        bool tooLarge = false;
        bool readAtEnd = false; // the body has a declared length within the limit, and no encoding
        qint64 limit = 0;
        // What has been read of the reply so far, in the pieces it came in: one growing buffer would
        // be copied as it grows, at a multiple of its size.
        QList<QByteArray> pieces;
        qint64 received = 0;
        QUrl at; // where the request is going, redirects followed so far included
    };

    // What Qt holds of the reply. Asked for exactly the one block it holds, Qt hands that block over
    // as it is, where `readAll` copies it (a whole set of notes, at every pull). A compressed reply
    // may count less than it can give, so whatever is left is read on.
    static QByteArray takeAvailable(QNetworkReply* reply) {
        QByteArray taken = reply->read(reply->bytesAvailable());
        if (reply->bytesAvailable() > 0) taken += reply->readAll();
        return taken;
    }

    static HttpOutcome outcomeOf(QNetworkReply* reply, const AttemptState& attempt) {
        HttpOutcome out;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const QNetworkReply::NetworkError e = reply->error();
        const auto tooLarge = [&] {
            return TransportError{UrlError::dataLengthExceedsMaximum, QNetworkReply::UnknownContentError,
                                  QStringLiteral("The reply is larger than %1 bytes.").arg(attempt.limit)};
        };
        if (attempt.tooLarge) {
            out.error = tooLarge();
            return out;
        }
        if (attempt.timedOut) {
            out.error = TransportError{UrlError::timedOut, QNetworkReply::TimeoutError,
                                       QStringLiteral("The request timed out.")};
            return out;
        }
        const int code = status.toInt();
        if (attempt.redirectRefused ||
            (e == QNetworkReply::ContentReSendError && (code == 307 || code == 308))) {
            out.error = TransportError{UrlError::httpTooManyRedirects, QNetworkReply::InsecureRedirectError,
                                       QStringLiteral("redirect to another origin refused")};
            return out;
        }
        // The connection closed before the reply and the body would not rewind for Qt's own re-send:
        // the attempt is lost, as a closed connection.
        if (e == QNetworkReply::ContentReSendError) {
            out.error = TransportError{UrlError::networkConnectionLost, QNetworkReply::RemoteHostClosedError,
                                       reply->errorString()};
            return out;
        }
        if (e == QNetworkReply::InsecureRedirectError || e == QNetworkReply::TooManyRedirectsError) {
            out.error = TransportError{UrlError::httpTooManyRedirects, e, reply->errorString()};
            return out;
        }
        if (e != QNetworkReply::NoError && !(isHttpStatusError(e) && status.isValid())) {
            out.error = TransportError{urlErrorCode(e), e, reply->errorString()};
            return out;
        }
        if (attempt.received + reply->bytesAvailable() > attempt.limit) {
            out.error = tooLarge();
            return out;
        }
        out.status = status.isValid() ? status.toInt() : 0;
        const QByteArray rest = takeAvailable(reply);
        if (attempt.received + rest.size() > attempt.limit) { // inflated past what Qt counted
            out.error = tooLarge();
            return out;
        }
        // A body that came in one piece goes on as it is: a copy costs as much as the read (a whole
        // set of notes comes in one reply, at every pull).
        if (attempt.pieces.isEmpty()) {
            out.body = rest;
            return out;
        }
        if (rest.isEmpty() && attempt.pieces.size() == 1) {
            out.body = attempt.pieces.constFirst();
            return out;
        }
        out.body.reserve(attempt.received + rest.size());
        for (const QByteArray& piece : attempt.pieces)
            out.body += piece;
        out.body += rest;
        return out;
    }

    QNetworkAccessManager* nam() {
        if (!nam_) {
            // Proxies as the desktop sets them (http_proxy, https_proxy, no_proxy and the desktop's own
            // settings), as the platform's URL loading does.
            QNetworkProxyFactory::setUseSystemConfiguration(true);
            nam_ = new QNetworkAccessManager(this);
        }
        return nam_;
    }

    QNetworkAccessManager* nam_ = nullptr;
    bool tlsChecked_ = false;
    QSet<QNetworkReply*> inFlight_;
    QHash<QTimer*, std::function<void()>> waiting_;
};

struct NetThreadState {
    QThread thread;
    NetWorker* worker = nullptr;
};

QMutex stateLock; // guards `state` and `stopped`
NetThreadState* state = nullptr;
bool stopped = false; // once the application has gone, no thread is started again

void stopNetThread() {
    NetThreadState* s = nullptr;
    {
        QMutexLocker guard(&stateLock);
        s = std::exchange(state, nullptr);
        stopped = true;
    }
    if (!s) return;
    QMetaObject::invokeMethod(
        s->worker,
        [s] {
            s->worker->shutDown();
            delete s->worker;
        },
        Qt::BlockingQueuedConnection);
    s->thread.quit();
    s->thread.wait();
    delete s;
}

// Runs `post` with the worker under the lock, so the thread cannot stop between looking the worker
// up and queueing work for it; work queued before the stop is still served by the stop (each
// request completes once, as cancelled). False once the network thread has stopped.
template <class Post> bool withWorker(Post&& post) {
    QMutexLocker guard(&stateLock);
    if (stopped) return false;
    if (!state) {
        state = new NetThreadState;
        state->thread.setObjectName(QStringLiteral("network"));
        state->worker = new NetWorker;
        state->worker->moveToThread(&state->thread);
        state->thread.start();
        // Stop before the application object goes, so no reply outlives the thread that owns it.
        qAddPostRoutine(stopNetThread);
    }
    post(state->worker);
    return true;
}

} // namespace

namespace NetThread {

void send(HttpRequestSpec spec, std::function<void(const HttpOutcome&)> done) {
    const bool queued = withWorker([&](NetWorker* w) {
        QMetaObject::invokeMethod(
            w,
            [w, spec = std::move(spec), done = std::move(done)]() mutable { w->send(spec, std::move(done)); },
            Qt::QueuedConnection);
    });
    if (!queued)
        done(HttpOutcome{TransportError{UrlError::cancelled, QNetworkReply::OperationCanceledError,
                                        QStringLiteral("network thread stopped")},
                         0,
                         {}});
}

void after(double seconds, std::function<void()> work) {
    const int ms = int(std::max(0.0, std::ceil(seconds * 1000.0)));
    const bool queued = withWorker([&](NetWorker* w) {
        QMetaObject::invokeMethod(
            w, [w, ms, work = std::move(work)]() mutable { w->runLater(ms, std::move(work)); },
            Qt::QueuedConnection);
    });
    if (!queued) work();
}

void withManager(std::function<void(QNetworkAccessManager&)> work, std::function<void()> stopped) {
    const bool queued = withWorker([&](NetWorker* w) {
        QMetaObject::invokeMethod(
            w, [w, work = std::move(work)] { work(w->manager()); }, Qt::QueuedConnection);
    });
    if (!queued && stopped) stopped();
}

} // namespace NetThread
