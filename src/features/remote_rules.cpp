/*
 * Builds the texts of the remote-session requests and turns the replies into values and form
 * lines, without touching a note or the network. The URLs and the order body start from the same
 * three keys, and the readers accept Korean and English field names. Status and order replies end
 * as outcomes that carry or make their own status line. Session records stay raw JSON in the
 * outcome and are read again later, once for display and once for the id a request sends.
 */
#include "features/remote_rules.h"

#include "core/text_rules.h"
#include "features/feature_form.h"
#include "net/json_transport.h"
#include "net/service_reply.h"

#include <QJsonArray>

namespace {

using ServiceReply::queryValue;
using ServiceReply::textOf;

// The value of the first key present, as text; "" when none is.
QString firstText(const QJsonObject& record, std::initializer_list<const char*> keys) {
    // Presence decides, not content: an empty "상태" still wins over a filled "status".
    for (const char* key : keys) {
        const QJsonValue v = record.value(QString::fromUtf8(key));
        if (!v.isUndefined()) return textOf(v);
    }
    return {};
}

std::optional<QList<QJsonObject>> objectsOf(const QJsonValue& v) {
    if (!v.isArray()) return std::nullopt;
    QList<QJsonObject> out;
    // One element that is not an object rejects the whole array, so the caller can try its next
    // key; an empty array is a valid, empty list.
    for (const QJsonValue& e : v.toArray()) {
        if (!e.isObject()) return std::nullopt;
        out.append(e.toObject());
    }
    return out;
}

} // namespace

bool RemoteKeys::valid() const {
    return featureKeysValid(k1, k2, k3) == 1;
}

QString remoteQuery(const RemoteKeys& keys) {
    return QStringLiteral("k1=") + queryValue(keys.k1) + QStringLiteral("&k2=") + queryValue(keys.k2) +
           QStringLiteral("&k3=") + queryValue(keys.k3);
}

QString remoteStatusUrl(const QString& base, const RemoteKeys& keys) {
    return base + QStringLiteral("/api/status?") + remoteQuery(keys);
}

QString remoteLogUrl(const QString& base, const RemoteKeys& keys, const QString& sessionId) {
    return base + QStringLiteral("/api/log?") + remoteQuery(keys) + QStringLiteral("&작업id=") +
           queryValue(sessionId);
}

QJsonObject remoteOrderBody(const RemoteKeys& keys, const QString& order,
                            const std::optional<QString>& sessionId) {
    QJsonObject body{{"k1", keys.k1}, {"k2", keys.k2}, {"k3", keys.k3}, {QStringLiteral("지시"), order}};
    // Without a session the field is left out altogether, not sent empty.
    if (sessionId) body.insert(QStringLiteral("세션"), *sessionId);
    return body;
}

std::optional<QList<QJsonObject>> remoteSessionList(const QByteArray& body) {
    if (auto list = jsonObjectArrayBody(body)) return list;
    const auto obj = jsonObjectBody(body);
    if (!obj) return std::nullopt;
    // A key whose value is no array of objects is passed over: with a text under "목록" and [] under
    // "items", the result is the empty list.
    for (const char* key : {"목록", "items", "rows", "작업", "list"})
        if (auto list = objectsOf(obj->value(QString::fromUtf8(key)))) return list;
    return std::nullopt;
}

RemoteSessionView remoteSessionView(const QJsonObject& record) {
    RemoteSessionView v;
    v.id = neutraliseForeignLine(firstText(record, {"id"}));
    v.state = neutraliseForeignLine(firstText(record, {"상태", "status"}));
    v.summary = neutraliseForeignLine(graphemeCut(firstText(record, {"요약", "summary"}), 120));
    // Tested last, so a missing summary and an empty one get the same placeholder.
    if (v.summary.isEmpty()) v.summary = QStringLiteral("(조회 중…)");
    return v;
}

QString remoteSessionLine(const RemoteSessionView& view) {
    return QStringLiteral("세션: ") + view.id + QStringLiteral(" [") + view.state + QStringLiteral("] ▾");
}

std::optional<QString> remoteSessionId(const QJsonObject& record) {
    const QJsonValue id = record.value(QLatin1String("id"));
    if (id.isUndefined()) return std::nullopt;
    // Returned without the neutralising that remoteSessionView applies to the id it shows.
    return textOf(id);
}

QStringList remoteLogTail(const QJsonObject& reply, int count, int width) {
    const QString log = firstText(reply, {"로그", "log"});
    QStringList kept;
    // Blank lines go before the count is applied, so they take no place in the tail: of six lines
    // with text and a count of 4, the last four stay.
    for (const QString& piece : log.split('\n', Qt::SkipEmptyParts))
        if (!trimSpacesAndTabs(piece).isEmpty()) kept.append(piece);
    if (kept.size() > count) kept = kept.mid(kept.size() - count);
    for (QString& line : kept)
        line = neutraliseForeignLine(graphemeCut(line, width));
    return kept;
}

QString RemoteStatusOutcome::statusText() const {
    switch (kind) {
    case Kind::connectionFailed:
        return QStringLiteral("연결 실패");
    case Kind::keysRefused:
        return QStringLiteral("키 불일치(%1)").arg(status);
    case Kind::failed:
        // A 2xx status gets here only when its body held no readable list, hence the two texts.
        if (status < 200 || status > 299) return QStringLiteral("상태 조회 실패 (HTTP %1)").arg(status);
        return QStringLiteral("상태 조회 실패 (응답을 읽을 수 없음)");
    case Kind::listed:
        if (sessions.isEmpty()) return QStringLiteral("세션 0건 (HTTP %1)").arg(status);
        return QStringLiteral("세션 %1건 갱신").arg(sessions.size());
    }
    return {};
}

RemoteStatusOutcome remoteStatusOutcome(bool transportFailed, int status, const QByteArray& body) {
    RemoteStatusOutcome out;
    out.status = status;
    // The outcome starts as connectionFailed, so nothing else needs setting here.
    if (transportFailed) return out;
    // Decided before the body is read, so a list in such a reply is never taken over.
    if (status == 401 || status == 403) {
        out.kind = RemoteStatusOutcome::Kind::keysRefused;
        return out;
    }
    const auto list = status >= 200 && status <= 299 ? remoteSessionList(body) : std::nullopt;
    // Tests for no list, not for an empty one: a 200 with [] counts as listed and so clears the
    // sessions held.
    if (!list) {
        out.kind = RemoteStatusOutcome::Kind::failed;
        return out;
    }
    out.kind = RemoteStatusOutcome::Kind::listed;
    out.sessions = *list;
    return out;
}

RemoteOrderOutcome remoteOrderOutcome(const std::optional<QJsonObject>& reply) {
    if (!reply) return {false, QStringLiteral("전송 실패")};
    const QJsonValue ok = reply->value(QLatin1String("ok"));
    // Only a JSON true or the number 1 accepts; the text "1" or "true" is a refusal.
    if ((ok.isBool() && ok.toBool()) || (ok.isDouble() && ok.toDouble() == 1.0))
        return {true, QStringLiteral("지시 등록 ✓ id=") + neutraliseForeignLine(firstText(*reply, {"id"}))};
    // Stays "unknown" when none of the keys below gives a text; the first that does ends the
    // search, so "안내" goes before "err".
    QString reason = QStringLiteral("unknown");
    for (const char* key : {"안내", "err", "오류", "error", "사유"}) {
        if (const auto s = ServiceReply::string(*reply, QString::fromUtf8(key))) {
            reason = neutraliseForeignLine(*s);
            break;
        }
    }
    return {false, QStringLiteral("거부: ") + reason};
}
