#include "fake_chat_messenger.h"

#include <QJsonDocument>
#include <QUrlQuery>

namespace {

QString pairKey(QString a, QString b) {
    if (b < a) std::swap(a, b);
    return a + u'\n' + b;
}

} // namespace

FakeChatMessenger::FakeChatMessenger(FakeServiceServer& server, const QString& service)
    : server_(server), service_(service) {}

void FakeChatMessenger::addAccount(const QString& id, const QString& token) {
    QMutexLocker g(&lock_);
    owners_.insert(token, id);
}

void FakeChatMessenger::expireToken(const QString& token) {
    QMutexLocker g(&lock_);
    expired_ << token;
}

void FakeChatMessenger::setRoomName(const QString& a, const QString& b, const QString& room) {
    QMutexLocker g(&lock_);
    roomNames_.insert(pairKey(a, b), room);
}

qint64 FakeChatMessenger::post(const QString& room, const QString& author, const QString& body,
                               const QJsonObject& extra) {
    QMutexLocker g(&lock_);
    QJsonObject m{
        {"seq", ++seq_}, {"ts", 1700000000 + seq_}, {"author", author}, {"body", body}, {"kind", "text"}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        m.insert(it.key(), it.value());
    rooms_[room].append(m);
    return seq_;
}

void FakeChatMessenger::failSends(const QStringList& errors) {
    QMutexLocker g(&lock_);
    sendErrors_ = errors;
}

void FakeChatMessenger::failAcks(int count) {
    QMutexLocker g(&lock_);
    ackFailures_ = count;
}

void FakeChatMessenger::delay(const QByteArray& path, int ms) {
    QMutexLocker g(&lock_);
    delays_.insert("/" + service_.toUtf8() + path, ms);
}

QList<QJsonObject> FakeChatMessenger::sends() const {
    QMutexLocker g(&lock_);
    return sends_;
}

QList<QJsonObject> FakeChatMessenger::acks() const {
    QMutexLocker g(&lock_);
    return acks_;
}

QList<QJsonObject> FakeChatMessenger::messages(const QString& room) const {
    QMutexLocker g(&lock_);
    QList<QJsonObject> out;
    for (const QJsonValue& v : rooms_.value(room))
        out << v.toObject();
    return out;
}

FakeReply FakeChatMessenger::answer(const ReceivedRequest& req) {
    QMutexLocker g(&lock_);
    const int wait = delays_.value(req.path, 0);
    const QByteArray path = req.path.mid(service_.toUtf8().size() + 1);
    const QJsonObject body = req.jsonBody();
    QHash<QString, QString> query;
    for (const auto& [k, v] : QUrlQuery(QString::fromLatin1(req.query)).queryItems(QUrl::FullyDecoded))
        query.insert(k, v);
    const QString token = req.method == "GET" ? query.value("token") : body.value("token").toString();
    const auto reply = [wait](const QJsonValue& v) {
        return (v.isArray() ? FakeReply::json(200, QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact))
                            : FakeReply::json(200, v.toObject()))
            .delayed(wait);
    };
    if (!owners_.contains(token) || expired_.contains(token))
        return reply(QJsonObject{{"ok", false}, {"error", "auth"}});
    const QString me = owners_.value(token);

    if (path == "/api/room/dm") {
        const QString peer = body.value("peer").toString();
        const QString room = roomNames_.value(pairKey(me, peer), QStringLiteral("dm-%1-%2").arg(me, peer));
        return reply(QJsonObject{{"ok", true}, {"room", room}});
    }
    if (path == "/api/msg/send") {
        sends_ << body;
        if (!sendErrors_.isEmpty())
            return reply(QJsonObject{{"ok", false}, {"error", sendErrors_.takeFirst()}});
        const QString cid = body.value("cid").toString(), room = body.value("room").toString();
        if (!cids_.contains(cid)) {
            cids_.insert(cid, room);
            rooms_[room].append(QJsonObject{{"seq", ++seq_},
                                            {"ts", 1700000000 + seq_},
                                            {"author", me},
                                            {"body", body.value("body")},
                                            {"kind", body.value("kind")}});
        }
        return reply(QJsonObject{{"ok", 1}});
    }
    if (path == "/api/msg/list") {
        const qint64 since = query.value("since").toLongLong();
        const int limit = query.value("limit").toInt();
        QJsonArray out;
        for (const QJsonValue& v : rooms_.value(query.value("room")))
            if (v.toObject().value("seq").toInteger() > since && out.size() < limit) out.append(v);
        return reply(out);
    }
    if (path == "/api/msg/ack") {
        acks_ << body;
        if (ackFailures_ > 0) {
            --ackFailures_;
            return reply(QJsonObject{{"ok", false}});
        }
        return reply(QJsonObject{{"ok", true}});
    }
    return FakeReply::json(404, QJsonObject{{"error", "no route"}});
}
