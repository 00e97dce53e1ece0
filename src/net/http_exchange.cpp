#include "net/http_exchange.h"

#include <QCoreApplication>
#include <QHash>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSet>
#include <QThread>
#include <QTimer>
#include <cmath>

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

// Lives on the network thread; every member is touched only there.
class NetWorker : public QObject {
public:
    void send(const HttpRequestSpec& spec, std::function<void(const HttpOutcome&)> done) {
        QNetworkRequest req(spec.url);
        for (const auto& [name, value] : spec.headers)
            req.setRawHeader(name, value);

        QNetworkReply* reply = nullptr;
        if (spec.method == "POST" && !req.hasRawHeader("Content-Type"))
            // Qt's post() adds a form Content-Type of its own to a POST that names none.
            reply = nam()->sendCustomRequest(req, "POST", spec.body.value_or(QByteArray()));
        else if (spec.method == "POST")
            reply = nam()->post(req, spec.body.value_or(QByteArray()));
        else
            reply = nam()->get(req);
        inFlight_.insert(reply);

        // The idle time-out is ours rather than Qt's transfer time-out: that one runs on a coarse timer
        // (up to 5 % early) and reports itself as a plain cancellation.
        auto timedOut = std::make_shared<bool>(false);
        auto* idle = new QTimer(reply);
        idle->setSingleShot(true);
        idle->setTimerType(Qt::PreciseTimer);
        idle->setInterval(timeoutMs(spec.timeoutSeconds));
        connect(idle, &QTimer::timeout, reply, [reply, timedOut] {
            *timedOut = true;
            reply->abort();
        });
        const auto progress = [idle] { idle->start(); };
        connect(reply, &QNetworkReply::uploadProgress, idle, progress);
        connect(reply, &QNetworkReply::downloadProgress, idle, progress);
        idle->start();

        connect(reply, &QNetworkReply::finished, this, [this, reply, idle, timedOut, done = std::move(done)] {
            idle->stop();
            inFlight_.remove(reply);
            reply->deleteLater();
            done(outcomeOf(reply, *timedOut));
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
        const auto waiting = std::exchange(waiting_, {});
        for (auto it = waiting.begin(); it != waiting.end(); ++it) {
            it.key()->stop();
            it.value()();
        }
        delete nam_;
        nam_ = nullptr;
    }

private:
    static int timeoutMs(double seconds) {
        // A time-out of zero would mean "never" to Qt; the request's default of 60 s stands instead.
        if (!std::isfinite(seconds) || seconds <= 0) seconds = 60;
        return int(std::min(std::ceil(seconds * 1000.0), 2147483647.0));
    }

    static HttpOutcome outcomeOf(QNetworkReply* reply, bool timedOut) {
        HttpOutcome out;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const QNetworkReply::NetworkError e = reply->error();
        if (timedOut) {
            out.error = TransportError{UrlError::timedOut, QNetworkReply::TimeoutError,
                                       QStringLiteral("The request timed out.")};
            return out;
        }
        if (e != QNetworkReply::NoError && !(isHttpStatusError(e) && status.isValid())) {
            out.error = TransportError{urlErrorCode(e), e, reply->errorString()};
            return out;
        }
        out.status = status.isValid() ? status.toInt() : 0;
        out.body = reply->readAll();
        return out;
    }

    QNetworkAccessManager* nam() {
        if (!nam_) {
            nam_ = new QNetworkAccessManager(this);
            nam_->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
        }
        return nam_;
    }

    QNetworkAccessManager* nam_ = nullptr;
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

} // namespace NetThread
