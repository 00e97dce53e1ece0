/*
 * Answers memo and idp requests from memory, so a test can script outages, lost replies, repeats
 * and delays and then read what was stored. A request passes through route, mode, token and
 * failing-key checks before a push is merged into the account's lists, and the reply may then be
 * parked at a gate. Tokens issued by either login or directly share one table, and the token's
 * first part picks the account. Handlers and test calls share the state under lock_.
 */
#include "support/fake_memo_cloud.h"

#include <utility>

#include "core/clock.h"
#include "core/json_read.h"
#include "core/memo_token.h"
#include "net/lumora_memo_api.h"

#include <QJsonArray>
#include <QSet>
#include <QUrlQuery>

namespace {
// Holding, counting and releasing pulls must agree on this name, so all three build it here.
QString pullGate(const QString& key) {
    return QStringLiteral("memo pull ") + key;
}

// A text that begins with U+FEFF is kept whole, as the real cloud keeps it.
QJsonObject bodyOf(const ReceivedRequest& req) {
    return readJsonKeepingFeff(req.body).object();
}
} // namespace

FakeMemoCloud::FakeMemoCloud(FakeServiceServer& server) : server_(server), now_(nowSeconds) {
    server_.handle("memo", [this](const ReceivedRequest& r) {
        // memo() has released lock_ by the time held() takes it, and the body is already fixed. A
        // pull parked at a gate therefore shows the items as they were when it was answered, not
        // when it is released.
        const FakeReply reply = held(r, memo(r));
        if (r.path == "/memo/api/merge") {
            const QString key = r.method == "GET"
                                    ? QUrlQuery(QString::fromUtf8(r.query)).queryItemValue("key")
                                    : bodyOf(r).value("key").toString();
            QMutexLocker guard(&lock_);
            // Refusals and dropped replies count here too, under keys such as "GET k1". posts_, by
            // contrast, counts only pushes that got past every check.
            Answers& a = answers_[r.method + ' ' + key.toUtf8()];
            ++a.count;
            a.bytes += reply.body.size();
        }
        return reply;
    });
    server_.handle("idp", [this](const ReceivedRequest& r) { return idp(r); });
}

FakeMemoCloud::~FakeMemoCloud() {
    // Both handlers capture this, so they are taken off the server before the members go away.
    server_.handle("memo", {});
    server_.handle("idp", {});
    QMutexLocker guard(&lock_); // a reply being made finishes first
}

void FakeMemoCloud::setClock(std::function<double()> now) {
    QMutexLocker guard(&lock_);
    now_ = std::move(now);
}

// Needs no password and accepts an expiry already past, which gives a test an expired token. The
// serial keeps two tokens for the same owner and second distinct.
QString FakeMemoCloud::issueToken(const QString& owner, double expiry) {
    QMutexLocker guard(&lock_);
    const QString token = owner + '.' + QString::number(qint64(expiry)) + '.' + QString::number(++serial_);
    tokens_.insert(token, qint64(expiry));
    return token;
}

void FakeMemoCloud::setPassword(const QString& owner, const QString& password) {
    QMutexLocker guard(&lock_);
    passwords_.insert(owner, password);
}

// The fields a stored item keeps in strict mode. "device" is not among them, so devices_ remembers
// it separately for mergedFrom.
const QStringList FakeMemoCloud::itemFields{"id",         "ts",
                                            "text",       "r",
                                            "g",          "b",
                                            "a",          "offsetX",
                                            "offsetY",    "width",
                                            "height",     "fontSize",
                                            "links",      "displayUUID",
                                            "spaceID",    "spaceOrderIndex",
                                            "collapsed",  "expandedHeight",
                                            "baseTs",     "mergedAt",
                                            "mergedFrom", "setName"};

void FakeMemoCloud::keepOnlyItemFields(bool strict) {
    QMutexLocker guard(&lock_);
    strict_ = strict;
}

void FakeMemoCloud::setMode(Mode mode) {
    QMutexLocker guard(&lock_);
    mode_ = mode;
}

// A failing key answers 503 to pulls and pushes alike, after the token check and before anything
// is stored or counted in posts_.
void FakeMemoCloud::failKey(const QString& key, bool failing) {
    QMutexLocker guard(&lock_);
    if (failing)
        failingKeys_.insert(key);
    else
        failingKeys_.remove(key);
}

void FakeMemoCloud::duplicateNextMerges(int count) {
    QMutexLocker guard(&lock_);
    dups_ = count;
}

// Only pushes that were applied use up this count; pulls and refused pushes leave it alone.
void FakeMemoCloud::dropRepliesAfterApplying(int count) {
    QMutexLocker guard(&lock_);
    drops_ = count;
}

FakeMemoCloud::Answers FakeMemoCloud::answered(const QByteArray& method, const QString& key) const {
    QMutexLocker guard(&lock_);
    return answers_.value(method + ' ' + key.toUtf8());
}

QList<QJsonObject> FakeMemoCloud::items(const QString& owner, const QString& key) const {
    QMutexLocker guard(&lock_);
    return store_.value(owner).value(key);
}

QJsonObject FakeMemoCloud::item(const QString& owner, const QString& key, const QString& id) const {
    // items() takes lock_ itself and returns a copy, so no lock is taken here. An id that isn't
    // found gives an empty object.
    for (const QJsonObject& o : items(owner, key))
        if (o.value("id").toString() == id) return o;
    return {};
}

QStringList FakeMemoCloud::keys(const QString& owner) const {
    QMutexLocker guard(&lock_);
    QStringList out;
    const auto& byKey = store_.value(owner);
    // A push creates its key's list even if it stores nothing, and deletes can empty one, so empty
    // lists are skipped.
    for (auto it = byKey.cbegin(); it != byKey.cend(); ++it)
        if (!it->isEmpty()) out.append(it.key());
    out.sort();
    return out;
}

int FakeMemoCloud::mergePosts() const {
    QMutexLocker guard(&lock_);
    return posts_;
}

int FakeMemoCloud::mergePostsTo(const QString& key) const {
    QMutexLocker guard(&lock_);
    return postsByKey_.value(key);
}

QStringList FakeMemoCloud::notesSentWithAnotherAccountsToken(
    const std::function<QString(const QString& id)>& ownerOf) const {
    // The callback runs with lock_ held, so it must not call back into this object's locking
    // methods.
    QMutexLocker guard(&lock_);
    QHash<QString, QString> firstCarrier; // of notes of nobody's
    QStringList out;
    for (const Carried& c : carried_)
        for (const QString& id : c.ids) {
            QString owner = ownerOf(id);
            // A note with no known owner belongs to whoever sent it first: if ann sends n1 and
            // then bob does, the insert keeps ann, and only bob's send is reported.
            if (owner.isEmpty()) owner = *firstCarrier.insert(id, firstCarrier.value(id, c.owner));
            if (owner != c.owner) out << id + " with " + c.owner + "'s token (" + owner + "'s note)";
        }
    return out;
}

// Stored lines keep their order and unseen pushed lines follow: "a\nb" with "b\nc" gives
// "a\nb\nc". A line the pusher had removed therefore comes back.
QString FakeMemoCloud::mergeLines(const QString& stored, const QString& pushed) {
    QStringList lines = stored.split('\n');
    const QSet<QString> have(lines.cbegin(), lines.cend());
    for (const QString& line : pushed.split('\n'))
        if (!have.contains(line)) lines.append(line);
    return lines.join('\n');
}

double FakeMemoCloud::stamp(double now) {
    // Stamps strictly increase even when the clock stands still or goes back: two at 100.0 give
    // 100.0 and 100.001. The comparison with baseTs relies on this.
    lastTs_ = std::max(now, lastTs_ + 0.001);
    return lastTs_;
}

std::optional<QString> FakeMemoCloud::ownerOf(const ReceivedRequest& req, double now) const {
    const QByteArray auth = req.header("Authorization");
    if (!auth.startsWith("Bearer ")) return std::nullopt;
    const QString token = QString::fromUtf8(auth.mid(7));
    const auto it = tokens_.constFind(token);
    // Expiries are cut to whole seconds, so a token made for 100.9 is refused from 100 on.
    if (it == tokens_.cend() || *it <= now) return std::nullopt;
    return token.section('.', 0, 0);
}

FakeReply FakeMemoCloud::memo(const ReceivedRequest& req) {
    QMutexLocker guard(&lock_);
    const double now = now_();
    if (req.path == "/memo/api/auth/login") {
        const QJsonObject b = bodyOf(req);
        const QString owner = b.value("owner").toString();
        // An unknown owner has to be caught by contains(), because value() would give a null
        // string that equals an empty or missing password.
        if (!passwords_.contains(owner) || passwords_.value(owner) != b.value("password").toString())
            return FakeReply::json(401, QJsonObject{{"error", "invalid_credentials"}});
        const QString token =
            owner + '.' + QString::number(qint64(now + tokenLifetime)) + '.' + QString::number(++serial_);
        tokens_.insert(token, qint64(now + tokenLifetime));
        return FakeReply::json(200, QJsonObject{{"ok", true}, {"token", token}});
    }
    if (req.path != "/memo/api/merge") return FakeReply::json(404, QJsonObject{{"error", "no route"}});
    // The set registry's items are set names, of no account.
    if (req.method != "GET" && bodyOf(req).value("key").toString() != LumoraSetsAPI::key) {
        const QJsonObject body = bodyOf(req);
        Carried c{QString::fromUtf8(req.header("Authorization").mid(7)).section('.', 0, 0), {}};
        // A record of a note's move out names the note: it is the note's account's to send.
        static const QLatin1String movedOut("moved-out:");
        for (const char* list : {"items", "deleted"})
            for (const QJsonValue& v : body.value(QLatin1String(list)).toArray()) {
                const QString id = v.toObject().value("id").toString();
                // "moved-out:n1" is recorded as n1, so the record and the note are judged by the
                // same owner.
                c.ids << (id.startsWith(movedOut) ? id.mid(movedOut.size()) : id);
            }
        carried_.append(c);
    }
    if (mode_ == Mode::unavailable) return FakeReply::json(503, QJsonObject{{"error", "unavailable"}});
    // Refuse mode takes the same 401 path as a missing, unknown or expired token. Logins return
    // earlier and are not affected by the mode.
    const std::optional<QString> owner = mode_ == Mode::refuse ? std::nullopt : ownerOf(req, now);
    if (!owner) return FakeReply::json(401, QJsonObject{{"error", "unauthorized"}});
    auto& byKey = store_[*owner];
    const QString asked = req.method == "GET" ? QUrlQuery(QString::fromUtf8(req.query)).queryItemValue("key")
                                              : bodyOf(req).value("key").toString();
    if (failingKeys_.contains(asked)) return FakeReply::json(503, QJsonObject{{"error", "unavailable"}});
    if (req.method == "GET") {
        const QString key = asked;
        QJsonArray out;
        for (const QJsonObject& o : byKey.value(key))
            out.append(o);
        return FakeReply::json(200, QJsonObject{{"items", out}});
    }
    const QJsonObject body = bodyOf(req);
    const QString key = body.value("key").toString();
    ++posts_;
    ++postsByKey_[key];
    // A delivery the network repeats is applied twice.
    const int deliveries = dups_ > 0 ? 2 : 1;
    if (dups_ > 0) --dups_;
    for (int delivery = 0; delivery < deliveries; ++delivery) {
        QList<QJsonObject>& stored = byKey[key];
        for (const QJsonValue& v : body.value("items").toArray()) {
            QJsonObject pushed = v.toObject();
            const QString id = pushed.value("id").toString();
            const bool hasBase = pushed.contains("baseTs");
            const double base = pushed.value("baseTs").toDouble();
            // The base only serves the comparison below and is never stored.
            pushed.remove("baseTs");
            qsizetype at = -1;
            for (qsizetype i = 0; i < stored.size(); ++i)
                if (stored[i].value("id").toString() == id) at = i;
            const QString deviceKey = *owner + u'\n' + key + u'\n' + id;
            if (at >= 0) {
                const QJsonObject& old = stored[at];
                // With base 5.0, a stored ts of 5.0 means the pusher had seen this version, so its
                // text replaces the old one; 6.0 means someone wrote in between, so the lines are
                // merged. A push without a base is treated as not having seen it.
                const bool newer = !hasBase || old.value("ts").toDouble() > base;
                const QString oldText = old.value("text").toString();
                // Equal texts need no merge, so the push wins without merge marks. Fields other
                // than the text come from the push in either case.
                if (newer && oldText != pushed.value("text").toString()) {
                    pushed.insert("text", mergeLines(oldText, pushed.value("text").toString()));
                    pushed.insert("mergedAt", now);
                    pushed.insert("mergedFrom",
                                  strict_ ? devices_.value(deviceKey) : old.value("device").toString());
                }
            }
            pushed.insert("ts", stamp(now));
            if (strict_) {
                // Must come after mergedFrom has read the previous device and before the filter
                // below strips this one.
                devices_.insert(deviceKey, pushed.value("device").toString());
                for (const QString& field : pushed.keys())
                    if (!itemFields.contains(field)) pushed.remove(field);
            }
            if (at >= 0)
                stored[at] = pushed;
            else
                stored.append(pushed);
        }
        for (const QJsonValue& v : body.value("deleted").toArray()) {
            const QString id = v.toObject().value("id").toString();
            const double ts = v.toObject().value("ts").toDouble();
            // A delete reaches every key of the account, not just the one pushed to. An item
            // stamped later than the delete's ts survives, so a delete at 5.0 removes a copy at
            // 5.0 but not one at 5.001.
            for (auto& list : byKey)
                list.removeIf([&](const QJsonObject& o) {
                    return o.value("id").toString() == id && o.value("ts").toDouble() <= ts;
                });
        }
    }
    QJsonArray out;
    for (const QJsonObject& o : byKey.value(key))
        out.append(o);
    // By now the push is stored, so the client sees a failure although its change took effect.
    if (drops_ > 0) {
        --drops_;
        return FakeReply::closeConnection();
    }
    const FakeReply reply = FakeReply::json(200, QJsonObject{{"ok", true}, {"items", out}});
    // The exchange resets the delay, so it applies to one reply only. A dropped reply does not use
    // it up.
    if (lateMs_ > 0) return reply.delayed(std::exchange(lateMs_, 0));
    return reply;
}

// Changes only how later pulls are treated. Those already parked wait for releasePulls(), which in
// turn leaves the key held for new ones.
void FakeMemoCloud::holdPulls(const QString& key, bool holding) {
    QMutexLocker guard(&lock_);
    if (holding)
        heldKeys_.insert(key);
    else
        heldKeys_.remove(key);
}

int FakeMemoCloud::heldPulls(const QString& key) const {
    return server_.heldAt(pullGate(key));
}

int FakeMemoCloud::releasePulls(const QString& key) {
    return server_.release(pullGate(key));
}

FakeReply FakeMemoCloud::held(const ReceivedRequest& req, const FakeReply& reply) const {
    if (req.method != "GET" || req.path != "/memo/api/merge") return reply;
    const QString key = QUrlQuery(QString::fromUtf8(req.query)).queryItemValue("key");
    QMutexLocker guard(&lock_);
    return heldKeys_.contains(key) ? reply.heldAt(pullGate(key)) : reply;
}

void FakeMemoCloud::answerNextMergeLate(int ms) {
    QMutexLocker guard(&lock_);
    lateMs_ = ms;
}

FakeReply FakeMemoCloud::idp(const ReceivedRequest& req) {
    QMutexLocker guard(&lock_);
    if (req.path != "/idp/api/auth/login") return FakeReply::json(404, QJsonObject{{"error", "no route"}});
    const QJsonObject b = bodyOf(req);
    // The account name comes from "email" when that field is present, even if empty, and otherwise
    // from "id". It is looked up in the same passwords as the memo login.
    const QString id = b.contains("email") ? b.value("email").toString() : b.value("id").toString();
    if (!passwords_.contains(id) || passwords_.value(id) != b.value("password").toString())
        return FakeReply::json(401, QJsonObject{{"error", "invalid_credentials"}});
    const double expiry = now_() + tokenLifetime;
    const QString token = id + '.' + QString::number(qint64(expiry)) + '.' + QString::number(++serial_);
    // Goes into the table that memo requests are checked against, so this token is accepted there
    // as well.
    tokens_.insert(token, qint64(expiry));
    return FakeReply::json(200, QJsonObject{{"idpToken", token}});
}
