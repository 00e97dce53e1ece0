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
#include "notes/note_views.h"
#include "notes/sticky_controller.h"
#include "platform/desktops.h"
#include "platform/system_log.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QGuiApplication>
#include <QHash>
#include <QScreen>
#include <QSet>
#include <QTextDocument>
#include <cmath>
#include <limits>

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
    return n->fields.containsPrivateProfile || n->login.mode || n->feed.mode || n->reportMode ||
           n->uploadMode || n->feature != nullptr || n->confirm.active;
}

struct CloudSync::PushRun {
    QString owner; // the account whose cloud this push went to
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

CloudSync::CloudSync(CloudSyncHost& host, CloudSyncParts parts) : host_(host), parts_(std::move(parts)) {
    // A merge held back while the user typed is shown as soon as the note loses the focus.
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        connect(app, &QApplication::focusChanged, this, [this] {
            if (!held_.isEmpty())
                QMetaObject::invokeMethod(
                    this, [this] { focusLeft(); }, Qt::QueuedConnection);
        });
    watchScreens();
    // A claim or a server time held only in memory is lost at a restart (the note would go to the
    // next account): a ledger write that failed is tried again until it lands.
    parts_.ledger->writeFailed = [this] {
        if (ledgerRetry_.active()) return;
        ledgerRetry_ = clock().after(QStringLiteral("ledgerRetry"), ledgerRetry, this,
                                     [this] { parts_.ledger->persist(); });
    };
    // Notes already here when sync starts count as unchanged until they change.
    for (const StickyController* n : host_.syncNotes())
        nobodysSeenAt_.insert(n->id, n->updatedAt);
}

CloudSync::~CloudSync() {
    parts_.ledger->writeFailed = {};
}

void CloudSync::notesChanged() {
    ++localChanges_;
    const QString owner = sessionOwner();
    SyncLedgerStore& ledger = *parts_.ledger;
    bool claimed = false;
    for (StickyController* note : host_.syncNotes()) {
        if (isSyncExcluded(note)) continue;
        if (owner.isEmpty()) {
            nobodysSeenAt_.insert(note->id, note->updatedAt);
            continue;
        }
        const auto seen = nobodysSeenAt_.constFind(note->id);
        if (seen != nobodysSeenAt_.cend() && *seen == note->updatedAt) continue;
        if (seen != nobodysSeenAt_.cend()) nobodysSeenAt_.erase(seen);
        if (ledger.ownerKnowing(note->id).isEmpty()) {
            claim(note, owner);
            claimed = true;
        }
    }
    // One write for every note claimed at once (a launch of many notes of nobody's).
    if (claimed) ledger.persist();
}

void CloudSync::noteFileSaved(bool ok) {
    ++localChanges_;
    parts_.ledger->holdWrites(!ok);
    if (ok) parts_.ledger->persist();
}

// Recorded as sent without a reply: the note is this account's, and its first push goes without a
// base time.
void CloudSync::claim(StickyController* note, const QString& owner) {
    SyncLedgerStore& ledger = *parts_.ledger;
    if (ledger.owner() != owner) ledger.bind(owner);
    ledger.record(note->id, ownedUnknown, std::nullopt);
}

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
    ++localChanges_;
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
    const QString owner = ledger.owner();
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
    run->owner = owner;
    bool applied = false;
    const quint64 desktops = desktopsBackend().changes();
    for (StickyController* note : host_.syncNotes()) {
        const std::optional<QString> unsent = unsentSignature(note, desktops);
        if (!unsent) continue;
        const QString& s = *unsent;
        // Sent already and merged by the cloud while the user typed: once per change, not again.
        if (const auto h = held_.constFind(note->id); h != held_.cend() && h->sentSignature == s) {
            if (isTypingIn(note)) continue;
            if (applyHeld(note)) {
                applied = true;
                continue;
            }
        }
        MemoMergeItem item = pushedItem(note);
        // The server's time of the version this change was made from; a note the ledger does not
        // know goes without one.
        item.baseTs = knownTime(item.id);
        // Sent with this account's token: its note from now on, even if no reply ever comes.
        if (!ledger.serverTs(item.id)) ledger.record(item.id, ownedUnknown, std::nullopt);
        run->sentSignature.insert(item.id, s);
        run->sentText.insert(item.id, item.text);
        PushRun::Group& g = run->groups[LumoraMemoAPI::mergeKeyFor(item.setName)];
        if (g.items.isEmpty()) g.setName = item.setName;
        g.items.append(item);
    }
    if (applied) host_.saveNotesNow();
    // Deletions go only to the cloud of the account that knew the note; one of nobody's is this
    // account's once it goes with its token, even if no reply comes.
    QList<SyncLedgerStore::Deletion> deletions = ledger.deletions();
    for (SyncLedgerStore::Deletion& d : deletions) {
        if (d.owner.isEmpty()) d.owner = owner;
        if (d.owner == owner) run->deletesSent.append({d.id, d.ts});
    }
    if (deletions != ledger.deletions()) {
        ledger.setDeletions(deletions);
        ledger.persist(); // the claim outlives a quit before the reply
    }
    if (run->groups.isEmpty() && run->deletesSent.isEmpty()) {
        if (!unloadWaiting_.isEmpty()) pushEnded(run); // nothing left to send: the sets can go
        return;
    }
    ledger.pushInFlight = true;
    if (!run->deletesSent.isEmpty() && !run->groups.contains(LumoraMemoAPI::mergeKey))
        run->groups.insert(LumoraMemoAPI::mergeKey, {});
    // An edit of the copy a key held goes there only while the key still holds it: once another
    // computer's move took it away, a copy put back there by an edit made without seeing the move could
    // not be told from a later move by any cloud that keeps only the memo item's fields. The look asks
    // the key's small record of moves out, never the whole set: every move out is recorded there before
    // its copy is taken away.
    // A key whose pull is still out is not looked at: a slow set holds back no push.
    QStringList checks;
    for (auto it = run->groups.cbegin(); it != run->groups.cend(); ++it)
        if (!pullsOut_.contains(owner + u'\n' + it.key()) &&
            std::any_of(it->items.cbegin(), it->items.cend(),
                        [&](const MemoMergeItem& i) { return keptUnderItsKey(i.id); }))
            checks.append(it.key());
    if (checks.isEmpty()) {
        sendPush(run, *token);
        return;
    }
    run->unanswered = int(checks.size());
    const MemoEndpoint at = parts_.endpoint();
    for (const QString& key : std::as_const(checks)) {
        ++requestsInFlight_;
        LumoraMemoAPI::movedOut(
            at, *token, key,
            [this, alive = alive(), run, key,
             token = *token](const Result<LumoraMemoAPI::MovedOut, MsgErr>& r) {
                postToMain(alive, [this, run, key, token, r] { pushChecked(run, key, token, r); });
            });
    }
}

// The cloud holds a copy of the note under the note's key, as far as this computer knows: the ledger
// has the version a reply of that key brought (a move records none), or the note followed a copy there
// and has not pushed since. Returns the cloud's time of that copy.
std::optional<double> CloudSync::keptCopyTime(const QString& id) {
    const StickyController* note = findNote(id);
    if (!note) return std::nullopt;
    const QString key = LumoraMemoAPI::mergeKeyFor(note->fields.setName);
    if (const std::optional<double> known = knownTime(id);
        known && parts_.ledger->sig(id) && knownKey_.value(id) == parts_.ledger->owner() + u'\n' + key)
        return known;
    if (const auto f = followed_.constFind(id); f != followed_.cend() && f->key == key) return f->ts;
    return std::nullopt;
}

bool CloudSync::keptUnderItsKey(const QString& id) {
    return keptCopyTime(id).has_value();
}

void CloudSync::knownUnder(const QString& id, const QString& key) {
    knownKey_.insert(id, parts_.ledger->owner() + u'\n' + key);
}

void CloudSync::pushChecked(const std::shared_ptr<PushRun>& run, const QString& key, const QString& token,
                            const Result<LumoraMemoAPI::MovedOut, MsgErr>& r) {
    --requestsInFlight_;
    // A failed look sends as before: the cloud merges what it still holds.
    if (r.ok() && run->groups.contains(key)) {
        const LumoraMemoAPI::MovedOut& movedOut = r.value();
        PushRun::Group& g = run->groups[key];
        g.items.removeIf([&](const MemoMergeItem& i) {
            // Moved out at or after the copy this computer knows there: whatever the key holds now, if
            // anything, is not that copy.
            const auto out = movedOut.constFind(i.id);
            const std::optional<double> copy = keptCopyTime(i.id);
            if (out == movedOut.cend() || !copy || *out < *copy) return false;
            // Taken away by another computer: the next pull finds where it went, and the note's text
            // goes there; found nowhere, it goes back here without a base time.
            gone_.insert(i.id, {key, pullsStarted_});
            followed_.remove(i.id);
            run->sentSignature.remove(i.id);
            run->sentText.remove(i.id);
            return true;
        });
        if (g.items.isEmpty() && (key != LumoraMemoAPI::mergeKey || run->deletesSent.isEmpty()))
            run->groups.remove(key);
    }
    if (--run->unanswered > 0) return;
    SyncLedgerStore& ledger = *parts_.ledger;
    // Another account by now: what was to go waits for this one's next log-in.
    const bool sameOwner = ledger.owner() == run->owner && sessionOwner() == run->owner;
    if (!gone_.isEmpty() && sameOwner) clock().after(0, this, [this] { pullMerge(); });
    if (!run->groups.isEmpty() && sameOwner) {
        sendPush(run, token);
        return;
    }
    run->groups.clear();
    ledger.pushInFlight = false;
    if (ledger.pushAgain) {
        ledger.pushAgain = false;
        scheduleCloudSave();
    }
    if (!unloadWaiting_.isEmpty()) pushEnded(run);
}

void CloudSync::sendPush(const std::shared_ptr<PushRun>& run, const QString& token) {
    run->unanswered = int(run->groups.size());
    const MemoEndpoint at = parts_.endpoint();
    QStringList registry;
    for (auto it = run->groups.cbegin(); it != run->groups.cend(); ++it) {
        const bool shared = it.key() == LumoraMemoAPI::mergeKey;
        const std::optional<QString> setName = it->setName;
        if (setName && !setName->isEmpty() && !registry.contains(*setName)) registry.append(*setName);
        ++requestsInFlight_;
        LumoraMemoAPI::mergePush(
            at, token, it.key(), it->items, shared ? run->deletesSent : QList<MemoTombstone>{},
            [this, alive = alive(), run, setName](const Result<QList<MemoMergeItem>, MsgErr>& r) {
                postToMain(alive, [this, run, setName, r] { pushReply(run, setName, r); });
            });
    }
    if (const std::optional<QString> host = parts_.hostSet(); host && !registry.contains(*host))
        registry.append(*host);
    registerSets(token, registry);
}

void CloudSync::registerSets(const QString& token, const QStringList& names) {
    const QString owner = parts_.ledger->owner();
    for (const QString& name : names) {
        const QString entry = owner + u'\n' + name;
        if (registeredSets_.contains(entry)) continue;
        registeredSets_.insert(entry);
        LumoraSetsAPI::upsert(parts_.endpoint(), token, name,
                              [this, alive = alive(), entry](const Result<Done, MsgErr>& r) {
                                  if (r.ok()) return;
                                  postToMain(alive, [this, entry] { registeredSets_.remove(entry); });
                              });
    }
}

std::optional<QString> CloudSync::unsentSignature(StickyController* note, quint64 desktops) {
    SyncLedgerStore& ledger = *parts_.ledger;
    if (knownClean(note, desktops, ledger.revision())) return std::nullopt;
    if (isSyncExcluded(note)) return std::nullopt;
    // Waits for the pull that finds where another computer took it.
    if (gone_.contains(note->id)) return std::nullopt;
    // Another account's note stays here and goes to that account's cloud when it is back.
    if (ledger.belongsElsewhere(note->id)) return std::nullopt;
    const QString s = currentSignature(note, desktops);
    if (ledger.sig(note->id) == s) {
        signed_[note].cleanAt = ledger.revision();
        return std::nullopt;
    }
    return s;
}

bool CloudSync::pushHasWork() {
    const QString owner = parts_.ledger->owner();
    if (cloudSavePending_ || !held_.isEmpty() || !unloadWaiting_.isEmpty() || parts_.ledger->pushAgain)
        return true;
    for (const SyncLedgerStore::Deletion& d : parts_.ledger->deletions())
        if (d.owner.isEmpty() || d.owner == owner) return true;
    for (const OldKeyTombstone& t : oldKeyTombstones_)
        if (t.state == OldKeyTombstone::State::waiting && (t.owner.isEmpty() || t.owner == owner))
            return true;
    const quint64 desktops = desktopsBackend().changes();
    // Taken before the walk: whatever changes during it makes the next check walk again.
    QuietScan seen{localChanges_, parts_.ledger->revision(), desktops, setChanges_, owner, host_.syncNotes()};
    if (quietScan_ == seen) return false;
    for (StickyController* note : std::as_const(seen.notes)) {
        signedState(note); // also a note not sent now: a change that makes it one is heard
        if (unsentSignature(note, desktops)) return true;
    }
    quietScan_ = std::move(seen);
    return false;
}

void CloudSync::pushReply(const std::shared_ptr<PushRun>& run, const std::optional<QString>& setName,
                          const Result<QList<MemoMergeItem>, MsgErr>& r) {
    --requestsInFlight_;
    const QString key = LumoraMemoAPI::mergeKeyFor(setName);
    SyncLedgerStore& ledger = *parts_.ledger;
    // A reply that comes after the account changed teaches this account's ledger nothing.
    const bool sameOwner = ledger.owner() == run->owner && sessionOwner() == run->owner;
    if (r.ok()) {
        run->anyOK = true;
        if (key == LumoraMemoAPI::mergeKey) {
            QList<SyncLedgerStore::Deletion> deletions = ledger.deletions();
            for (const MemoTombstone& sent : run->deletesSent) {
                deletions.removeIf(
                    [&](const SyncLedgerStore::Deletion& d) { return d.id == sent.id && d.ts == sent.ts; });
                if (sameOwner) ledger.forget(sent.id);
            }
            ledger.setDeletions(deletions);
        }
        bool saved = false;
        for (MemoMergeItem item : sameOwner ? r.value() : QList<MemoMergeItem>{}) {
            item.setName = setName;
            const auto sentSig = run->sentSignature.constFind(item.id);
            if (sentSig == run->sentSignature.cend()) continue;
            StickyController* note = findNote(item.id);
            if (note) learnPlace(note, item);
            // Moved to another set since it was sent: this copy is the one left behind, not the base
            // of the note's copy under its set now.
            if (note && LumoraMemoAPI::mergeKeyFor(note->fields.setName) != key) continue;
            followed_.remove(item.id);
            if (item.text == run->sentText.value(item.id)) {
                ledger.record(item.id, item.ts, *sentSig);
                knownUnder(item.id, key);
                continue;
            }
            if (!note) continue;
            if (SyncLedger::signature(MemoMergeItem::fromNote(note->data())) != *sentSig) continue;
            if (isTypingIn(note)) {
                held_.insert(item.id, {*sentSig, item, run->owner});
                continue;
            }
            applyRemote(note, item);
            ledger.record(item.id, item.ts, SyncLedger::signature(MemoMergeItem::fromNote(note->data())));
            knownUnder(item.id, key);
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
            if (n->fields.setName != name) continue;
            ofSet.append(n);
            if (!isSyncExcluded(n) && !ledger.belongsElsewhere(n->id) &&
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

bool CloudSync::SignedState::sameFields(const StickyController* n) const {
    return geometry == n->window->geometry() && fields == static_cast<const SyncedNoteFields&>(n->fields);
}

bool CloudSync::knownClean(const StickyController* note, quint64 desktops, quint64 ledgerRevision) const {
    const auto it = signed_.constFind(note);
    return it != signed_.cend() && it->cleanAt == ledgerRevision && !it->stale && it->desktops == desktops &&
           it->sameFields(note);
}

// Building a note's record reads its text, window and desktop; most notes did not change since the
// last scan, and those keep the signature computed then.
QString CloudSync::currentSignature(StickyController* note, quint64 desktops) {
    SignedState& now = signedState(note);
    if (!now.stale && now.desktops == desktops && now.sameFields(note)) return now.signature;
    const QString signature = SyncLedger::signature(MemoMergeItem::fromNote(note->data()));
    // data() may have read the desktop into the note: remember the note as it is now.
    now.geometry = note->window->geometry();
    now.fields = note->fields;
    now.desktops = desktops;
    now.stale = false;
    now.signature = signature;
    now.cleanAt = 0;
    return signature;
}

CloudSync::SignedState& CloudSync::signedState(StickyController* note) {
    auto it = signed_.find(note);
    if (it != signed_.end()) return *it;
    // Its text and window changes are heard, not read back; the entry goes with the note.
    it = signed_.insert(note, {});
    connect(note->textView->document(), &QTextDocument::contentsChanged, this, [this, note] {
        ++localChanges_;
        if (const auto e = signed_.find(note); e != signed_.end()) e->stale = true;
    });
    connect(note, &StickyController::frameChanged, this, [this] { ++localChanges_; });
    connect(note, &QObject::destroyed, this, [this, note] { signed_.remove(note); });
    return *it;
}

// A note's display and its place on it follow the screens: a screen that comes, goes or changes
// size makes every note's signature worth computing again.
void CloudSync::watchScreens() {
    auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!gui) return;
    const auto staleAll = [this] {
        ++localChanges_;
        for (SignedState& s : signed_)
            s.stale = true;
    };
    const auto watch = [this, staleAll](QScreen* screen) {
        connect(screen, &QScreen::geometryChanged, this, staleAll);
    };
    for (QScreen* screen : QGuiApplication::screens())
        watch(screen);
    connect(gui, &QGuiApplication::screenAdded, this, [staleAll, watch](QScreen* screen) {
        watch(screen);
        staleAll();
    });
    connect(gui, &QGuiApplication::screenRemoved, this, staleAll);
    connect(gui, &QGuiApplication::primaryScreenChanged, this, staleAll);
}

void CloudSync::loggedOut() {
    retryGeneration_ = 0;
    ++cloudSaveToken_;
    cloudSavePending_ = false;
    held_.clear();
    settledPulls_.clear();
    gone_.clear();
    followed_.clear();
}

std::optional<double> CloudSync::knownTime(const QString& id) const {
    const std::optional<double> ts = parts_.ledger->serverTs(id);
    if (ts && *ts == ownedUnknown) return std::nullopt;
    return ts;
}

QString CloudSync::sessionOwner() const {
    const SyncSession s = parts_.session();
    if (s.owner) return *s.owner;
    return s.token ? LumoraIdentity::tokenOwner(*s.token) : QString();
}

QList<MemoTombstone> CloudSync::pendingDeletes() const {
    QList<MemoTombstone> out;
    for (const SyncLedgerStore::Deletion& d : parts_.ledger->deletions())
        out.append({d.id, d.ts});
    return out;
}

bool CloudSync::applyHeld(StickyController* note) {
    const auto it = held_.find(note->id);
    if (it == held_.end()) return false;
    const HeldMerge h = *it;
    held_.erase(it);
    SyncLedgerStore& ledger = *parts_.ledger;
    // Changed since (a push of the change is due and merges again) or another account by now.
    if (ledger.owner() != h.owner ||
        SyncLedger::signature(MemoMergeItem::fromNote(note->data())) != h.sentSignature)
        return false;
    applyRemote(note, h.item);
    ledger.record(note->id, h.item.ts, SyncLedger::signature(MemoMergeItem::fromNote(note->data())));
    return true;
}

void CloudSync::focusLeft() {
    bool applied = false;
    for (const QString& id : held_.keys()) {
        StickyController* note = findNote(id);
        if (!note) {
            held_.remove(id);
        } else if (!isTypingIn(note) && applyHeld(note)) {
            applied = true;
        }
    }
    if (applied) {
        host_.saveNotesNow();
        parts_.ledger->persist();
    }
}

void CloudSync::manualSync() {
    pushAll();
    pullMerge();
}

void CloudSync::recordDelete(const QString& id) {
    parts_.tombstones->add(id);
    SyncLedgerStore& ledger = *parts_.ledger;
    QString owner = ledger.ownerKnowing(id);
    if (owner.isEmpty()) owner = sessionOwner();
    // At least the time of the version this computer knows: a clock running slow must not leave
    // that very version standing.
    double ts = clock().now();
    if (owner == ledger.owner())
        if (const std::optional<double> known = ledger.serverTs(id)) ts = std::max(ts, *known);
    held_.remove(id);
    // Kept with the ledger until the cloud has it: a restart before then must not forget it.
    QList<SyncLedgerStore::Deletion> deletions = ledger.deletions();
    deletions.append({owner, id, ts});
    ledger.setDeletions(deletions);
    ledger.persist();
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
    const QString oldKey = LumoraMemoAPI::mergeKeyFor(note->fields.setName);
    const QString newKey = LumoraMemoAPI::mergeKeyFor(setName);
    if (oldKey == newKey) return SetMove::sameSet;
    // An expired token would leave the note under both keys: the old one never hears of the move.
    if (memoTokenExpired(*s.token, clock().now())) {
        host_.notifyBackground(expiredNotice);
        presentReauth({});
        return SetMove::refused;
    }
    // Right after an account change the ledger may still be the previous account's: whatever the
    // move sends goes with this session's token, so only this account's part of it may go.
    parts_.ledger->bind(sessionOwner());
    // A note of nobody's goes out with this account's token from here on: this account's, as at a key.
    if (parts_.ledger->ownerKnowing(note->id).isEmpty()) {
        claim(note, sessionOwner());
        parts_.ledger->persist();
    }
    const double now = clock().now();
    // The cloud's times, never this computer's clock, order the moves: made after the version this
    // computer knows and after the move that put the note where it is, so later than both.
    const double known = parts_.ledger->serverTs(note->id).value_or(0);
    parts_.ledger->recordSetSince(note->id, std::max(known, parts_.ledger->setSince(note->id).value_or(0)) +
                                                movedAfter);
    leaveOldKey(note, setName, known);
    // Unsent until the new key answers, even if the note comes back here first: the copy the
    // ledger knew goes with the old key, and what the cloud holds there later is another copy.
    if (const std::optional<double> ts = parts_.ledger->serverTs(note->id))
        parts_.ledger->record(note->id, *ts, std::nullopt);
    sendOldKeyTombstones(*s.token);
    gone_.remove(note->id);
    followed_.remove(note->id);
    moveToSet(note, setName && !setName->isEmpty() ? setName : std::nullopt);
    note->updatedAt = now;
    note->updateTitle();
    host_.saveNotesNow();
    if (note->fields.setName) registerSets(*s.token, {*note->fields.setName});
    pushAll();
    return SetMove::moved;
}

CloudSync::OldKeyTombstone* CloudSync::oldKeyTombstone(const QString& key, const QString& id) {
    for (OldKeyTombstone& t : oldKeyTombstones_)
        if (t.key == key && t.tombstone.id == id) return &t;
    return nullptr;
}

// The tombstone carries the server time of the copy left behind (the ledger's), never this
// computer's clock: a clock running fast would also remove the moved copy, which the cloud stamped
// later. Without a known copy it removes nothing, and its reply shows what the old key still holds.
// A tombstone of an earlier move for the key the note goes back into goes too: the note's copy
// there is the one it now sends.
void CloudSync::leaveOldKey(StickyController* note, const std::optional<QString>& newSet, double copyTs) {
    QString owner = parts_.ledger->ownerKnowing(note->id);
    if (owner.isEmpty()) owner = sessionOwner();
    const QString oldKey = LumoraMemoAPI::mergeKeyFor(note->fields.setName);
    const QString newKey = LumoraMemoAPI::mergeKeyFor(newSet);
    oldKeyTombstones_.removeIf([&](const OldKeyTombstone& t) {
        return t.tombstone.id == note->id && (t.key == oldKey || t.key == newKey);
    });
    oldKeyTombstones_.append({owner, oldKey, note->fields.setName, {note->id, copyTs}});
}

// Goes out again with each later push until the cloud's reply shows the old key without the note;
// only with the token of the account that left it there. The move out is recorded first, and the
// copy taken away only once the record is in: an edit that looks after the copy is gone finds it.
void CloudSync::sendOldKeyTombstones(const QString& token) {
    const MemoEndpoint at = parts_.endpoint();
    const QString owner = parts_.ledger->owner();
    if (sessionOwner() != owner) return; // the token is another account's than the ledger's
    for (OldKeyTombstone& t : oldKeyTombstones_) {
        if (t.state != OldKeyTombstone::State::waiting || (!t.owner.isEmpty() && t.owner != owner)) continue;
        t.state = OldKeyTombstone::State::sent;
        const QString key = t.key;
        const MemoTombstone tomb = t.tombstone;
        ++requestsInFlight_;
        LumoraMemoAPI::markMovedOut(at, token, key, tomb.id,
                                    [this, alive = alive(), key, tomb, token](const Result<Done, MsgErr>& r) {
                                        postToMain(alive, [this, key, tomb, token, ok = r.ok()] {
                                            --requestsInFlight_;
                                            movedOutMarked(key, tomb, token, ok);
                                        });
                                    });
    }
}

void CloudSync::movedOutMarked(const QString& key, const MemoTombstone& tomb, const QString& token, bool ok) {
    OldKeyTombstone* t = oldKeyTombstone(key, tomb.id);
    if (!t || !(t->tombstone == tomb) || t->state != OldKeyTombstone::State::sent) return;
    const QString owner = parts_.ledger->owner();
    // Not recorded, or another account by now: the copy stays until a later push records the move.
    if (!ok || sessionOwner() != owner || (!t->owner.isEmpty() && t->owner != owner)) {
        t->state = OldKeyTombstone::State::waiting;
        if (!ok) systemLog(QStringLiteral("세트이동 기록 실패(계속 진행): ") + key);
        return;
    }
    ++requestsInFlight_;
    LumoraMemoAPI::mergePush(
        parts_.endpoint(), token, key, {}, {tomb},
        [this, alive = alive(), key, tomb](const Result<QList<MemoMergeItem>, MsgErr>& r) {
            postToMain(alive, [this, key, tomb, r] { oldKeyReply(key, tomb, r); });
        });
}

void CloudSync::oldKeyReply(const QString& key, const MemoTombstone& tomb,
                            const Result<QList<MemoMergeItem>, MsgErr>& r) {
    --requestsInFlight_;
    OldKeyTombstone* t = oldKeyTombstone(key, tomb.id);
    if (!t || !(t->tombstone == tomb) || t->state != OldKeyTombstone::State::sent) return;
    if (!r.ok()) {
        t->state = OldKeyTombstone::State::waiting;
        systemLog(QStringLiteral("세트이동 원본 tombstone 실패(계속 진행): ") + r.error().text);
        return;
    }
    const auto copy = std::find_if(r.value().cbegin(), r.value().cend(),
                                   [&](const MemoMergeItem& i) { return i.id == tomb.id; });
    StickyController* note = findNote(tomb.id);
    // Gone from the old key, the note deleted or back there, or a copy the cloud will not remove:
    // nothing more to do. A copy put there later is judged when a pull or a reply shows it.
    if (copy == r.value().cend() || !note || LumoraMemoAPI::mergeKeyFor(note->fields.setName) == key ||
        t->owner != parts_.ledger->owner() || copy->ts <= tomb.ts) {
        oldKeyTombstones_.removeIf([&](const OldKeyTombstone& o) { return &o == t; });
        return;
    }
    // Still there and newer: lines typed there by a computer that had not seen the move go into the
    // moved note first; a later move there is followed.
    t->state = OldKeyTombstone::State::waiting;
    MemoMergeItem item = *copy;
    item.setName = t->set;
    const QString id = item.id;
    if (handleCopyUnderOtherKey(note, item, knownTime(id))) host_.saveNotesNow();
    // Left to the computer that holds it: sent again it would only find the copy again.
    if (OldKeyTombstone* left = oldKeyTombstone(key, id);
        left && left->state == OldKeyTombstone::State::waiting && left->tombstone == tomb)
        oldKeyTombstones_.removeIf([&](const OldKeyTombstone& o) { return &o == left; });
}

// Which copy holds the note's place: the one put there by the later move. Of a copy, a cloud that
// keeps only the memo item's fields returns its key and its time, never the move that put it there,
// and an edit is never put back under a key a move emptied (the push looks first). So:
// - this note's copy was taken from its key by another computer's move or fold: follow the copy;
// - a copy no newer than the move that put the note here was placed before it, and a copy under a key
//   this note left, whose removal is not yet seen, was left behind by that move: fold it in (twice at
//   most: a copy that comes back after that is judged as any other);
// - otherwise the computer with the older copy gives way: it follows the newer, the other waits.
// A computer folds only on what it knows for sure, and the same copy twice at most, so two computers
// never fold each other's copies for long nor swap places. The move's time (setSince), where the cloud
// returns it, decides first, as every computer reads it alike.
CloudSync::Place CloudSync::placeOf(const StickyController* note, const MemoMergeItem& copy,
                                    std::optional<double> known) {
    const double mine = parts_.ledger->setSince(note->id).value_or(0);
    if (copy.setSince && *copy.setSince != mine) return *copy.setSince > mine ? Place::follow : Place::fold;
    const QString copyKey = LumoraMemoAPI::mergeKeyFor(copy.setName);
    const QString myKey = LumoraMemoAPI::mergeKeyFor(note->fields.setName);
    if (const auto g = gone_.constFind(note->id); g != gone_.cend() && g->key == myKey) return Place::follow;
    if (copy.ts <= mine) return Place::fold;
    if (const OldKeyTombstone* t = oldKeyTombstone(copyKey, note->id); t && t->folds < 2) return Place::fold;
    if (!known || copy.ts != *known) return !known || copy.ts > *known ? Place::follow : Place::wait;
    return copyKey > myKey ? Place::follow : Place::wait;
}

MemoMergeItem CloudSync::pushedItem(StickyController* note) {
    MemoMergeItem item = MemoMergeItem::fromNote(note->data());
    item.setSince = parts_.ledger->setSince(note->id);
    return item;
}

void CloudSync::learnPlace(const StickyController* note, const MemoMergeItem& item) {
    if (!item.setSince) return;
    if (note->fields.setName.value_or(QString()) != item.setName.value_or(QString()) &&
        LumoraMemoAPI::mergeKeyFor(note->fields.setName) != LumoraMemoAPI::mergeKeyFor(item.setName))
        return;
    if (*item.setSince > parts_.ledger->setSince(item.id).value_or(0))
        parts_.ledger->recordSetSince(item.id, *item.setSince);
}

// A copy of a note under a key other than its set's. Returns true when the note changed.
bool CloudSync::handleCopyUnderOtherKey(StickyController* note, const MemoMergeItem& item,
                                        std::optional<double> known) {
    const QString itemKey = LumoraMemoAPI::mergeKeyFor(item.setName);
    OldKeyTombstone* t = oldKeyTombstone(itemKey, item.id);
    // The copy is in this account's cloud, so its tombstone is this account's to send.
    if (t) t->owner = parts_.ledger->owner();
    const Place place = placeOf(note, item, known);
    if (place == Place::wait) return false;
    if (place == Place::fold) {
        // Left behind by a computer that had not seen the move here: its lines join this copy. One
        // the tombstone on its way removes needs nothing.
        if (!t || item.ts > t->tombstone.ts) foldCopy(note, item);
        return false;
    }
    // Moved there later: follow it, and send this computer's text without a base time so the cloud
    // merges whatever lines the mover had not seen. The tombstone of the copy here never reaches the
    // moved copy, which may be older than this one.
    const double below = std::nextafter(item.ts, -std::numeric_limits<double>::infinity());
    leaveOldKey(note, item.setName, std::min(known.value_or(0), below));
    moveToSet(note, item.setName);
    note->updateTitle();
    note->layoutHeader();
    gone_.remove(note->id);
    followed_.insert(note->id, {LumoraMemoAPI::mergeKeyFor(item.setName), item.ts});
    parts_.ledger->record(note->id, ownedUnknown, std::nullopt);
    if (item.setSince) parts_.ledger->recordSetSince(note->id, *item.setSince);
    return true;
}

// Sends the copy's text under the note's own key without a base time, so the cloud merges its lines
// in, and only then removes the copy (the tombstone would otherwise remove an older note copy too).
// A key that no longer holds the note gets nothing: another computer took it away, and the note
// follows it first.
void CloudSync::foldCopy(StickyController* note, const MemoMergeItem& copy) {
    const SyncSession s = parts_.session();
    if (!s.token || memoTokenExpired(*s.token, clock().now())) return;
    // The session changed and no push or pull has taken the ledger over yet: not this cloud's note.
    if (sessionOwner() != parts_.ledger->owner()) return;
    const QString copyKey = LumoraMemoAPI::mergeKeyFor(copy.setName);
    OldKeyTombstone* t = oldKeyTombstone(copyKey, copy.id);
    if (!t) {
        oldKeyTombstones_.append({parts_.ledger->owner(), copyKey, copy.setName, {copy.id, copy.ts}});
        t = &oldKeyTombstones_.last();
    }
    if (t->state != OldKeyTombstone::State::waiting) return;
    t->state = OldKeyTombstone::State::folding;
    ++t->folds;
    const QString token = *s.token;
    const QString id = copy.id;
    if (!keptUnderItsKey(id)) {
        sendFold(id, copy, token);
        return;
    }
    const QString myKey = LumoraMemoAPI::mergeKeyFor(note->fields.setName);
    ++requestsInFlight_;
    LumoraMemoAPI::mergePull(
        parts_.endpoint(), token, myKey, QByteArray(),
        [this, alive = alive(), id, copy, copyKey, myKey, token](const Result<MemoPulled, MsgErr>& r) {
            postToMain(alive, [this, id, copy, copyKey, myKey, token, r] {
                --requestsInFlight_;
                OldKeyTombstone* t = oldKeyTombstone(copyKey, id);
                if (!t || t->state != OldKeyTombstone::State::folding) return;
                const bool held = !r.ok() || !r.value().items ||
                                  std::any_of(r.value().items->cbegin(), r.value().items->cend(),
                                              [&](const MemoMergeItem& i) { return i.id == id; });
                if (!held && keptUnderItsKey(id)) {
                    t->state = OldKeyTombstone::State::waiting;
                    --t->folds;
                    gone_.insert(id, {myKey, pullsStarted_});
                    clock().after(0, this, [this] { pullMerge(); });
                    return;
                }
                sendFold(id, copy, token);
            });
        });
}

void CloudSync::sendFold(const QString& id, const MemoMergeItem& copy, const QString& token) {
    StickyController* note = findNote(id);
    if (!note) return;
    const QString copyKey = LumoraMemoAPI::mergeKeyFor(copy.setName);
    MemoMergeItem item = pushedItem(note);
    item.text = copy.text;
    item.baseTs.reset();
    const double copyTs = copy.ts;
    ++requestsInFlight_;
    LumoraMemoAPI::mergePush(
        parts_.endpoint(), token, LumoraMemoAPI::mergeKeyFor(note->fields.setName), {item}, {},
        [this, alive = alive(), copyKey, id, copyTs, token](const Result<QList<MemoMergeItem>, MsgErr>& r) {
            postToMain(alive, [this, copyKey, id, copyTs, token, ok = r.ok()] {
                --requestsInFlight_;
                OldKeyTombstone* t = oldKeyTombstone(copyKey, id);
                if (!t || t->state != OldKeyTombstone::State::folding) return;
                t->state = OldKeyTombstone::State::waiting;
                if (!ok) return; // the copy is still there: the next look at it tries again
                t->tombstone.ts = std::max(t->tombstone.ts, copyTs);
                if (t->owner == parts_.ledger->owner()) sendOldKeyTombstones(token);
            });
        });
}

void CloudSync::unloadSetFromScreen(const QString& name) {
    QList<StickyController*> ofSet;
    bool dirty = false;
    for (StickyController* n : host_.syncNotes()) {
        if (n->fields.setName != name) continue;
        ofSet.append(n);
        if (!isSyncExcluded(n) && !parts_.ledger->belongsElsewhere(n->id) &&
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
    // A little tolerance lets the pull share its wake-up with the application's other slow
    // repeating work (the inbox look every minute) instead of waking the process on its own.
    pullTimer_ =
        clock().every(QStringLiteral("cloudPull"), pullInterval, pullTolerance, this, [this] { pullTick(); });
}

void CloudSync::stopPullTimer() {
    pullTimerStarted_ = true;
    pullTimer_.cancel();
}

void CloudSync::pullTick() {
    const SyncSession s = parts_.session();
    if (s.token && !memoTokenExpired(*s.token, clock().now())) pullMerge();
}
