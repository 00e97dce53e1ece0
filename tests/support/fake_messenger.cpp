/*
 * Answers the wallet requests of one service from accounts, balances and scripted faults kept in
 * memory. The constructor registers a handler with the server; from there Impl::answer picks the
 * route and hands transfers to send, which checks the token, then takes the next fault, then looks
 * up the idempotency key, and only then moves money. One mutex covers this state. It is taken at
 * the entry points, so accountOf and send expect it to be held already.
 */
#include "support/fake_messenger.h"

#include <QHash>
#include <QMutex>
#include <QSet>
#include <QUrlQuery>

struct FakeMessenger::Impl {
    mutable QMutex lock; // guards everything below: the server thread answers, the test reads
    QString prefix;
    QHash<QString, QString> accountOfToken;
    QSet<QString> expired;
    QHash<QString, QJsonObject> balances; // by account id
    QHash<QString, QString> txidOfIdem;
    QList<Fault> faults;
    QList<FakeReply> balanceReplies;
    QList<QJsonObject> sendBodies;
    int debits = 0;

    std::optional<QString> accountOf(const QString& token) const {
        if (expired.contains(token) || !accountOfToken.contains(token)) return std::nullopt;
        return accountOfToken.value(token);
    }

    FakeReply answer(const ReceivedRequest& r) {
        QMutexLocker guard(&lock);
        const QByteArray path = r.path.mid(prefix.size());
        if (r.method == "GET" && path == "/api/wallet") {
            // A scripted reply goes out before the token is looked at, so it also answers a
            // request with a bad token.
            if (!balanceReplies.isEmpty()) return balanceReplies.takeFirst();
            const QString token =
                QUrlQuery(QString::fromUtf8(r.query)).queryItemValue("token", QUrl::FullyDecoded);
            const auto id = accountOf(token);
            if (!id) return FakeReply::json(401, QJsonObject{{"ok", false}, {"error", "auth"}});
            QJsonObject reply = balances.value(*id);
            reply.insert("ok", true);
            return FakeReply::json(200, reply);
        }
        if (r.method == "POST" && path == "/api/wallet/send") {
            // Read before send takes the fault off the list. A transfer refused for its token
            // still waits this long, but leaves the fault for the next one.
            const int delay = faults.isEmpty() ? 0 : faults.first().delayMs;
            return send(r.jsonBody()).delayed(delay);
        }
        return FakeReply::json(404, QJsonObject{{"error", "no route"}});
    }

    FakeReply send(const QJsonObject& body) {
        // Recorded before any check, so refused and repeated transfers are listed too.
        sendBodies << body;
        const auto from = accountOf(body.value("token").toString());
        if (!from) return FakeReply::json(401, QJsonObject{{"ok", false}, {"err", "auth"}});
        const Fault fault = faults.isEmpty() ? Fault{} : faults.takeFirst();
        if (fault.kind == SendFault::refused)
            return FakeReply::json(400, QJsonObject{{"ok", false}, {"err", fault.code}});
        const QString idem = body.value("idem").toString();
        QString txid = txidOfIdem.value(idem);
        // A known key skips this block: no money moves and the first txid is answered again. The
        // refusals inside store nothing, so the same key can still succeed later.
        if (txid.isEmpty()) {
            const QString asset = body.value("asset").toString();
            bool ok = false;
            const qint64 amount = body.value("amount").toString().toLongLong(&ok);
            // The amount must be a JSON string holding a whole number from 1 up: "30" passes, the
            // bare number 30 is refused.
            if (!body.value("amount").isString() || !ok || amount < 1)
                return FakeReply::json(400, QJsonObject{{"ok", false}, {"err", "amount"}});
            QJsonObject& mine = balances[*from];
            if (mine.value(asset).toInteger() < amount)
                return FakeReply::json(400, QJsonObject{{"ok", false}, {"err", "insufficient"}});
            // With 100 held and 30 sent, the sender keeps 70 and the receiver gains 30. The
            // sender's update is finished before balances is indexed again, because that may
            // insert an entry and invalidate the reference.
            mine.insert(asset, mine.value(asset).toInteger() - amount);
            QJsonObject& theirs = balances[body.value("to").toString()];
            theirs.insert(asset, theirs.value(asset).toInteger() + amount);
            txid = QStringLiteral("tx-%1").arg(++debits);
            txidOfIdem.insert(idem, txid);
        }
        // The money has moved by now, in this request or an earlier one with the same key; the
        // fault changes only the answer.
        switch (fault.kind) {
        case SendFault::appliedThenClosed:
            return FakeReply::closeConnection();
        case SendFault::appliedThen502:
            return FakeReply::html(502, "<html><body><h1>502 Bad Gateway</h1></body></html>");
        case SendFault::appliedThen500:
            return FakeReply::json(500, QJsonObject{{"ok", false}, {"error", "x"}});
        case SendFault::appliedNoTxid:
            return FakeReply::json(200, QJsonObject{{"ok", true}});
        case SendFault::none:
        case SendFault::refused:
            break;
        }
        return FakeReply::json(200, QJsonObject{{"ok", true}, {"txid", txid}});
    }
};

FakeMessenger::FakeMessenger(FakeServiceServer& server, const QString& service)
    : d(std::make_shared<Impl>()) {
    d->prefix = "/" + service;
    // The handler stays with the server and may outlive this object; a request that comes later
    // finds the pointer empty and gets a 503.
    std::weak_ptr<Impl> weak = d;
    server.handle(service, [weak](const ReceivedRequest& r) {
        if (const auto impl = weak.lock()) return impl->answer(r);
        return FakeReply::json(503, QJsonObject{{"error", "gone"}});
    });
}

FakeMessenger::~FakeMessenger() = default;

void FakeMessenger::addAccount(const QString& id, const QString& token, const QJsonObject& balances) {
    QMutexLocker guard(&d->lock);
    d->accountOfToken.insert(token, id);
    d->balances.insert(id, balances);
}

void FakeMessenger::expireToken(const QString& token) {
    QMutexLocker guard(&d->lock);
    d->expired.insert(token);
}

void FakeMessenger::scriptSends(const QList<Fault>& faults) {
    QMutexLocker guard(&d->lock);
    d->faults = faults;
}

void FakeMessenger::scriptBalanceReplies(const QList<FakeReply>& replies) {
    QMutexLocker guard(&d->lock);
    d->balanceReplies = replies;
}

int FakeMessenger::debits() const {
    QMutexLocker guard(&d->lock);
    return d->debits;
}

QList<QJsonObject> FakeMessenger::sendBodies() const {
    QMutexLocker guard(&d->lock);
    return d->sendBodies;
}

QJsonValue FakeMessenger::balance(const QString& id, const QString& asset) const {
    QMutexLocker guard(&d->lock);
    return d->balances.value(id).value(asset);
}
