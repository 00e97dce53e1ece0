#pragma once

#include "net/http_exchange.h"
#include "net/net_error.h"

#include <QJsonObject>
#include <QString>
#include <functional>

// The single-shot JSON transport every service call stands on. Each call sends one request and
// completes exactly once: on the network thread, or on the caller's thread before it returns when
// the URL text does not form a URL (nothing is sent then). Callers hop to the main thread themselves.
// The HTTP status never decides here: a body of the expected kind is a success whatever the status,
// and the typed call above reads its keys.

using JsonObjectCompletion = std::function<void(const JsonObjectResult&)>;
using JsonArrayCompletion = std::function<void(const JsonArrayResult&)>;

inline constexpr double defaultRequestTimeout = 8; // seconds, idle

void postJSON(const QString& url, const QJsonObject& body, double timeout, JsonObjectCompletion completion);
inline void postJSON(const QString& url, const QJsonObject& body, JsonObjectCompletion completion) {
    postJSON(url, body, defaultRequestTimeout, std::move(completion));
}

void getJSON(const QString& url, double timeout, JsonObjectCompletion completion);
inline void getJSON(const QString& url, JsonObjectCompletion completion) {
    getJSON(url, defaultRequestTimeout, std::move(completion));
}

// Success only when the body is an array whose every element is an object.
void getJSONArray(const QString& url, double timeout, JsonArrayCompletion completion);
inline void getJSONArray(const QString& url, JsonArrayCompletion completion) {
    getJSONArray(url, defaultRequestTimeout, std::move(completion));
}

// As postJSON, with "Authorization: Bearer <token>".
void postJSONAuth(const QString& url, const QJsonObject& body, const QString& token, double timeout,
                  JsonObjectCompletion completion);
inline void postJSONAuth(const QString& url, const QJsonObject& body, const QString& token,
                         JsonObjectCompletion completion) {
    postJSONAuth(url, body, token, defaultRequestTimeout, std::move(completion));
}

// The reading rules, over a reply that arrived: a JSON object, or an array of objects, else decode.
std::optional<QJsonObject> jsonObjectBody(const QByteArray& body);
std::optional<QList<QJsonObject>> jsonObjectArrayBody(const QByteArray& body);

// The serialised POST body, or nothing when it cannot be serialised (a number that is not finite):
// such a request goes out without a body rather than with the number silently turned into null.
std::optional<QByteArray> serialiseBody(const QJsonObject& body);

// A JSON POST as every service call sends it: "Content-Type: application/json" and the serialised body.
HttpRequestSpec postSpec(const QUrl& url, const QJsonObject& body, double timeout);
