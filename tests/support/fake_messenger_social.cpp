/*
 * Answers the friend, room, message and sticker requests that reach the fake messenger. The
 * constructor gives the messenger a callback ending in answer, which gets a request and its
 * account, reads or changes State and returns a reply, or nullopt to leave wallet paths alone.
 * Tests fill State through the setters and read back what clients did through messages, acks,
 * opened and dismissed. One mutex guards State, and a queue of twists per path alters single
 * answers.
 */
#include "support/fake_messenger_social.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMutexLocker>
#include <QUrlQuery>

namespace {
// One name per pair, whichever way round it is asked: u2 with u1 and u1 with u2 both give
// dm:u1:u2. Friendships are stored under the same name, so they hold for both sides.
QString pairRoom(QString a, QString b) {
    if (b < a) std::swap(a, b);
    return QStringLiteral("dm:") + a + QLatin1Char(':') + b;
}
} // namespace

struct FakeSocialMessenger::State {
    mutable QMutex lock;
    struct User {
        QString name, hex;
    };
    QHash<QString, User> users;
    QSet<QString> friendships; // pairRoom of both
    QHash<QString, QStringList> pendingTo;
    QHash<QString, QList<QJsonObject>> friendListOverride;
    // The item is what the inbox listing returns. For a stranger it carries only ts, friend and
    // rid; the sender and the text wait beside it until the sticker is opened.
    struct InboxItem {
        QJsonObject item;
        QString from, body;
        bool stranger = false;
    };
    QHash<QString, QList<InboxItem>> inbox;
    QHash<QString, QString> openFailures;
    // Both run over all users. A seq is given to a friend's sticker when it is added, but to a
    // stranger's only when it is opened.
    qint64 nextSeq = 1, nextRid = 1;
    QHash<QByteArray, QList<Twist>> twists;
    QList<Message> messages;
    QList<QPair<QString, qint64>> acks;
    QStringList opened, dismissed;
};

FakeSocialMessenger::FakeSocialMessenger(FakeMessenger& messenger) : messenger_(messenger), s_(new State) {
    messenger_.extend([this](const ReceivedRequest& r, const std::optional<QString>& account) {
        return answer(r, account);
    });
}

FakeSocialMessenger::~FakeSocialMessenger() {
    // The callback captures this object, so it is replaced before the state it uses is deleted.
    messenger_.extend({});
    delete s_;
}

void FakeSocialMessenger::addUser(const QString& id, const QString& name, const QString& avatarHex,
                                  const QJsonObject& balances) {
    // The messenger takes and releases its own lock inside this call, before the lock here is
    // taken, so the two are not nested.
    messenger_.addAccount(id, tokenOf(id), balances);
    QMutexLocker l(&s_->lock);
    s_->users.insert(id, {name, avatarHex});
}

void FakeSocialMessenger::befriend(const QString& a, const QString& b) {
    QMutexLocker l(&s_->lock);
    s_->friendships.insert(pairRoom(a, b));
}

void FakeSocialMessenger::requestFriendship(const QString& from, const QString& to) {
    QMutexLocker l(&s_->lock);
    // Appended without looking for an earlier one: two requests from the same user are listed
    // twice until one accept removes both.
    s_->pendingTo[to].append(from);
}

bool FakeSocialMessenger::areFriends(const QString& a, const QString& b) const {
    QMutexLocker l(&s_->lock);
    return s_->friendships.contains(pairRoom(a, b));
}

void FakeSocialMessenger::setFriendListReply(const QString& user, const QList<QJsonObject>& entries) {
    QMutexLocker l(&s_->lock);
    s_->friendListOverride.insert(user, entries);
}

void FakeSocialMessenger::addFriendSticker(const QString& to, const QString& from, const QString& body,
                                           bool withRoom) {
    QMutexLocker l(&s_->lock);
    QJsonObject item{{"ts", 1.8e9}, {"from", from}, {"friend", true}, {"body", body}};
    if (withRoom) item.insert("room", pairRoom(to, from));
    item.insert("seq", s_->nextSeq++);
    s_->inbox[to].append({item, from, body, false});
}

QString FakeSocialMessenger::addStrangerSticker(const QString& to, const QString& from, const QString& body) {
    QMutexLocker l(&s_->lock);
    const QString rid = QStringLiteral("r") + QString::number(s_->nextRid++);
    s_->inbox[to].append({QJsonObject{{"ts", 1.8e9}, {"friend", false}, {"rid", rid}}, from, body, true});
    return rid;
}

void FakeSocialMessenger::failOpen(const QString& rid, const QString& err) {
    QMutexLocker l(&s_->lock);
    s_->openFailures.insert(rid, err);
}

void FakeSocialMessenger::twistNext(const QByteArray& apiPath, Twist twist) {
    QMutexLocker l(&s_->lock);
    s_->twists[apiPath].append(twist);
}

void FakeSocialMessenger::clearTwists() {
    QMutexLocker l(&s_->lock);
    s_->twists.clear();
}

QList<FakeSocialMessenger::Message> FakeSocialMessenger::messages() const {
    QMutexLocker l(&s_->lock);
    return s_->messages;
}
QList<QPair<QString, qint64>> FakeSocialMessenger::acks() const {
    QMutexLocker l(&s_->lock);
    return s_->acks;
}
QStringList FakeSocialMessenger::opened() const {
    QMutexLocker l(&s_->lock);
    return s_->opened;
}
QStringList FakeSocialMessenger::dismissed() const {
    QMutexLocker l(&s_->lock);
    return s_->dismissed;
}

std::optional<FakeReply> FakeSocialMessenger::answer(const ReceivedRequest& r,
                                                     const std::optional<QString>& account) {
    QMutexLocker l(&s_->lock);
    State& s = *s_;
    const QByteArray api = r.path.mid(r.path.indexOf("/api/"));
    // Comes before the twist lookup, so a wallet request uses none up.
    if (api.startsWith("/api/wallet")) return std::nullopt;
    const QUrlQuery query(QString::fromUtf8(r.query));
    const QJsonObject body = r.jsonBody();
    std::optional<Twist> twist;
    // Taken before the account is checked: a request refused for its token uses up its twist as
    // well.
    if (auto it = s.twists.find(api); it != s.twists.end() && !it->isEmpty()) twist = it->takeFirst();
    // Routes make their change before they call this, so with applyThenClose the state has already
    // changed when the connection drops. An empty twist equals no value and gives the plain
    // answer.
    const auto ok = [&](QJsonObject o) {
        o.insert("ok", true);
        FakeReply reply = FakeReply::json(200, o);
        if (twist == Twist::applyThenClose) return FakeReply::closeConnection();
        if (twist == Twist::slow) return reply.delayed(600);
        return reply;
    };
    // Refusals carry status 200 with ok false and come before any route runs, so nothing is
    // changed. An account must also have been added with addUser; one known only to the messenger
    // is refused here.
    if (twist == Twist::refuseAuth || !account || !s.users.contains(*account))
        return FakeReply::json(200, QJsonObject{{"ok", false}, {"err", "auth"}, {"error", "auth"}});
    if (twist == Twist::refuse)
        return FakeReply::json(200, QJsonObject{{"ok", false}, {"err", "refused"}, {"error", "거절됨"}});
    const QString me = *account;
    // List routes answer a bare array without an ok field. Of the twists that get this far, only
    // slow has an effect on it.
    const auto array = [&](const QJsonArray& list) {
        FakeReply reply = FakeReply::json(200, QJsonDocument(list).toJson(QJsonDocument::Compact));
        return twist == Twist::slow ? reply.delayed(600) : reply;
    };
    const auto userJson = [&](const QString& id) {
        QJsonObject u{{"id", id}, {"name", s.users.value(id).name}};
        if (!s.users.value(id).hex.isEmpty()) u.insert("아바타색", s.users.value(id).hex);
        return u;
    };

    if (api == "/api/friend/list") {
        QJsonArray list;
        // A reply set for this user replaces the whole list, even when it is empty.
        if (s.friendListOverride.contains(me)) {
            for (const QJsonObject& o : s.friendListOverride.value(me))
                list.append(o);
        } else {
            for (auto it = s.users.cbegin(); it != s.users.cend(); ++it)
                if (it.key() != me && s.friendships.contains(pairRoom(me, it.key()))) list.append(userJson(it.key()));
        }
        return array(list);
    }
    if (api == "/api/friend/pending") {
        QJsonArray list;
        for (const QString& from : s.pendingTo.value(me))
            list.append(userJson(from));
        return array(list);
    }
    if (api == "/api/user/search") {
        const QString q = query.queryItemValue("q", QUrl::FullyDecoded);
        QJsonArray list;
        // Matches part of the id, not the name, and may return the caller too: u finds both u1 and
        // u2. The hash gives the results no fixed order.
        for (auto it = s.users.cbegin(); it != s.users.cend(); ++it)
            if (it.key().contains(q)) list.append(userJson(it.key()));
        return array(list);
    }
    if (api == "/api/friend/request") {
        s.pendingTo[body.value("to").toString()].append(me);
        return ok({});
    }
    if (api == "/api/friend/accept") {
        const QString from = body.value("from").toString();
        // Drops repeated requests together. The friendship is made whether or not a request was
        // pending.
        s.pendingTo[me].removeAll(from);
        s.friendships.insert(pairRoom(me, from));
        return ok({{"room", pairRoom(me, from)}});
    }
    if (api == "/api/room/dm") return ok({{"room", pairRoom(me, body.value("peer").toString())}});
    if (api == "/api/msg/send") {
        // Stored once per request, so a message sent again with the same cid appears twice.
        s.messages.append({body.value("room").toString(), me, body.value("kind").toString(),
                           body.value("body").toString(), body.value("cid").toString()});
        return ok({});
    }
    if (api == "/api/msg/ack") {
        s.acks.append({body.value("room").toString(), body.value("seq").toInteger()});
        return ok({});
    }
    if (api == "/api/sticker/inbox") {
        QJsonArray items;
        for (const auto& i : s.inbox.value(me))
            items.append(i.item);
        return ok({{"items", items}});
    }
    if (api == "/api/sticker/open") {
        const QString rid = body.value("rid").toString();
        // Noted before the outcome is known, so failed opens are listed as well.
        s.opened.append(rid);
        if (s.openFailures.contains(rid))
            return FakeReply::json(200, QJsonObject{{"ok", false}, {"err", s.openFailures.value(rid)}});
        // Finds only strangers' stickers in the caller's own inbox. The item stays there, so a
        // second open gives the same text with a new seq.
        for (const auto& i : s.inbox.value(me))
            if (i.stranger && i.item.value("rid").toString() == rid)
                return ok({{"room", pairRoom(me, i.from)}, {"from", i.from}, {"body", i.body}, {"seq", s.nextSeq++}});
        return FakeReply::json(200, QJsonObject{{"ok", false}, {"err", "없는 스티커"}});
    }
    if (api == "/api/sticker/dismiss") {
        s.dismissed.append(body.value("rid").toString());
        return ok({});
    }
    return FakeReply::json(404, QJsonObject{{"error", "no route"}});
}
