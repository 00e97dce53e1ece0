#include "net/auth_transport.h"

#include "net/http_exchange.h"
#include "net/net_retry.h"

#include <memory>

namespace {

// Everything an attempt is rebuilt from; shared by the attempts of one call.
struct AuthCall {
    QString url;
    QByteArray authorization;
    std::optional<QJsonObject> body; // POST when present
    double timeout;
    RetryDelay delay;
    BodyGlance glance;
    JsonObjectCompletion completion;
};

void sendAttempt(const std::shared_ptr<const AuthCall>& call, int attempt);

void retryOrFail(const std::shared_ptr<const AuthCall>& call, int attempt, const JsonObjectResult& failure) {
    if (attempt >= NetRetry::maxAttempts) return call->completion(failure);
    NetThread::after(call->delay(attempt), [call, attempt] { sendAttempt(call, attempt + 1); });
}

void sendAttempt(const std::shared_ptr<const AuthCall>& call, int attempt) {
    const auto url = parseRequestUrl(call->url);
    // A token with a line break would smuggle headers of its own into the request.
    if (!url || !isSafeHeaderValue(call->authorization))
        return call->completion(JsonObjectResult::failure(NetErr::network()));

    HttpRequestSpec spec;
    spec.url = *url;
    spec.timeoutSeconds = call->timeout;
    // Every note of a set comes back in one reply.
    spec.replyLimitBytes = noteSetReplyLimitBytes;
    if (call->body) {
        spec.method = "POST";
        spec.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
        spec.body = serialiseBody(*call->body);
    }
    spec.headers.append(qMakePair(QByteArray("Authorization"), call->authorization));

    NetThread::send(std::move(spec), [call, attempt](const HttpOutcome& out) {
        if (out.error) {
            const auto failure = JsonObjectResult::failure(*out.error);
            if (NetRetry::transient(*out.error)) return retryOrFail(call, attempt, failure);
            return call->completion(failure);
        }
        if (NetRetry::shouldRetry(out.status, attempt))
            return retryOrFail(call, attempt, JsonObjectResult::failure(NetErr::congested()));
        if (call->glance && call->glance(out.body)) return call->completion(JsonObjectResult::success({}));
        if (auto obj = jsonObjectBody(out.body)) return call->completion(JsonObjectResult::success(*obj));
        call->completion(JsonObjectResult::failure(NetRetry::congested(out.status) ? NetErr::congested()
                                                                                   : NetErr::decode()));
    });
}

void start(AuthCall call) {
    if (!call.delay) call.delay = NetRetry::delay;
    sendAttempt(std::make_shared<const AuthCall>(std::move(call)), 1);
}

} // namespace

namespace AuthTransport {

void getJSON(const QString& url, const QString& token, double timeout, RetryDelay delay,
             JsonObjectCompletion completion) {
    start({url, bearer(token), std::nullopt, timeout, std::move(delay), {}, std::move(completion)});
}

void getJSON(const QString& url, const QString& token, double timeout, RetryDelay delay, BodyGlance glance,
             JsonObjectCompletion completion) {
    start({url, bearer(token), std::nullopt, timeout, std::move(delay), std::move(glance), std::move(completion)});
}

void postJSON(const QString& url, const QString& token, const QJsonObject& body, double timeout,
              RetryDelay delay, JsonObjectCompletion completion) {
    start({url, bearer(token), body, timeout, std::move(delay), {}, std::move(completion)});
}

} // namespace AuthTransport

void authGetJSON(const QString& url, const QString& token, double timeout, JsonObjectCompletion completion) {
    AuthTransport::getJSON(url, token, timeout, NetRetry::delay, std::move(completion));
}

void authPostJSON(const QString& url, const QString& token, const QJsonObject& body, double timeout,
                  JsonObjectCompletion completion) {
    AuthTransport::postJSON(url, token, body, timeout, NetRetry::delay, std::move(completion));
}
