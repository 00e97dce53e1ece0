#include "app/app_delegate.h"

#include "account/local_tombstones.h"
#include "account/lumora_session.h"
#include "app/notices.h"
#include "core/app_paths.h"
#include "core/memo_token.h"
#include "core/palette.h"
#include "forms/confirm_sticker.h"
#include "forms/form_clicks.h"
#include "notes/note_views.h"
#include "notes/sticky_controller.h"
#include "notes/window_geometry.h"

#include <QApplication>
#include <QPointer>
#include <QUuid>

AppDelegate::AppDelegate() : storeURL(AppPaths::notesPath()), profileStoreURL(AppPaths::profilePath()) {}

AppDelegate::~AppDelegate() {
    qDeleteAll(notes);
    notes.clear();
}

QString AppDelegate::currentAppVersion() {
    const QString v = QCoreApplication::applicationVersion();
    return v.isEmpty() ? QStringLiteral("0") : v;
}

StickyController* AppDelegate::note(const QString& id) const {
    for (StickyController* c : notes)
        if (c->id == id) return c;
    return nullptr;
}

void AppDelegate::removeFromList(StickyController* c) {
    notes.removeAll(c);
}

void AppDelegate::newNote(const QString& text) {
    const auto main = screenProvider().mainScreen();
    ScreenRect frame{0, 0, 240, 220};
    if (main) {
        const ScreenRect& vf = main->visibleFrame;
        const double k = double(notes.size() % 8);
        frame = {vf.midX() - 120 + 24 * k, vf.midY() - 110 - 24 * k, 240, 220};
    }
    NoteInit init;
    init.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    init.color = PALETTE[0].color;
    init.frame = frame;
    init.text = text;
    init.fontSize = 12;
    init.app = this;
    auto* c = new StickyController(init);
    notes.append(c);
    if (text.isEmpty() && dailyGreetingText && !dailyGreetingText->isEmpty()) {
        c->dailyPlaceholderText = *dailyGreetingText;
        c->updateDailyPlaceholderVisibility();
    }
    c->window->show();
    c->window->raise();
    c->window->activateWindow();
    c->textView->setFocus();
    scheduleSave();
}

void AppDelegate::removeNote(StickyController* c) {
    if (!c) return;
    if (c->isFeatureNote()) {
        closeFeatureNote(c);
        return;
    }
    if (c->textView->text().isEmpty()) {
        reallyRemoveNote(c);
        return;
    }
    QPointer<AppDelegate> self(this);
    QPointer<StickyController> target(c);
    presentConfirmSticker(c, QStringLiteral("삭제 확인"),
                          QStringLiteral("이 메모를 삭제할까요?\n삭제하면 내용이 사라집니다."),
                          QStringLiteral("<삭제>"), [self, target] {
                              if (self && target && self->notes.contains(target))
                                  self->reallyRemoveNote(target);
                          });
}

void AppDelegate::reallyRemoveNote(StickyController* c) {
    c->window->hide();
    notes.removeAll(c);
    for (StickyController* other : notes) {
        if (other->links.remove(c->id)) other->updateTitle();
    }
    saveNow();
    recordCloudDelete(c->id);
    c->deleteLater();
}

void AppDelegate::recordCloudDelete(const QString& id) {
    cloudSync().recordDelete(id);
}

void AppDelegate::closeFeatureNote(StickyController* c) {
    if (!c) return;
    c->window->hide();
    notes.removeAll(c);
    c->deleteLater();
}

void AppDelegate::closeFormNote(StickyController* c, QPointer<StickyController>& slot) {
    if (!c) return;
    c->window->hide();
    const bool listed = notes.removeAll(c) > 0;
    if (slot == c) slot = nullptr;
    // A second close of the same note (a delayed close after "<닫기>") finds it gone already.
    if (listed) c->deleteLater();
}

bool AppDelegate::bringFormForward(const QPointer<StickyController>& slot) {
    if (!slot || !notes.contains(slot.data())) return false;
    slot->window->show();
    slot->window->raise();
    slot->window->activateWindow();
    return true;
}

void AppDelegate::showFormNote(StickyController* c, QPointer<StickyController>& slot) {
    notes.append(c);
    slot = c;
    c->window->show();
    c->window->raise();
    c->window->activateWindow();
}

void AppDelegate::notifyUser(const QString& message, StickyController* note) {
    notify(message, note, false);
}

std::optional<MemoCredentials> AppDelegate::usableMemoCredentials() const {
    const LumoraSession& s = LumoraSession::shared();
    if (!s.hasUsableMemoToken(nowSeconds())) return std::nullopt;
    return MemoCredentials{*s.memoToken, s.memoOwner};
}

bool AppDelegate::noteBodyClicked(StickyController* note, QPointF point) {
    return routeFormClick(note, point);
}

void AppDelegate::presentConfirmSticker(StickyController* near, const QString& title, const QString& message,
                                        const QString& confirmLabel, std::function<void()> onConfirm) {
    if (near) {
        if (StickyController* open = findConfirmSticker(notes, near->id)) {
            open->window->raise();
            open->window->activateWindow();
            return;
        }
    }
    std::optional<ScreenInfo> screen = screenProvider().mainScreen();
    if (!screen && !near) {
        const QList<ScreenInfo> all = screenProvider().screens();
        if (!all.isEmpty()) screen = all.first();
    }
    const std::optional<ScreenRect> visible = screen ? std::optional(screen->visibleFrame) : std::nullopt;
    const ScreenRect frame = confirmStickerFrame(near ? std::optional(near->frame()) : std::nullopt, visible);
    StickyController* sticker =
        makeConfirmSticker(this, frame, title, message, confirmLabel, std::move(onConfirm),
                           near ? std::optional(near->id) : std::nullopt);
    notes.append(sticker);
    sticker->window->show();
    sticker->window->raise();
    sticker->window->activateWindow();
}

StickyController* AppDelegate::keyNote() const {
    for (StickyController* c : notes)
        if (c->window->isActiveWindow()) return c;
    return nullptr;
}

void AppDelegate::closeFrontNote() {
    if (StickyController* c = keyNote()) removeNote(c);
}

void AppDelegate::paletteShortcut(int index) {
    StickyController* c = keyNote();
    if (!c || !isValidPaletteIndex(index, qsizetype(PALETTE.size()))) return;
    c->applyColor(PALETTE[index].color);
    scheduleSave();
    scheduleCloudSave();
}
