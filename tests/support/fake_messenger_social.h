#pragma once

#include "support/fake_messenger.h"
#include "support/fake_service_server.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>

// The messenger service's social side with state, added to the fake messenger (which keeps the
// accounts, tokens and wallets): users' names, friendships and friend requests, direct rooms and the
// messages sent into them, the sticker inbox (friends' items acknowledged by seq, strangers' opened
// or dismissed by rid). Thread-safe: the server's thread answers, tests read.
class FakeSocialMessenger {
public:
    explicit FakeSocialMessenger(FakeMessenger& messenger);
    ~FakeSocialMessenger();

    // Users: an account of the messenger with the token "token-" + id; any other token is refused
    // with "auth".
    void addUser(const QString& id, const QString& name, const QString& avatarHex = {},
                 const QJsonObject& balances = {});
    static QString tokenOf(const QString& id) { return QStringLiteral("token-") + id; }
    void befriend(const QString& a, const QString& b);
    void requestFriendship(const QString& from, const QString& to);
    bool areFriends(const QString& a, const QString& b) const;
    // The friend list exactly as the service returns it to this user (tests of odd replies).
    void setFriendListReply(const QString& user, const QList<QJsonObject>& entries);

    // The inbox of a user: a friend's sticker (seq numbered by the fake; the room left out on request)
    // or a stranger's (rid).
    void addFriendSticker(const QString& to, const QString& from, const QString& body, bool withRoom = true);
    QString addStrangerSticker(const QString& to, const QString& from, const QString& body);
    void failOpen(const QString& rid, const QString& err);

    // How the next request to a path is treated (queued per path, used once each).
    enum class Twist {
        applyThenClose,  // the change is made, the connection closed without a word
        applyNotConfirm, // the change is made, the answer says ok without a transaction id
        refuseAuth,      // {"ok":false,"err":"auth","error":"auth"}
        refuse,          // {"ok":false,"err":"refused","error":"거절됨"}
        slow,            // answered 600 ms late
    };
    // Social paths only; transfers and balances are scripted on the fake messenger.
    void twistNext(const QByteArray& apiPath, Twist twist);
    void clearTwists();

    struct Message {
        QString room, from, kind, body, cid;
    };
    QList<Message> messages() const;
    QList<QPair<QString, qint64>> acks() const;
    QStringList opened() const;
    QStringList dismissed() const;

private:
    std::optional<FakeReply> answer(const ReceivedRequest& r, const std::optional<QString>& account);
    FakeMessenger& messenger_;
    struct State;
    State* s_;
};
