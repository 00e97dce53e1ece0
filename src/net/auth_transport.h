#pragma once

#include "net/json_transport.h"

#include <functional>

// Bearer-token calls that ride over a stumbling network or an overloaded server: up to
// NetRetry::maxAttempts requests, a growing jittered wait in between, exactly one completion.
// Only the memo cloud uses them; a bad URL fails synchronously with NetErr::network, nothing sent.

void authGetJSON(const QString& url, const QString& token, double timeout, JsonObjectCompletion completion);
inline void authGetJSON(const QString& url, const QString& token, JsonObjectCompletion completion) {
    authGetJSON(url, token, defaultRequestTimeout, std::move(completion));
}

void authPostJSON(const QString& url, const QString& token, const QJsonObject& body, double timeout,
                  JsonObjectCompletion completion);
inline void authPostJSON(const QString& url, const QString& token, const QJsonObject& body,
                         JsonObjectCompletion completion) {
    authPostJSON(url, token, body, defaultRequestTimeout, std::move(completion));
}

// The most of a reply these calls read: a whole set of notes comes in one.
inline constexpr qint64 noteSetReplyLimitBytes = 64 * 1024 * 1024;

// Seconds to wait after a failed attempt; NetRetry::delay in the application.
using RetryDelay = std::function<double(int attempt)>;

// Sees a reply's body on the network thread before it is read as JSON; true: the body need not be
// read, and the completion gets an empty object.
using BodyGlance = std::function<bool(const QByteArray& body)>;

// The same calls with the wait between attempts given, so tests need not sleep through real back-off.
namespace AuthTransport {
void getJSON(const QString& url, const QString& token, double timeout, RetryDelay delay,
             JsonObjectCompletion completion);
void getJSON(const QString& url, const QString& token, double timeout, RetryDelay delay, BodyGlance glance,
             JsonObjectCompletion completion);
void postJSON(const QString& url, const QString& token, const QJsonObject& body, double timeout,
              RetryDelay delay, JsonObjectCompletion completion);
} // namespace AuthTransport
