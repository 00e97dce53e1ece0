#include "fake_remote_service.h"

#include <QUrlQuery>

namespace {

QHash<QString, QString> queryOf(const QByteArray& raw) {
    QHash<QString, QString> out;
    for (const auto& [k, v] : QUrlQuery(QString::fromLatin1(raw)).queryItems(QUrl::FullyDecoded))
        out.insert(k, v);
    return out;
}

} // namespace

FakeRemoteService::FakeRemoteService(FakeServiceServer& server) : server_(server) {}

void FakeRemoteService::setKeys(const QString& k1, const QString& k2, const QString& k3) {
    QMutexLocker g(&lock_);
    k1_ = k1, k2_ = k2, k3_ = k3;
}

void FakeRemoteService::setSessions(const QJsonArray& sessions) {
    QMutexLocker g(&lock_);
    sessions_ = sessions;
}

void FakeRemoteService::setLog(const QString& sessionId, const QString& log) {
    QMutexLocker g(&lock_);
    logs_.insert(sessionId, log);
}

void FakeRemoteService::delay(const QByteArray& path, int ms) {
    QMutexLocker g(&lock_);
    delays_.insert("/remote" + path, ms);
}

QList<QJsonObject> FakeRemoteService::orders() const {
    QMutexLocker g(&lock_);
    return orders_;
}

QList<QHash<QString, QString>> FakeRemoteService::queries(const QByteArray& path) const {
    QList<QHash<QString, QString>> out;
    for (const ReceivedRequest& r : server_.requests("remote", path))
        out.append(queryOf(r.query));
    return out;
}

FakeReply FakeRemoteService::answer(const ReceivedRequest& req) {
    QMutexLocker g(&lock_);
    const int wait = delays_.value(req.path, 0);
    const auto q = queryOf(req.query);
    const bool keysMatch = q.value("k1") == k1_ && q.value("k2") == k2_ && q.value("k3") == k3_;
    if (req.path == "/remote/api/status") {
        if (!keysMatch) return FakeReply::json(401, QJsonObject{{"error", "keys"}}).delayed(wait);
        return FakeReply::json(200, QJsonObject{{"items", sessions_}}).delayed(wait);
    }
    if (req.path == "/remote/api/log") {
        if (!keysMatch) return FakeReply::json(401, QJsonObject{{"error", "keys"}}).delayed(wait);
        return FakeReply::json(200, QJsonObject{{"log", logs_.value(q.value(QStringLiteral("작업id")))}})
            .delayed(wait);
    }
    if (req.path == "/remote/api/task" && req.method == "POST") {
        const QJsonObject body = req.jsonBody();
        if (body.value("k1") != k1_ || body.value("k2") != k2_ || body.value("k3") != k3_)
            return FakeReply::json(200, QJsonObject{{"ok", false}, {"err", "keys"}}).delayed(wait);
        orders_.append(body);
        return FakeReply::json(200, QJsonObject{{"ok", 1}, {"id", QStringLiteral("t%1").arg(orders_.size())}})
            .delayed(wait);
    }
    return FakeReply::json(404, QJsonObject{{"error", "no route"}});
}
