// The text forms as the application opens them: the log-in sticker and the feed stickers.
#include "account/lumora_session.h"
#include "app/app_delegate.h"
#include "forms/feed_sticker.h"
#include "forms/form_services.h"
#include "forms/login_sticker.h"
#include "net/lumora_feed_api.h"
#include "notes/note_views.h"
#include "notes/sticky_controller.h"
#include "platform/system_log.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <QUuid>

namespace {
// Falls back to the first listed screen when there is no main one; empty when none is listed, so
// callers need a fixed frame.
std::optional<ScreenRect> mainVisibleFrame() {
    std::optional<ScreenInfo> screen = screenProvider().mainScreen();
    if (!screen) {
        const QList<ScreenInfo> all = screenProvider().screens();
        if (!all.isEmpty()) screen = all.first();
    }
    return screen ? std::optional(screen->visibleFrame) : std::nullopt;
}
} // namespace

// Reuses a log-in sticker that is still in notes when it can, and otherwise builds a new one.
void AppDelegate::presentLoginWindow() {
    const double now = formServices().clock->now();
    if (loginNote && notes.contains(loginNote.data())) {
        // An expired memo session: the panel gives way to a fresh log-in form.
        const bool panel = !loginNote->textView->text().contains(QStringLiteral("비밀번호:"));
        // Closing the stale panel falls through to the creation below, as does a false result from
        // bringFormForward.
        if (memoTokenStale(LumoraSession::shared(), now) && panel)
            closeLoginNote(loginNote);
        else if (bringFormForward(loginNote))
            return;
    }
    const std::optional<ScreenRect> vf = mainVisibleFrame();
    // Half of 240 by 220 is taken off the centre: a middle at (960, 540) gives the origin (840,
    // 430).
    const ScreenRect frame =
        vf ? ScreenRect{vf->midX() - 120, vf->midY() - 110, 240, 220} : ScreenRect{0, 0, 240, 220};
    StickyController* note = makeLoginSticker(this, frame, now);
    showFormNote(note, loginNote);
    note->textView->setFocus();
    // Runs on the next event loop turn; with the note as context, a note deleted before then drops
    // the call.
    QTimer::singleShot(0, note, [note] { note->layoutLoginPasswordOverlay(); });
}

void AppDelegate::presentFeedStickers(const QString& owner) {
    QPointer<AppDelegate> self(this);
    LumoraFeedAPI::feed(formServices().feed, owner, [self](const LumoraFeedAPI::FeedResult& r) {
        // Queued to the application object's thread, because widgets may be touched only there.
        // The delegate can go away while the request or this call waits, hence the weak pointer.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, r] {
                if (!self) return;
                if (!r.ok()) {
                    systemLog(QStringLiteral("피드 조회 실패(조용히 스킵, 스티커 안 뜸): ") + r.error().text);
                    return;
                }
                const std::optional<ScreenRect> vf = mainVisibleFrame();
                const auto newId = [] {
                    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
                };
                for (const FeedStickerSpec& spec : feedStickersFrom(r.value(), newId)) {
                    // With no screen every sticker gets the same frame, whatever its slot.
                    const ScreenRect frame =
                        vf ? feedStickerFrame(*vf, spec.slot) : ScreenRect{0, 0, 240, 220};
                    StickyController* c = makeFeedSticker(self, spec, frame, formServices().clock->now());
                    self->notes.append(c);
                    // In front, without taking the focus from the user.
                    c->window->setAttribute(Qt::WA_ShowWithoutActivating);
                    c->window->show();
                    c->window->raise();
                    // Cleared once shown, so that a later show of this sticker can activate it as
                    // usual.
                    c->window->setAttribute(Qt::WA_ShowWithoutActivating, false);
                }
            },
            Qt::QueuedConnection);
    });
}

