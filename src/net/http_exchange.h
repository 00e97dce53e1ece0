#pragma once

#include "net/net_error.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

class QNetworkAccessManager;

// One HTTP request as the typed transports build it; the exchange itself runs on the network thread,
// which owns the one QNetworkAccessManager of the process.
// The most of a reply body that is read; past it the call fails and reading stops. A call that
// expects more raises its own.
inline constexpr qint64 defaultReplyLimitBytes = 8 * 1024 * 1024;

struct HttpRequestSpec {
    QUrl url;
    QByteArray method = "GET";
    QList<QPair<QByteArray, QByteArray>> headers;
    std::optional<QByteArray> body; // POST without a body when absent
    double timeoutSeconds = 8;      // idle time-out: restarted by every bit of progress
    double deadlineSeconds = 0;     // for the whole exchange, however it trickles; none when not above 0
    qint64 replyLimitBytes = defaultReplyLimitBytes;
};

// What came back: a transport error, or a status (0 when none) and the body as received. Qt's own
// 4xx and 5xx "errors" are not transport errors: those replies arrive here with status and body.
// A body past the request's limit is a transport error (UrlError::dataLengthExceedsMaximum).
struct HttpOutcome {
    std::optional<TransportError> error;
    int status = 0;
    QByteArray body;
};

// The URL a string forms, or nothing; blanks, bad escapes and the empty string do not form one.
std::optional<QUrl> parseRequestUrl(const QString& text);
// Whether a header value can go on the wire as it is (no line breaks or other control bytes).
bool isSafeHeaderValue(const QByteArray& value);
// The Authorization value for a token.
QByteArray bearer(const QString& token);

namespace NetThread {
// Sends the request from the network thread; `done` runs there exactly once, also when the process
// shuts down with the request still in flight (then with a cancellation error).
void send(HttpRequestSpec spec, std::function<void(const HttpOutcome&)> done);
// Runs `work` on the network thread after the given number of seconds.
void after(double seconds, std::function<void()> work);
// Runs `work` on the network thread with its manager, for transfers that do not fit `send` (a body
// streamed as it comes). Replies it makes are aborted when the thread stops, so their own completion
// still runs once. Once the thread has stopped, `stopped` runs instead, on the caller's thread.
void withManager(std::function<void(QNetworkAccessManager&)> work, std::function<void()> stopped);
} // namespace NetThread
