// The pull half of cloud sync: one request per set shown here, each item merged into the notes.
#include "account/cloud_link_state.h"
#include "account/cloud_sync.h"
#include "account/local_tombstones.h"
#include "account/sync_ledger.h"
#include "account/sync_notice.h"
#include "core/note_set_names.h"
#include "notes/note_views.h"
#include "notes/sticky_controller.h"
#include "platform/system_log.h"

#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <cmath>

struct CloudSync::PullRun {
    QString owner; // the account whose cloud was asked
    quint64 serial = 0;
    bool anyOK = false;
    std::optional<MsgErr> lastError;
    bool everySet = true; // false: a set still out from an earlier pull was not asked again
    bool ended = false;
    ClockJob gathering; // until then the replies wait for each other
};

// A pull's replies as they come on the network thread. While the pull gathers, the last one hands
// them all to the main thread at once: a pull answered promptly wakes it once, however many sets it
// asked for. Once the gathering time is over, a reply goes as it comes, with any that came while its
// hop was on the way, so a slow or failing set holds back no other set.
struct CloudSync::PullReplies {
    QMutex lock;
    int unanswered = 0;
    bool gathering = true;
    bool posted = false;   // a hop is on its way and takes what came
    QList<PulledSet> came; // in the order they came, not yet taken
};

bool isTypingIn(const StickyController* note) {
    return note->window->isActiveWindow() && note->textView->hasFocus();
}

void applyRemoteContent(StickyController* note, const MemoMergeItem& item, double now) {
    note->setApplicationText(item.text);
    note->applyColor({item.r, item.g, item.b, item.a});
    note->setFontSize(item.fontSize);
    note->fields.links = QSet<QString>(item.links.cbegin(), item.links.cend());
    note->updatedAt = item.ts;
    const bool setChanged = note->fields.setName != item.setName;
    note->fields.setName = item.setName;
    note->updateTitle();
    if (setChanged) note->layoutHeader(); // the scope badge follows the set
    if (item.mergedAt && now - *item.mergedAt < CloudSync::noticeWindow)
        showSyncNotice(note, *item.mergedAt, item.mergedFrom.value_or(QStringLiteral("다른 기기")));
}

void CloudSync::pullMerge() {
    const std::optional<QString> token = gate([this] { pullMerge(); });
    if (!token) return;
    auto run = std::make_shared<PullRun>();
    run->owner = parts_.ledger->owner();
    run->serial = ++pullsStarted_;
    // A set whose request is still out is not asked again (a slow server is not asked twice); its
    // reply merges when it comes, and this pull is not one in which every set answered.
    QList<std::optional<QString>> sets;
    const auto ask = [&](const std::optional<QString>& set) {
        if (pullsOut_.contains(run->owner + u'\n' + LumoraMemoAPI::mergeKeyFor(set)))
            run->everySet = false;
        else
            sets.append(set);
    };
    ask(std::nullopt);
    const std::optional<QString> host = parts_.hostSet();
    if (host) ask(host);
    for (const QString& name : parts_.loadedSets())
        if (name != host && !name.isEmpty()) ask(name);
    if (sets.isEmpty()) return;
    auto replies = std::make_shared<PullReplies>();
    replies->unanswered = int(sets.size());
    requestsInFlight_ += int(sets.size());
    // Armed before any request: a call that fails before sending completes at once.
    run->gathering = clock().after(QStringLiteral("pullGather"), pullGather, this, [this, run, replies] {
        {
            QMutexLocker guard(&replies->lock);
            replies->gathering = false;
        }
        takePullReplies(run, replies);
    });
    const MemoEndpoint at = parts_.endpoint();
    for (const std::optional<QString>& set : sets) {
        const QString key = LumoraMemoAPI::mergeKeyFor(set);
        ++pullsOut_[run->owner + u'\n' + key];
        const auto settled = settledPulls_.constFind(key);
        const QByteArray seen =
            settled != settledPulls_.cend() && settled->owner == run->owner && stillSettled(*settled)
                ? settled->digest
                : QByteArray();
        LumoraMemoAPI::mergePull(
            at, *token, key, seen,
            [this, alive = alive(), run, replies, set, key](const Result<MemoPulled, MsgErr>& r) {
                QMutexLocker guard(&replies->lock);
                replies->came.append({set, key, r});
                if ((--replies->unanswered > 0 && replies->gathering) || replies->posted) return;
                replies->posted = true;
                guard.unlock();
                postToMain(alive, [this, run, replies] { takePullReplies(run, replies); });
            });
    }
}

void CloudSync::takePullReplies(const std::shared_ptr<PullRun>& run,
                                const std::shared_ptr<PullReplies>& replies) {
    QList<PulledSet> came;
    bool last = false;
    {
        QMutexLocker guard(&replies->lock);
        came.swap(replies->came);
        replies->posted = false;
        last = replies->unanswered == 0;
    }
    if (last) run->gathering.cancel();
    if (!came.isEmpty()) pullAnswered(run, came);
    if (!last || run->ended) return;
    run->ended = true;
    pullEnded(run);
}

void CloudSync::pullAnswered(const std::shared_ptr<PullRun>& run, const QList<PulledSet>& replies) {
    requestsInFlight_ -= int(replies.size());
    // Another account's notes never open here once the account changed.
    const bool sameOwner = parts_.ledger->owner() == run->owner && sessionOwner() == run->owner;
    bool changed = false, askAgain = false;
    for (const PulledSet& p : replies) {
        const auto out = pullsOut_.find(run->owner + u'\n' + p.key);
        if (out != pullsOut_.end() && --*out <= 0) pullsOut_.erase(out);
        if (p.reply.ok()) {
            run->anyOK = true;
            if (sameOwner && mergePullReply(p.key, p.set, p.reply.value(), askAgain)) changed = true;
        } else {
            run->lastError = p.reply.error();
            systemLog(QStringLiteral("루모라 클라우드 조회 실패(세트=") +
                      p.set.value_or(SetNameRule::reserved) + QStringLiteral("): ") + p.reply.error().text);
        }
    }
    if (changed) host_.saveNotesNow();
    if (askAgain) clock().after(0, this, [this] { pullMerge(); });
}

// A reply the same as the last one of its set is not read nor merged again while nothing here
// changed since that merge; otherwise it is merged as it came. Only the last reply's digest is kept:
// when something here changed while a reply known by its digest was on its way, it is asked for
// again, whole.
bool CloudSync::mergePullReply(const QString& key, const std::optional<QString>& set, const MemoPulled& reply,
                               bool& askAgain) {
    if (!reply.items) {
        const auto settled = settledPulls_.constFind(key);
        if (settled != settledPulls_.cend() && stillSettled(*settled)) return false;
        settledPulls_.remove(key);
        askAgain = true;
        return false;
    }
    bool settled = true;
    const bool changed = mergePulled(*reply.items, set, &settled);
    if (!settled || reply.digest.isEmpty()) {
        settledPulls_.remove(key);
        return changed;
    }
    SettledPull& p = settledPulls_[key];
    p.owner = parts_.ledger->owner();
    p.digest = reply.digest;
    p.ledgerRevision = parts_.ledger->revision();
    p.tombstones = parts_.tombstones->revision();
    p.notes = host_.syncNotes();
    p.setChanges = setChanges_;
    for (StickyController* n : std::as_const(p.notes)) {
        if (watchedNotes_.contains(n)) continue;
        watchedNotes_.insert(n);
        connect(n, &QObject::destroyed, this, [this, n] {
            watchedNotes_.remove(n);
            ++notesGone_;
        });
    }
    p.notesGone = notesGone_;
    p.at = clock().now();
    return changed;
}

bool CloudSync::stillSettled(const SettledPull& p) {
    if (!held_.isEmpty() || p.owner != parts_.ledger->owner() ||
        p.ledgerRevision != parts_.ledger->revision() || p.tombstones != parts_.tombstones->revision() ||
        p.notesGone != notesGone_ || p.setChanges != setChanges_ || clock().now() < p.at)
        return false;
    // A list unchanged since is the same shared one: no note is read.
    return host_.syncNotes() == p.notes;
}

void CloudSync::applyRemote(StickyController* note, const MemoMergeItem& item) {
    if (note->fields.setName != item.setName) ++setChanges_;
    applyRemoteContent(note, item, clock().now());
}

void CloudSync::moveToSet(StickyController* note, const std::optional<QString>& set) {
    if (note->fields.setName != set) ++setChanges_;
    note->fields.setName = set;
}

// Merging the item again would take the first way out: deleted here, or its note under the same
// set already holds this version and no merge notice is due.
bool CloudSync::settledItem(const MemoMergeItem& item, const NoteIndex& index) {
    if (parts_.tombstones->contains(item.id)) return true;
    if (item.mergedAt && clock().now() - *item.mergedAt < noticeWindow) return false;
    const StickyController* note = index.value(item.id);
    if (!note) return false;
    if (note->fields.setName.value_or(QString()) != item.setName.value_or(QString()) &&
        LumoraMemoAPI::mergeKeyFor(note->fields.setName) != LumoraMemoAPI::mergeKeyFor(item.setName))
        return false;
    const std::optional<double> known = knownTime(item.id);
    return known && *known >= item.ts;
}

void CloudSync::pullEnded(const std::shared_ptr<PullRun>& run) {
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(qint64(clock().now() * 1000));
    if (!run->anyOK && run->lastError)
        parts_.link->markDown(QStringLiteral("조회 실패: ") + run->lastError->text, now);
    else if (run->anyOK)
        parts_.link->markUp(now);
    SyncLedgerStore& ledger = *parts_.ledger;
    ledger.persist();
    if (!run->anyOK || run->lastError || !run->everySet || ledger.owner() != run->owner) return;
    ledger.initialPullDone = true;
    // Taken away and found under no key asked since: the note goes back under its own key, merged with
    // whatever the cloud holds there.
    for (auto it = gone_.begin(); it != gone_.end();) {
        if (it->seenBeforePull >= run->serial) {
            ++it;
            continue;
        }
        if (findNote(it.key())) ledger.record(it.key(), ownedUnknown, std::nullopt);
        it = gone_.erase(it);
    }
    if (ledger.pushAfterPull) {
        ledger.pushAfterPull = false;
        pushAll();
    }
    // The push after a pull finds what changed here since without a request of its own; when
    // nothing did, it is not woken for.
    if (pushHasWork()) scheduleCloudSave();
}

bool CloudSync::mergePulled(const QList<MemoMergeItem>& items, const std::optional<QString>& set) {
    return mergePulled(items, set, nullptr);
}

bool CloudSync::mergePulled(const QList<MemoMergeItem>& items, const std::optional<QString>& set,
                            bool* settled) {
    // One look-up table per reply: thousands of items must not each walk the notes.
    NoteIndex index;
    const QList<StickyController*> notes = host_.syncNotes();
    index.reserve(notes.size());
    for (StickyController* n : notes)
        if (!index.contains(n->id)) index.insert(n->id, n); // the first, as a walk finds it
    bool changed = false;
    for (MemoMergeItem item : items) {
        item.setName = set;
        if (mergeRemoteNote(item, &index)) changed = true;
        if (settled && *settled && !settledItem(item, index)) *settled = false;
    }
    return changed;
}

bool CloudSync::mergeRemoteNote(const MemoMergeItem& item) {
    return mergeRemoteNote(item, nullptr);
}

bool CloudSync::mergeRemoteNote(const MemoMergeItem& item, NoteIndex* index) {
    if (parts_.tombstones->contains(item.id)) return false;
    const double now = clock().now();
    StickyController* note = index ? index->value(item.id) : findNote(item.id);
    const bool recentMerge = item.mergedAt && now - *item.mergedAt < noticeWindow;
    if (note && recentMerge)
        showSyncNotice(note, *item.mergedAt, item.mergedFrom.value_or(QStringLiteral("다른 기기")));
    SyncLedgerStore& ledger = *parts_.ledger;
    if (!note) {
        StickyController* opened = host_.openPulledNote(item);
        if (!opened) return false;
        if (index) index->insert(item.id, opened);
        ledger.record(item.id, item.ts, SyncLedger::signature(MemoMergeItem::fromNote(opened->data())));
        knownUnder(item.id, LumoraMemoAPI::mergeKeyFor(item.setName));
        learnPlace(opened, item);
        return true;
    }
    // A copy under another set's key changes the note's set at most, never the text being typed.
    if (note->fields.setName.value_or(QString()) != item.setName.value_or(QString()) &&
        LumoraMemoAPI::mergeKeyFor(note->fields.setName) != LumoraMemoAPI::mergeKeyFor(item.setName))
        return handleCopyUnderOtherKey(note, item, knownTime(item.id));
    learnPlace(note, item);
    const std::optional<double> known = knownTime(item.id);
    // Already seen and no merge held for it: skipped whatever the note holds, focused or not.
    if (known && *known >= item.ts && !held_.contains(item.id)) return false;
    if (isTypingIn(note)) return false;
    const bool heldApplied = applyHeld(note); // the focus left before anything else told us
    if (known && *known >= item.ts) return heldApplied;
    const QString localSig = SyncLedger::signature(MemoMergeItem::fromNote(note->data()));
    const bool localDirty = ledger.sig(item.id) != localSig;
    const bool sameContent = note->textView->text() == item.text &&
                             std::abs(note->fields.fontSize - item.fontSize) < 0.01 &&
                             note->fields.links == QSet<QString>(item.links.cbegin(), item.links.cend());
    switch (SyncLedger::pullDecision(item.ts, known, localDirty, sameContent, note->updatedAt)) {
    case PullDecision::skip:
        if (!known) {
            ledger.record(item.id, item.ts, localSig);
            knownUnder(item.id, LumoraMemoAPI::mergeKeyFor(item.setName));
        }
        return heldApplied;
    case PullDecision::keepLocal:
        // Without a known time nothing is recorded: the push then goes without a base time and the
        // cloud merges both texts instead of taking this one over the other's.
        return heldApplied;
    case PullDecision::apply:
        applyRemote(note, item);
        ledger.record(item.id, item.ts, SyncLedger::signature(MemoMergeItem::fromNote(note->data())));
        knownUnder(item.id, LumoraMemoAPI::mergeKeyFor(item.setName));
        return true;
    }
    return false;
}
