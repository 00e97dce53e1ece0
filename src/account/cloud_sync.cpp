// The push half of cloud sync, the gate every sync passes and the set moves.
#include "account/cloud_sync.h"

#include "account/cloud_link_state.h"
#include "account/local_tombstones.h"
#include "account/lumora_session.h"
#include "account/note_sets.h"
#include "account/sync_ledger.h"
#include "core/memo_token.h"
#include "core/note_set_names.h"
#include "net/lumora_identity_auth.h"
#include "notes/sticky_controller.h"
#include "platform/system_log.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QHash>
#include <QSet>

namespace {
const QString serviceName = QStringLiteral("루모라메모 동기화");
const QString reauthReason = QStringLiteral("세션 만료 — 재로그인이 필요합니다");
const QString expiredNotice =
    QStringLiteral("로그인이 만료됐습니다 — 다시 로그인해주세요 (로컬 저장은 계속됩니다)");

QString setLabel(const std::optional<QString>& setName) {
    return setName && !setName->isEmpty() ? *setName : SetNameRule::reserved;
}
} // namespace

CloudSyncParts CloudSyncParts::standard() {
    CloudSyncParts p;
    p.ledger = &SyncLedger::shared();
    p.tombstones = &LocalTombstones::shared();
    p.link = &CloudLinkState::shared();
    p.session = [] {
        const LumoraSession& s = LumoraSession::shared();
        return SyncSession{s.memoOwner, s.memoToken};
    };
    p.saveMemo = [](const QString& owner, const QString& token) {
        LumoraSession::shared().saveMemo(owner, token);
    };
    p.hostSet = [] { return HostSetName::current(); };
    p.loadedSets = [] { return LoadedSets::get(); };
    p.presentReauth = [](const StickerAuthRequest& r, StickerAuthCompletion c) {
        StickerAuthPanel::present(r, std::move(c));
    };
    p.endpoint = [] { return MemoEndpoint::standard(); };
    p.clock = &SyncClock::real();
    return p;
}

bool isSyncExcluded(const StickyController* n) {
    return n->containsPrivateProfile || n->login.mode || n->feed.mode || n->reportMode || n->uploadMode ||
           n->feature != nullptr || n->confirm.active;
}

struct CloudSync::PushRun {
    struct Group {
        std::optional<QString> setName;
        QList<MemoMergeItem> items;
    };
    QHash<QString, Group> groups; // by merge key
    QHash<QString, QString> sentSignature, sentText;
    QList<MemoTombstone> deletesSent;
    int unanswered = 0;
    bool anyOK = false;
    std::optional<MsgErr> lastError;
    QSet<QString> failedKeys;
};

CloudSync::CloudSync(CloudSyncHost& host, CloudSyncParts parts) : host_(host), parts_(std::move(parts)) {}

CloudSync::~CloudSync() = default;

// Replies complete on the network thread, possibly after this object is gone (the network thread
// completes what is pending when the process ends): nothing of it is touched there.
void CloudSync::postToMain(std::weak_ptr<int> alive, std::function<void()> fn) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return; // the process is ending: a reply has nothing left to change
    QMetaObject::invokeMethod(
        app,
        [alive, fn = std::move(fn)] {
            if (alive.lock()) fn();
        },
        Qt::QueuedConnection);
}

void CloudSync::scheduleCloudSave() {
    const SyncSession s = parts_.session();
    if (!s.token || memoTokenExpired(*s.token, clock().now())) return;
    const int t = ++cloudSaveToken_;
    cloudSavePending_ = true;
    clock().after(pushDebounce, this, [this, t] {
        if (cloudSaveToken_ != t) return;
        cloudSavePending_ = false;
        pushAll();
    });
}

std::optional<QString> CloudSync::gate(const std::function<void()>& retry) {
    const SyncSession s = parts_.session();
    if (!s.token) return std::nullopt;
    if (memoTokenExpired(*s.token, clock().now())) {
        host_.notifyBackground(expiredNotice);
        presentReauth(retry);
        return std::nullopt;
    }
    parts_.ledger->bind(s.owner ? *s.owner : LumoraIdentity::tokenOwner(*s.token));
    return s.token;
}

void CloudSync::presentReauth(const std::function<void()>& retry) {
    if (reauthInFlight_) return;
    reauthInFlight_ = true;
    const SyncSession s = parts_.session();
    std::weak_ptr<int> alive = life_;
    parts_.presentReauth({serviceName, reauthReason, s.owner.value_or(QString())},
                         [this, alive, retry](const StickerAuthResult& result) {
                             if (!alive.lock()) return;
                             reauthInFlight_ = false;
                             if (result.kind != StickerAuthResult::Kind::success) return;
                             parts_.saveMemo(result.owner, result.token);
                             if (retry) clock().after(0, this, retry);
                         });
}

void CloudSync::pushAll() {
    const std::optional<QString> token = gate([this] { pushAll(); });
    if (!token) return;
    SyncLedgerStore& ledger = *parts_.ledger;
    sendOldKeyTombstones(*token);
    if (!ledger.initialPullDone) {
        ledger.pushAfterPull = true;
        pullMerge();
        return;
    }
    if (ledger.pushInFlight) {
        ledger.pushAgain = true;
        return;
    }
    auto run = std::make_shared<PushRun>();
    for (StickyController* note : host_.syncNotes()) {
        if (isSyncExcluded(note)) continue;
        MemoMergeItem item = MemoMergeItem::fromNote(note->data());
        const QString s = SyncLedger::signature(item);
        if (ledger.sig(item.id) == s) continue;
        // The server's time of the version this change was made from; a note the ledger does not
        // know goes without one.
        item.baseTs = ledger.serverTs(item.id);
        run->sentSignature.insert(item.id, s);
        run->sentText.insert(item.id, item.text);
        PushRun::Group& g = run->groups[LumoraMemoAPI::mergeKeyFor(item.setName)];
        if (g.items.isEmpty()) g.setName = item.setName;
        g.items.append(item);
    }
    if (run->groups.isEmpty() && pendingDeletes_.isEmpty()) {
        if (!unloadWaiting_.isEmpty()) pushEnded(run); // nothing left to send: the sets can go
        return;
    }
    ledger.pushInFlight = true;
    if (!pendingDeletes_.isEmpty() && !run->groups.contains(LumoraMemoAPI::mergeKey))
        run->groups.insert(LumoraMemoAPI::mergeKey, {});
    run->deletesSent = pendingDeletes_;
    run->unanswered = int(run->groups.size());
    const MemoEndpoint at = parts_.endpoint();
    QStringList registry;
    for (auto it = run->groups.cbegin(); it != run->groups.cend(); ++it) {
        const bool shared = it.key() == LumoraMemoAPI::mergeKey;
        const std::optional<QString> setName = it->setName;
        if (setName && !setName->isEmpty() && !registry.contains(*setName)) registry.append(*setName);
        ++requestsInFlight_;
        LumoraMemoAPI::mergePush(
            at, *token, it.key(), it->items, shared ? run->deletesSent : QList<MemoTombstone>{},
            [this, alive = alive(), run, setName](const Result<QList<MemoMergeItem>, MsgErr>& r) {
                postToMain(alive, [this, run, setName, r] { pushReply(run, setName, r); });
            });
    }
    if (const std::optional<QString> host = parts_.hostSet(); host && !registry.contains(*host))
        registry.append(*host);
    for (const QString& name : registry)
        LumoraSetsAPI::upsert(at, *token, name, {});
}

void CloudSync::pushReply(const std::shared_ptr<PushRun>& run, const std::optional<QString>& setName,
                          const Result<QList<MemoMergeItem>, MsgErr>& r) {
    --requestsInFlight_;
    const QString key = LumoraMemoAPI::mergeKeyFor(setName);
    SyncLedgerStore& ledger = *parts_.ledger;
    if (r.ok()) {
        run->anyOK = true;
        if (key == LumoraMemoAPI::mergeKey) {
            for (const MemoTombstone& sent : run->deletesSent) {
                pendingDeletes_.removeAll(sent);
                ledger.forget(sent.id);
            }
        }
        bool saved = false;
        for (MemoMergeItem item : r.value()) {
            const auto sentSig = run->sentSignature.constFind(item.id);
            if (sentSig == run->sentSignature.cend()) continue;
            if (item.text == run->sentText.value(item.id)) {
                ledger.record(item.id, item.ts, *sentSig);
                continue;
            }
            StickyController* note = findNote(item.id);
            if (!note || isTypingIn(note)) continue;
            if (SyncLedger::signature(MemoMergeItem::fromNote(note->data())) != *sentSig) continue;
            item.setName = setName;
            applyRemoteContent(note, item, clock().now());
            ledger.record(item.id, item.ts, SyncLedger::signature(MemoMergeItem::fromNote(note->data())));
            saved = true;
        }
        if (saved) host_.saveNotesNow();
    } else {
        run->lastError = r.error();
        run->failedKeys.insert(key);
        systemLog(QStringLiteral("루모라 클라우드 저장 실패(세트=") + setLabel(setName) +
                  QStringLiteral("): ") + r.error().text);
    }
    if (--run->unanswered == 0) pushEnded(run);
}

void CloudSync::pushEnded(const std::shared_ptr<PushRun>& run) {
    SyncLedgerStore& ledger = *parts_.ledger;
    const bool sent = !run->groups.isEmpty();
    if (sent) {
        ledger.persist();
        ledger.pushInFlight = false;
        const QDateTime now = QDateTime::fromMSecsSinceEpoch(qint64(clock().now() * 1000));
        if (run->anyOK && !run->lastError) {
            ledger.retryDelay = 0;
            retryGeneration_ = 0;
            parts_.link->markUp(now);
        } else if (run->lastError) {
            if (!run->anyOK)
                parts_.link->markDown(QStringLiteral("저장 실패: ") + run->lastError->text +
                                          QStringLiteral(" — 자동 재시도"),
                                      now);
            ledger.nextRetryDelay();
            scheduleRetry();
        }
        if (ledger.pushAgain) {
            ledger.pushAgain = false;
            scheduleCloudSave();
        }
    }
    // Sets waiting to go off the screen: only once nothing of theirs is left unsent.
    const QStringList waiting = unloadWaiting_;
    for (const QString& name : waiting) {
        QList<StickyController*> ofSet, dirty;
        for (StickyController* n : host_.syncNotes()) {
            if (n->setName != name) continue;
            ofSet.append(n);
            if (!isSyncExcluded(n) &&
                ledger.sig(n->id) != SyncLedger::signature(MemoMergeItem::fromNote(n->data())))
                dirty.append(n);
        }
        if (dirty.isEmpty()) {
            unloadWaiting_.removeAll(name);
            host_.closeNotesOffScreen(ofSet);
        } else if (run->failedKeys.contains(LumoraMemoAPI::mergeKeyFor(name))) {
            unloadWaiting_.removeAll(name);
            host_.notifyBackground(
                QStringLiteral("세트 ‘") + name +
                QStringLiteral("’의 메모를 아직 클라우드에 보내지 못해 화면에 남겨 둡니다"));
        }
    }
}

void CloudSync::scheduleRetry() {
    const int generation = ++retryCounter_;
    retryGeneration_ = generation; // replaces a retry still pending
    clock().after(parts_.ledger->retryDelay, this, [this, generation] {
        if (retryGeneration_ != generation) return;
        retryGeneration_ = 0;
        pushAll();
    });
}

void CloudSync::loggedOut() {
    retryGeneration_ = 0;
    ++cloudSaveToken_;
    cloudSavePending_ = false;
}

void CloudSync::manualSync() {
    pushAll();
    pullMerge();
}

void CloudSync::recordDelete(const QString& id) {
    parts_.tombstones->add(id);
    pendingDeletes_.append({id, clock().now()});
    pushAll();
}

StickyController* CloudSync::findNote(const QString& id) const {
    for (StickyController* n : host_.syncNotes())
        if (n->id == id) return n;
    return nullptr;
}

SetMove CloudSync::moveNoteToSet(StickyController* note, const std::optional<QString>& setName) {
    const SyncSession s = parts_.session();
    if (!s.token) return SetMove::refused;
    const QString oldKey = LumoraMemoAPI::mergeKeyFor(note->setName);
    const QString newKey = LumoraMemoAPI::mergeKeyFor(setName);
    if (oldKey == newKey) return SetMove::sameSet;
    // An expired token would leave the note under both keys: the old one never hears of the move.
    if (memoTokenExpired(*s.token, clock().now())) {
        host_.notifyBackground(expiredNotice);
        presentReauth({});
        return SetMove::refused;
    }
    const double now = clock().now();
    oldKeyTombstones_.append({oldKey, {note->id, now}, false});
    sendOldKeyTombstones(*s.token);
    note->setName = setName && !setName->isEmpty() ? setName : std::nullopt;
    note->updatedAt = now;
    note->updateTitle();
    host_.saveNotesNow();
    if (note->setName) LumoraSetsAPI::upsert(parts_.endpoint(), *s.token, *note->setName, {});
    pushAll();
    return SetMove::moved;
}

// A failed old-key tombstone goes out again with each later push until the cloud took it.
void CloudSync::sendOldKeyTombstones(const QString& token) {
    const MemoEndpoint at = parts_.endpoint();
    for (OldKeyTombstone& t : oldKeyTombstones_) {
        if (t.inFlight) continue;
        t.inFlight = true;
        const QString key = t.key;
        const MemoTombstone tomb = t.tombstone;
        ++requestsInFlight_;
        LumoraMemoAPI::mergePush(
            at, token, key, {}, {tomb},
            [this, alive = alive(), key, tomb](const Result<QList<MemoMergeItem>, MsgErr>& r) {
                postToMain(alive, [this, key, tomb, r] {
                    --requestsInFlight_;
                    for (qsizetype i = 0; i < oldKeyTombstones_.size(); ++i) {
                        OldKeyTombstone& t = oldKeyTombstones_[i];
                        if (t.key != key || !(t.tombstone == tomb)) continue;
                        if (r.ok()) {
                            oldKeyTombstones_.removeAt(i);
                        } else {
                            t.inFlight = false;
                            systemLog(QStringLiteral("세트이동 원본 tombstone 실패(계속 진행): ") +
                                      r.error().text);
                        }
                        return;
                    }
                });
            });
    }
}

void CloudSync::unloadSetFromScreen(const QString& name) {
    QList<StickyController*> ofSet;
    bool dirty = false;
    for (StickyController* n : host_.syncNotes()) {
        if (n->setName != name) continue;
        ofSet.append(n);
        if (!isSyncExcluded(n) &&
            parts_.ledger->sig(n->id) != SyncLedger::signature(MemoMergeItem::fromNote(n->data())))
            dirty = true;
    }
    if (!dirty) {
        host_.closeNotesOffScreen(ofSet);
        return;
    }
    const SyncSession s = parts_.session();
    if (!s.token || memoTokenExpired(*s.token, clock().now())) {
        host_.notifyBackground(QStringLiteral("세트 ‘") + name +
                               QStringLiteral("’의 메모를 아직 클라우드에 보내지 못해 화면에 남겨 둡니다"));
        return;
    }
    if (!unloadWaiting_.contains(name)) unloadWaiting_.append(name);
    pushAll();
}

void CloudSync::startPullTimer() {
    if (pullTimerStarted_) return;
    pullTimerStarted_ = true;
    clock().after(pullInterval, this, [this] { pullTick(); });
}

void CloudSync::pullTick() {
    clock().after(pullInterval, this, [this] { pullTick(); });
    const SyncSession s = parts_.session();
    if (s.token && !memoTokenExpired(*s.token, clock().now())) pullMerge();
}
