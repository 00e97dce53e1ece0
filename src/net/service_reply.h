#pragma once

#include "core/exchange_records.h"
#include "net/net_error.h"

#include <QJsonObject>
#include <QString>
#include <optional>

// Where a service's calls go: the configured base for the application, a test server's for tests.
// A request URL is the base and the path joined as text.
struct ServiceEndpoint {
    QString base;
};

// Small reading rules shared by the typed calls: a key counts only with the JSON type the call reads.
namespace ServiceReply {

// "ok" holding the boolean true.
bool okTrue(const QJsonObject& reply);
// The value under `key` when it is a string.
std::optional<QString> string(const QJsonObject& reply, const QString& key);
// The value under `key` when it is a string, else the fallback.
QString stringOr(const QJsonObject& reply, const QString& key, const QString& fallback);
// Any JSON value as text: a string as it is, anything else in its compact JSON form (42, true, null).
QString textOf(const QJsonValue& value);

// A free-text or user-id query value: everything but the unreserved characters (letters, digits,
// "-", ".", "_", "~") is percent-encoded from UTF-8, so "&", "=" and "+" cannot add parameters or
// turn into blanks.
QString queryValue(const QString& value);

} // namespace ServiceReply
