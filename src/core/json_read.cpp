#include "core/json_read.h"

namespace {
constexpr char rawFeff[] = "\xEF\xBB\xBF";
}

QJsonDocument readJsonKeepingFeff(const QByteArray& json, QJsonParseError* error) {
    // A mark before the document itself stays what it is. Raw non-ASCII bytes can only stand inside
    // strings in valid JSON, so writing every later one as an escape changes no meaning.
    const qsizetype first = json.indexOf(rawFeff, 1);
    if (first < 0) return QJsonDocument::fromJson(json, error);
    QByteArray escaped;
    escaped.reserve(json.size() + 16);
    qsizetype from = 0;
    for (qsizetype at = first; at >= 0; at = json.indexOf(rawFeff, from)) {
        escaped.append(json.constData() + from, at - from);
        escaped.append("\\ufeff", 6);
        from = at + 3;
    }
    escaped.append(json.constData() + from, json.size() - from);
    return QJsonDocument::fromJson(escaped, error);
}
