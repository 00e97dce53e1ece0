#include "net/service_reply.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

namespace ServiceReply {

bool okTrue(const QJsonObject& reply) {
    const QJsonValue ok = reply.value(QLatin1String("ok"));
    return ok.isBool() && ok.toBool();
}

std::optional<QString> string(const QJsonObject& reply, const QString& key) {
    const QJsonValue v = reply.value(key);
    if (!v.isString()) return std::nullopt;
    return v.toString();
}

QString stringOr(const QJsonObject& reply, const QString& key, const QString& fallback) {
    return string(reply, key).value_or(fallback);
}

QString textOf(const QJsonValue& value) {
    if (value.isString()) return value.toString();
    // A scalar has no document of its own: write it inside an array and take the brackets off.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}

QString queryValue(const QString& value) {
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

} // namespace ServiceReply
