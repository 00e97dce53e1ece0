#pragma once

#include "fake_service_guard.h"
#include "support/fake_service_server.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QMutex>
#include <QString>
#include <QStringList>

// The messenger's room and message paths as data, on a fake server prefix of their own (the chat
// sticker's base points at it): tokens of accounts, direct rooms, messages with increasing sequence
// numbers, sends kept once per client id, and acknowledgements. Faults and delays are scripted.
// Thread-safe: the server's thread answers, tests read.
class FakeChatMessenger {
public:
    explicit FakeChatMessenger(FakeServiceServer& server, const QString& service = QStringLiteral("chat"));

    QString base() const { return server_.serviceBase(service_); }

    void addAccount(const QString& id, const QString& token);
    // Refused with "auth" from now on.
    void expireToken(const QString& token);
    // The room the next direct-room requests of this pair get (default "dm-<a>-<b>").
    void setRoomName(const QString& a, const QString& b, const QString& room);
    // A message from `author`; its sequence number.
    qint64 post(const QString& room, const QString& author, const QString& body,
                const QJsonObject& extra = {});

    // The next sends are refused with these texts, one each.
    void failSends(const QStringList& errors);
    // The next acknowledgements answer {"ok": false}, this many.
    void failAcks(int count);
    // Replies of the path ("/api/msg/list", ...) wait this long; 0 again to stop.
    void delay(const QByteArray& path, int ms);

    QList<QJsonObject> sends() const; // every send request's body
    QList<QJsonObject> acks() const;  // every acknowledgement's body
    QList<QJsonObject> messages(const QString& room) const;

private:
    friend class FakeServiceGuard;
    FakeReply answer(const ReceivedRequest& req);

    FakeServiceServer& server_;
    const QString service_;
    mutable QMutex lock_;            // guards everything below
    QHash<QString, QString> owners_; // token → id
    QStringList expired_;
    QHash<QString, QString> roomNames_;
    QHash<QString, QJsonArray> rooms_;
    QHash<QString, QString> cids_; // cid → room
    QStringList sendErrors_;
    int ackFailures_ = 0;
    QHash<QByteArray, int> delays_;
    QList<QJsonObject> sends_, acks_;
    qint64 seq_ = 0;
    FakeServiceGuard guard_{server_, service_, this}; // last: goes first
};
