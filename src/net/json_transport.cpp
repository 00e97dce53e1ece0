#include "net/json_transport.h"

#include "core/json_read.h"
#include "net/http_exchange.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <cmath>

namespace {

bool allFinite(const QJsonValue& v) {
    if (v.isDouble()) return std::isfinite(v.toDouble());
    if (v.isArray()) {
        for (const QJsonValue& e : v.toArray())
            if (!allFinite(e)) return false;
    }
    if (v.isObject()) {
        const QJsonObject o = v.toObject();
        for (auto it = o.begin(); it != o.end(); ++it)
            if (!allFinite(it.value())) return false;
    }
    return true;
}

HttpRequestSpec getSpec(const QUrl& url, double timeout) {
    HttpRequestSpec spec;
    spec.url = url;
    spec.timeoutSeconds = timeout;
    return spec;
}

// Every failure found before sending completes here, synchronously.
template <class R, class Completion> void failBeforeSending(const Completion& completion) {
    completion(R::failure(NetErr::network()));
}

void sendForObject(HttpRequestSpec spec, JsonObjectCompletion completion) {
    NetThread::send(std::move(spec), [completion = std::move(completion)](const HttpOutcome& out) {
        if (out.error) return completion(JsonObjectResult::failure(*out.error));
        if (auto obj = jsonObjectBody(out.body)) return completion(JsonObjectResult::success(*obj));
        completion(JsonObjectResult::failure(NetErr::decode()));
    });
}

} // namespace

HttpRequestSpec postSpec(const QUrl& url, const QJsonObject& body, double timeout) {
    HttpRequestSpec spec;
    spec.url = url;
    spec.method = "POST";
    spec.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    spec.body = serialiseBody(body);
    spec.timeoutSeconds = timeout;
    return spec;
}

std::optional<QByteArray> serialiseBody(const QJsonObject& body) {
    if (!allFinite(body)) return std::nullopt;
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

std::optional<QJsonObject> jsonObjectBody(const QByteArray& body) {
    QJsonParseError err;
    const QJsonDocument doc = readJsonKeepingFeff(body, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    return doc.object();
}

std::optional<QList<QJsonObject>> jsonObjectArrayBody(const QByteArray& body) {
    QJsonParseError err;
    const QJsonDocument doc = readJsonKeepingFeff(body, &err);
    if (err.error != QJsonParseError::NoError || !doc.isArray()) return std::nullopt;
    QList<QJsonObject> out;
    for (const QJsonValue& v : doc.array()) {
        if (!v.isObject()) return std::nullopt;
        out.append(v.toObject());
    }
    return out;
}

void postJSON(const QString& url, const QJsonObject& body, double timeout, JsonObjectCompletion completion) {
    const auto parsed = parseRequestUrl(url);
    if (!parsed) return failBeforeSending<JsonObjectResult>(completion);
    sendForObject(postSpec(*parsed, body, timeout), std::move(completion));
}

void postJSONAuth(const QString& url, const QJsonObject& body, const QString& token, double timeout,
                  JsonObjectCompletion completion) {
    const auto parsed = parseRequestUrl(url);
    // A token with a line break would smuggle headers of its own into the request.
    if (!parsed || !isSafeHeaderValue(bearer(token))) return failBeforeSending<JsonObjectResult>(completion);
    HttpRequestSpec spec = postSpec(*parsed, body, timeout);
    spec.headers.append(qMakePair(QByteArray("Authorization"), bearer(token)));
    sendForObject(std::move(spec), std::move(completion));
}

void getJSON(const QString& url, double timeout, JsonObjectCompletion completion) {
    const auto parsed = parseRequestUrl(url);
    if (!parsed) return failBeforeSending<JsonObjectResult>(completion);
    sendForObject(getSpec(*parsed, timeout), std::move(completion));
}

void getJSONArray(const QString& url, double timeout, JsonArrayCompletion completion) {
    const auto parsed = parseRequestUrl(url);
    if (!parsed) return failBeforeSending<JsonArrayResult>(completion);
    NetThread::send(getSpec(*parsed, timeout), [completion = std::move(completion)](const HttpOutcome& out) {
        if (out.error) return completion(JsonArrayResult::failure(*out.error));
        if (auto list = jsonObjectArrayBody(out.body)) return completion(JsonArrayResult::success(*list));
        completion(JsonArrayResult::failure(NetErr::decode()));
    });
}
