#include "account/lumora_session.h"

#include "account/sync_ledger.h"
#include "core/keychain.h"
#include "core/user_notice.h"

namespace {
const QString kId = QStringLiteral("lumoraId");
const QString kToken = QStringLiteral("token");
const QString kName = QStringLiteral("name");
const QString kRole = QStringLiteral("role");
const QString kMemoOwner = QStringLiteral("memoOwner");
const QString kMemoToken = QStringLiteral("memoToken");

// A messenger session stored under another id, or under none, is not `id`'s.
void keepOnlyMessengerSessionOf(KCDict& bundle, const QString& id) {
    if (bundle.value(kId) == id) return;
    bundle.remove(kToken);
    bundle.remove(kName);
    bundle.remove(kRole);
    bundle.insert(kId, id);
}

std::optional<QString> lookUp(const KCDict& bundle, const QString& key) {
    const auto it = bundle.constFind(key);
    if (it == bundle.cend()) return std::nullopt;
    return *it;
}
} // namespace

LumoraSession& LumoraSession::shared() {
    static LumoraSession session;
    return session;
}

void LumoraSession::loadFromKeychain() {
    KCDict bundle;
    {
        QMutexLocker guard(&KCBundle::lock());
        bundle = KCBundle::loadAtLaunch();
    }
    changedSinceLaunch_ = false;
    take(bundle);
}

bool LumoraSession::loadKeychainLeftAtLaunch(QObject* owner, std::function<void(bool found)> done) {
    QMutexLocker guard(&KCBundle::lock());
    if (!(KCBundle::skippedAtLaunch() || KCBundle::gaveUpAtLaunch()) || changedSinceLaunch_) return false;
    KCBundle::loadInBackground(owner, [this, done = std::move(done)](const KCDict& bundle) {
        // A change made while the keychain was read holds what the user did last.
        if (changedSinceLaunch_) {
            done(false);
            return;
        }
        take(bundle);
        done(lumoraId || token || memoOwner || memoToken);
    });
    return true;
}

void LumoraSession::take(const KCDict& bundle) {
    lumoraId = lookUp(bundle, kId);
    token = lookUp(bundle, kToken);
    name = lookUp(bundle, kName);
    role = lookUp(bundle, kRole);
    memoOwner = lookUp(bundle, kMemoOwner);
    memoToken = lookUp(bundle, kMemoToken);
    tellListeners();
}

quint64 LumoraSession::logIn(const QString& id, const QString& memoToken_) {
    if (lumoraId != id) {
        token.reset();
        name.reset();
        role.reset();
    }
    lumoraId = id;
    memoOwner = id;
    memoToken = memoToken_;
    memoDisabledReason.reset();
    QMutexLocker guard(&KCBundle::lock());
    KCBundle::change([id, memoToken_](KCDict& bundle) {
        keepOnlyMessengerSessionOf(bundle, id);
        bundle.insert(kMemoOwner, id);
        bundle.insert(kMemoToken, memoToken_);
    });
    guard.unlock();
    ++logIns_;
    announceChange();
    return logIns_;
}

void LumoraSession::save(const QString& id, const QString& token_, const QString& name_,
                         const QString& role_) {
    lumoraId = id;
    token = token_;
    name = name_;
    role = role_;
    // One rewrite of the item: a stop half-way must leave the old session or the new one, never
    // the new id beside the previous account's token and name.
    QMutexLocker guard(&KCBundle::lock());
    KCBundle::change([id, token_, name_, role_](KCDict& bundle) {
        bundle.insert(kId, id);
        bundle.insert(kToken, token_);
        bundle.insert(kName, name_);
        bundle.insert(kRole, role_);
    });
    guard.unlock();
    announceChange();
}

void LumoraSession::saveMemo(const QString& owner, const QString& token_) {
    memoOwner = owner;
    memoToken = token_;
    memoDisabledReason.reset();
    changedSinceLaunch_ = true;
    // One rewrite of the item: a stop half-way must never pair the new owner with the previous
    // account's token.
    QMutexLocker guard(&KCBundle::lock());
    KCBundle::change([owner, token_](KCDict& bundle) {
        bundle.insert(kMemoOwner, owner);
        bundle.insert(kMemoToken, token_);
    });
}

void LumoraSession::adoptId(const QString& id) {
    if (lumoraId && *lumoraId == id) return;
    // Memory may not know the stored account (a launch that skipped the keychain): the stored
    // bundle is judged by its own id when the change is made on it.
    lumoraId = id;
    token.reset();
    name.reset();
    role.reset();
    QMutexLocker guard(&KCBundle::lock());
    KCBundle::change([id](KCDict& bundle) { keepOnlyMessengerSessionOf(bundle, id); });
    guard.unlock();
    ++logIns_;
    announceChange();
}

void LumoraSession::clearMemo() {
    changedSinceLaunch_ = true;
    memoOwner.reset();
    memoToken.reset();
    QMutexLocker guard(&KCBundle::lock());
    KCBundle::change([](KCDict& bundle) {
        bundle.remove(kMemoOwner);
        bundle.remove(kMemoToken);
    });
}

void LumoraSession::clear() {
    lumoraId.reset();
    token.reset();
    name.reset();
    role.reset();
    memoOwner.reset();
    memoToken.reset();
    SyncLedger::reset();
    QMutexLocker guard(&KCBundle::lock());
    KCBundle::change([](KCDict& bundle) {
        for (const QString& key : {kMemoOwner, kMemoToken, kId, kToken, kName, kRole})
            bundle.remove(key);
    });
    guard.unlock();
    ++logIns_;
    announceChange();
}

void LumoraSession::onChange(QObject* owner, std::function<void()> listener) {
    listeners_.append({owner, std::move(listener)});
}

void LumoraSession::announceChange() {
    changedSinceLaunch_ = true;
    tellListeners();
}

void LumoraSession::tellListeners() {
    listeners_.removeIf([](const Listener& l) { return !l.owner; });
    // A listener may add or drop listeners: walk a copy, skipping those whose owner went meanwhile.
    const QList<Listener> now = listeners_;
    for (const Listener& l : now)
        if (l.owner) l.heard();
}

bool LumoraSession::hasUsableMemoToken(double now) const {
    return memoToken && !memoToken->isEmpty() && !memoTokenExpired(*memoToken, now);
}

void withValidMemoToken(const MemoTokenPrompt& prompt,
                        const std::function<void(std::optional<QString>)>& body, double now) {
    const std::optional<QString> token = LumoraSession::shared().memoToken;
    if (token && !memoTokenExpired(*token, now)) {
        body(*token);
        return;
    }
    if (prompt.tell)
        prompt.tell(memoLoginExpiredText);
    else
        UserNotice::alert(memoLoginExpiredText);
    if (prompt.presentLogin) prompt.presentLogin();
    body(std::nullopt);
}
