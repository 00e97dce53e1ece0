#pragma once

#include "support/fake_service_server.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <memory>

// The messenger service as data, on the fake server: accounts with their tokens and wallet balances,
// and transfers that move money once per idempotency key, whatever happens to the answer. Scripted
// faults decide what the next transfers meet. Every request under the service that no route of the
// server takes comes here, so a test (or another file) adds its own paths with server.route.
// Safe to read from the test's thread while the server thread answers.
class FakeMessenger {
public:
    explicit FakeMessenger(FakeServiceServer& server, const QString& service = QStringLiteral("vesk"));
    ~FakeMessenger();

    void addAccount(const QString& id, const QString& token, const QJsonObject& balances = {});
    // The token is refused with "auth" from now on.
    void expireToken(const QString& token);

    // What a transfer meets, in turn for the next transfers (afterwards: a plain answer).
    enum class SendFault {
        none,
        appliedThenClosed, // the money moves, the connection closes without an answer
        appliedThen502,    // the money moves, a proxy answers with a 502 page
        appliedThen500,    // the money moves, the answer is 500 {"ok":false,"error":"x"}
        appliedNoTxid,     // the money moves, the answer is {"ok": true}
        refused,           // nothing moves; {"ok":false,"err":code}
    };
    struct Fault {
        SendFault kind = SendFault::none;
        QString code;    // refused
        int delayMs = 0; // how long the answer waits (after the money moved)
    };
    void scriptSends(const QList<Fault>& faults);
    // The next balance answers, raw, in turn (afterwards: the stored balances).
    void scriptBalanceReplies(const QList<FakeReply>& replies);

    // Transfers that moved money, and every transfer request's body as received.
    int debits() const;
    QList<QJsonObject> sendBodies() const;
    QJsonValue balance(const QString& id, const QString& asset) const;

private:
    struct Impl;
    std::shared_ptr<Impl> d;
};
