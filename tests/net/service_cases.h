#pragma once

// Helpers for the tables of the typed service calls: a reply as the transport hands it over, and an
// outcome as one line of text ("= value" for a success, "✗ text" for a failure).

#include "core/exchange_records.h"
#include "net/json_transport.h"

#include <QJsonDocument>
#include <QStringList>
#include <gtest/gtest.h>

// nullptr: the transport failed (timed out); text that is no JSON object: a decode failure.
inline JsonObjectResult reply(const char* json) {
    if (!json) return JsonObjectResult::failure(TransportError{UrlError::timedOut, {}, {}});
    if (auto o = jsonObjectBody(QByteArray(json))) return JsonObjectResult::success(*o);
    return JsonObjectResult::failure(NetErr::decode());
}
inline JsonArrayResult arrayReply(const char* json) {
    if (!json) return JsonArrayResult::failure(TransportError{UrlError::timedOut, {}, {}});
    if (auto a = jsonObjectArrayBody(QByteArray(json))) return JsonArrayResult::success(*a);
    return JsonArrayResult::failure(NetErr::decode());
}

inline QString shown(Done) {
    return {};
}
inline QString shown(const QString& s) {
    return s;
}
inline QString shown(bool b) {
    return b ? "true" : "false";
}
inline QString shown(const QJsonObject& o) {
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}
inline QString shown(const QList<LumoraUser>& users) {
    QStringList out;
    for (const LumoraUser& u : users)
        out << u.id + "/" + u.name + "/" + u.avatarHex.value_or("-");
    return out.join(' ');
}

template <class T> QString outcome(const Result<T, MsgErr>& r) {
    if (!r.ok()) return "✗ " + r.error().text + (r.error().code.isEmpty() ? "" : " [" + r.error().code + "]");
    const QString v = shown(r.value());
    return v.isEmpty() ? QStringLiteral("=") : "= " + v;
}

// One row of a reading table: which rule, the reply, the outcome line expected.
template <class Input> struct ReadCase {
    const char* name;
    QString (*read)(const Input&);
    const char* reply;
    QString expected;
};

template <class Input, std::size_t N, class Make>
void checkReading(const ReadCase<Input> (&cases)[N], Make make) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.read(make(c.reply)).toStdString(), c.expected.toStdString());
    }
}
