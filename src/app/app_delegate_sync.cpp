// Cloud sync as the application runs it: the launch pull, the pull timer, the notes it opens and
// closes, and set moves.
#include "account/cloud_sync.h"
#include "account/lumora_session.h"
#include "app/app_delegate.h"
#include "app/notices.h"
#include "core/memo_token.h"
#include "notes/note_views.h"
#include "notes/sticky_controller.h"

#include <QDir>

CloudSync& AppDelegate::cloudSync() {
    if (!sync_) {
        sync_ = new CloudSync(*this, CloudSyncParts::standard());
        sync_->setParent(this);
    }
    return *sync_;
}

void AppDelegate::useCloudSync(CloudSyncParts parts) {
    delete sync_;
    sync_ = new CloudSync(*this, std::move(parts));
    sync_->setParent(this);
}

void AppDelegate::startCloudSync() {
    const LumoraSession& s = LumoraSession::shared();
    if (s.isLoggedIn() && s.hasUsableMemoToken(cloudSync().clock().now())) cloudSync().pullMerge();
    cloudSync().startPullTimer();
}

void AppDelegate::scheduleCloudSave() {
    cloudSync().scheduleCloudSave();
}

bool AppDelegate::hasPendingCloudSave() const {
    return sync_ && sync_->hasPendingCloudSave();
}

void AppDelegate::cloudSyncPushAll() {
    cloudSync().pushAll();
}

void AppDelegate::cloudSyncPullMerge() {
    cloudSync().pullMerge();
}

void AppDelegate::manualSync() {
    cloudSync().manualSync();
}

QList<QPair<QString, double>> AppDelegate::pendingCloudDeletes() const {
    QList<QPair<QString, double>> out;
    if (sync_)
        for (const MemoTombstone& t : sync_->pendingDeletes())
            out.append({t.id, t.ts});
    return out;
}

bool AppDelegate::moveNoteToSet(StickyController* note, const std::optional<QString>& setName) {
    return cloudSync().moveNoteToSet(note, setName) != SetMove::refused;
}

void AppDelegate::unloadSetFromScreen(const QString& setName) {
    cloudSync().unloadSetFromScreen(setName);
}

void AppDelegate::closeNotesOffScreen(const QList<StickyController*>& off) {
    for (StickyController* c : off) {
        c->window->hide();
        notes.removeAll(c);
        c->deleteLater();
    }
    saveNow();
}

void AppDelegate::notifyBackground(const QString& message) {
    notify(message, nullptr, true);
}

StickyController* AppDelegate::openPulledNote(const MemoMergeItem& item) {
    NoteInit init = noteInitFromRecord(item.toNoteData());
    auto* c = new StickyController(init);
    c->isFallbackPlacement = !screen(item.displayUUID).has_value();
    notes.append(c);
    // In front, without taking the focus from what the user is doing; set before the desktop makes
    // the native window, which takes the attribute only when it is made.
    c->window->setAttribute(Qt::WA_ShowWithoutActivating);
    restoreSpaceIfNeeded(c, item.spaceID, item.spaceOrderIndex, true, item.displayUUID);
    c->window->show();
    c->window->raise();
    c->window->setAttribute(Qt::WA_ShowWithoutActivating, false);
    c->updateTitle();
    return c;
}
