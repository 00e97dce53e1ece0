// The feature stickers as the application opens them: from the menu, a URL and the log-in sticker.
#include "app/app_delegate.h"
#include "features/feature_engine.h"
#include "features/feature_services.h"
#include "features/feature_sticker.h"
#include "forms/login_sticker.h"
#include "notes/feature_state.h"
#include "notes/note_views.h"
#include "notes/sticky_controller.h"
#include "social/inbox_window.h"
#include "social/send_message_window.h"
#include "social/send_money_window.h"

void AppDelegate::presentFeature(StickerFeatureKind kind) {
    // A confirmation sticker is a question about a note; it is built by presentConfirmSticker.
    if (kind == StickerFeatureKind::confirm) return;
    if (StickyController* open = findFeatureSticker(notes, kind)) {
        open->window->show();
        open->window->raise();
        open->window->activateWindow();
        return;
    }
    std::optional<ScreenInfo> screen = screenProvider().mainScreen();
    if (!screen) {
        const QList<ScreenInfo> all = screenProvider().screens();
        if (!all.isEmpty()) screen = all.first();
    }
    const std::optional<ScreenRect> visible = screen ? std::optional(screen->visibleFrame) : std::nullopt;
    StickyController* note = makeFeatureSticker(this, kind, featureStickerFrame(visible, notes.size()));
    watchSession();
    notes.append(note);
    attachShortcuts(note->window);
    note->window->show();
    note->window->raise();
    note->window->activateWindow();
    featureOpened(note);
}

void AppDelegate::openRemoteLogPage() {
    if (StickyController* remote = findFeatureSticker(notes, StickerFeatureKind::remote))
        featurePush(remote, QStringLiteral("log"));
}

void AppDelegate::watchSession() {
    featureWatch.start(
        *clock, this, [this] { featureResetAllOnLogout(); }, [this] { featureShowAllOnLogIn(notes); });
}

void AppDelegate::settleSessionWatch() {
    if (sendMsgWC || sendMoneyWC || inboxWC) return;
    for (const StickyController* n : notes)
        if (n->feature) return;
    featureWatch.stop();
}

void AppDelegate::featureResetAllOnLogout() {
    ::featureResetAllOnLogout(notes);
    // The social windows hold what the old account read (friends, a recipient, received stickers).
    if (sendMoneyWC) sendMoneyWC->endSession();
    if (sendMsgWC) sendMsgWC->endSession();
    if (inboxWC) inboxWC->endSession();
    if (loginNote && notes.contains(loginNote.data())) loginStickerFollowSession(loginNote);
}
