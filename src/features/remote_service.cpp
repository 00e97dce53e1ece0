/*
 * Sends the status, log and order requests and gives each completion a result already read from
 * the HTTP reply. The two GETs share one way of building their request and report through their
 * return value whether it was sent; the order goes through the common JSON POST and reports only
 * through its completion.
 */
#include "features/remote_service.h"

#include "net/http_exchange.h"
#include "net/json_transport.h"

namespace {

std::optional<HttpRequestSpec> getSpec(const QString& url) {
    const auto parsed = parseRequestUrl(url);
    if (!parsed) return std::nullopt;
    HttpRequestSpec spec;
    spec.url = *parsed;
    spec.timeoutSeconds = RemoteAPI::getTimeout;
    return spec;
}

} // namespace

namespace RemoteAPI {

bool status(const QString& base, const RemoteKeys& keys,
            std::function<void(const RemoteStatusOutcome&)> done) {
    auto spec = getSpec(remoteStatusUrl(base, keys));
    // Nothing has been sent, so `done` will not run and the caller must end its own waiting state.
    if (!spec) return false;
    NetThread::send(std::move(*spec), [done = std::move(done)](const HttpOutcome& out) {
        // The status goes along with the body, as refused keys are told from other failures by it.
        done(remoteStatusOutcome(out.error.has_value(), out.status, out.body));
    });
    return true;
}

bool log(const QString& base, const RemoteKeys& keys, const QString& sessionId,
         std::function<void(const std::optional<QJsonObject>&)> done) {
    auto spec = getSpec(remoteLogUrl(base, keys, sessionId));
    if (!spec) return false;
    NetThread::send(std::move(*spec), [done = std::move(done)](const HttpOutcome& out) {
        done(out.error ? std::nullopt : jsonObjectBody(out.body));
    });
    return true;
}

void order(const QString& base, const QJsonObject& body,
           std::function<void(const RemoteOrderOutcome&)> done) {
    postJSON(base + QStringLiteral("/api/task"), body, orderTimeout,
             [done = std::move(done)](const JsonObjectResult& r) {
                 done(remoteOrderOutcome(r.ok() ? std::optional<QJsonObject>(r.value()) : std::nullopt));
             });
}

} // namespace RemoteAPI
