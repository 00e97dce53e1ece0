#include "net/http_stream.h"

#include "net/http_exchange.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <atomic>
#include <cmath>

namespace {

class Transfer : public StreamControl, public std::enable_shared_from_this<Transfer> {
public:
    Transfer(StreamGetSpec spec, StreamCallbacks callbacks)
        : spec_(std::move(spec)), callbacks_(std::move(callbacks)) {}

    void cancel() override {
        cancelRequested_ = true;
        // The reply lives on the network thread: the abort is queued behind the start.
        NetThread::withManager(
            [self = shared_from_this()](QNetworkAccessManager&) {
                if (self->reply_) self->reply_->abort();
            },
            {});
    }

    // The network thread has stopped: nothing was sent.
    void neverSent() { finish(StreamOutcome{StreamOutcome::End::cancelled, 0, 0, {}}); }

    // Network thread.
    void begin(QNetworkAccessManager& nam) {
        if (cancelRequested_) {
            finish(StreamOutcome{StreamOutcome::End::cancelled, 0, 0, {}});
            return;
        }
        QNetworkRequest req(spec_.url);
        req.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        // Qt's own following: a redirect chain verified one hop at a time by us fails on Qt 6.4 from
        // the second hop on (the interim status is taken for the answer). This policy refuses what we
        // would: https down to http, and any scheme but http and https.
        req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        req.setMaximumRedirectsAllowed(spec_.maxRedirects);
        req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        req.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
        req.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
        req.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
        QNetworkReply* reply = nam.get(req);
        // Without a bound Qt reads the socket as fast as the server sends and queues it all for this
        // thread; bounded, it reads on only as the body is taken.
        reply->setReadBufferSize(readBufferBytes);
        reply_ = reply;

        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [this, reply] { checkHead(reply); });

        auto* idle = new QTimer(reply);
        idle->setSingleShot(true);
        idle->setTimerType(Qt::PreciseTimer);
        idle->setInterval(timeoutMs(spec_.idleTimeoutSeconds, 60));
        QObject::connect(idle, &QTimer::timeout, reply,
                         [this, reply] { stop(reply, StreamOutcome::End::stalled); });
        QObject::connect(reply, &QNetworkReply::downloadProgress, idle, [idle] { idle->start(); });
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [this, reply] { takeBody(reply); });
        idle->start();
        if (std::isfinite(spec_.deadlineSeconds) && spec_.deadlineSeconds > 0) {
            auto* deadline = new QTimer(reply);
            deadline->setSingleShot(true);
            deadline->setTimerType(Qt::PreciseTimer);
            QObject::connect(deadline, &QTimer::timeout, reply,
                             [this, reply] { stop(reply, StreamOutcome::End::deadline); });
            deadline->start(timeoutMs(spec_.deadlineSeconds, 0));
        }

        QObject::connect(reply, &QNetworkReply::finished, reply,
                         [this, reply, idle, keep = shared_from_this()] {
                             idle->stop();
                             if (!stopped_ && reply->error() == QNetworkReply::NoError) takeBody(reply);
                             reply->deleteLater();
                             finish(outcomeOf(reply));
                         });
    }

private:
    static constexpr qint64 readBufferBytes = 256 * 1024;

    static bool success(int status) { return status >= 200 && status <= 299; }
    static int timeoutMs(double seconds, double fallback) {
        if (!std::isfinite(seconds) || seconds <= 0) seconds = fallback;
        return int(std::min(std::ceil(seconds * 1000.0), 2147483647.0));
    }

    // The head of an answer: a redirect goes on; another status or a length over the cap ends it.
    bool checkHead(QNetworkReply* reply) {
        if (stopped_ || headChecked_) return !stopped_;
        const QVariant statusValue = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!statusValue.isValid()) return true;
        status_ = statusValue.toInt();
        if (status_ >= 300 && status_ <= 399) return true;
        headChecked_ = true;
        if (!success(status_)) {
            stop(reply, StreamOutcome::End::httpStatus);
            return false;
        }
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        bool ok = false;
        const qint64 announced = length.toLongLong(&ok);
        total_ = length.isValid() && ok ? announced : -1;
        if (total_ > spec_.maxBytes) {
            stop(reply, StreamOutcome::End::tooLarge);
            return false;
        }
        return true;
    }

    void takeBody(QNetworkReply* reply) {
        if (stopped_ || !checkHead(reply) || !headChecked_) return;
        while (!stopped_ && reply->bytesAvailable() > 0) {
            const QByteArray piece = reply->read(readBufferBytes);
            if (piece.isEmpty()) return;
            if (bytes_ + piece.size() > spec_.maxBytes) {
                stop(reply, StreamOutcome::End::tooLarge);
                return;
            }
            bytes_ += piece.size();
            if (callbacks_.piece && !callbacks_.piece(piece)) {
                stop(reply, StreamOutcome::End::refused);
                return;
            }
            if (callbacks_.progress) callbacks_.progress(bytes_, total_);
        }
    }

    void stop(QNetworkReply* reply, StreamOutcome::End end, std::optional<TransportError> error = {}) {
        if (stopped_) return;
        stopped_ = true;
        stoppedAs_ = end;
        stopError_ = std::move(error);
        // Queued: an abort from inside the reply's own signals makes Qt report its error twice.
        QMetaObject::invokeMethod(
            reply, [reply] { reply->abort(); }, Qt::QueuedConnection);
    }

    StreamOutcome outcomeOf(QNetworkReply* reply) const {
        StreamOutcome out;
        out.status = status_;
        out.bytes = bytes_;
        if (stopped_) {
            out.end = stoppedAs_;
            out.error = stopError_;
            return out;
        }
        const QNetworkReply::NetworkError e = reply->error();
        if (e == QNetworkReply::OperationCanceledError) {
            out.end = StreamOutcome::End::cancelled;
            return out;
        }
        if (e == QNetworkReply::InsecureRedirectError || e == QNetworkReply::TooManyRedirectsError ||
            (e == QNetworkReply::ProtocolUnknownError && status_ >= 300 && status_ <= 399)) {
            out.end = StreamOutcome::End::redirected;
            out.error = TransportError{UrlError::httpTooManyRedirects, e, reply->errorString()};
            return out;
        }
        if (e != QNetworkReply::NoError) {
            out.end = StreamOutcome::End::transport;
            out.error = TransportError{urlErrorCode(e), e, reply->errorString()};
            return out;
        }
        out.end =
            headChecked_ && success(status_) ? StreamOutcome::End::complete : StreamOutcome::End::httpStatus;
        return out;
    }

    void finish(const StreamOutcome& out) {
        if (std::exchange(finished_, true)) return;
        if (cancelRequested_ && out.end != StreamOutcome::End::complete) {
            StreamOutcome cancelled = out;
            cancelled.end = StreamOutcome::End::cancelled;
            cancelled.error.reset();
            if (callbacks_.done) callbacks_.done(cancelled);
            return;
        }
        if (callbacks_.done) callbacks_.done(out);
    }

    StreamGetSpec spec_;
    StreamCallbacks callbacks_;
    std::atomic<bool> cancelRequested_{false};
    // Network thread only.
    QPointer<QNetworkReply> reply_;
    bool headChecked_ = false;
    bool stopped_ = false;
    bool finished_ = false;
    StreamOutcome::End stoppedAs_ = StreamOutcome::End::transport;
    std::optional<TransportError> stopError_;
    int status_ = 0;
    qint64 total_ = -1;
    qint64 bytes_ = 0;
};

} // namespace

namespace NetThread {

std::shared_ptr<StreamControl> streamGet(StreamGetSpec spec, StreamCallbacks callbacks) {
    auto transfer = std::make_shared<Transfer>(std::move(spec), std::move(callbacks));
    NetThread::withManager([transfer](QNetworkAccessManager& nam) { transfer->begin(nam); },
                           [transfer] { transfer->neverSent(); });
    return transfer;
}

} // namespace NetThread
