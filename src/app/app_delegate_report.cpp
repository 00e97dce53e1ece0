// The problem report and add-on upload stickers, the crash-report offer and the paper log-in window.
#include "account/login_window.h"
#include "account/lumora_session.h"
#include "app/app_delegate.h"
#include "core/clock.h"
#include "core/error_log.h"
#include "forms/form_services.h"
#include "forms/report_sticker.h"
#include "forms/upload_sticker.h"
#include "notes/note_views.h"
#include "notes/screens.h"
#include "notes/sticky_controller.h"

namespace {

// Prefers the main display and otherwise takes the first one listed. With no display the result is
// empty, and the sticker makers are handed that instead of a frame.
std::optional<ScreenRect> visibleFrameForForms() {
    std::optional<ScreenInfo> screen = screenProvider().mainScreen();
    if (!screen) {
        const QList<ScreenInfo> all = screenProvider().screens();
        if (!all.isEmpty()) screen = all.first();
    }
    if (!screen) return std::nullopt;
    return screen->visibleFrame;
}

} // namespace

// Keeps one report sticker at a time: if one is open it comes forward and the new prefill is not
// used.
void AppDelegate::presentReportSticker(const QString& prefill) {
    if (bringFormForward(reportNote)) return;
    StickyController* note = makeReportSticker(this, visibleFrameForForms(), prefill);
    showFormNote(note, reportNote);
    note->textView->setFocus();
}

void AppDelegate::presentUploadSticker() {
    if (bringFormForward(uploadNote)) return;
    StickyController* note =
        makeUploadSticker(this, visibleFrameForForms(), LumoraSession::shared().lumoraId);
    showFormNote(note, uploadNote);
    note->textView->setFocus();
}

void AppDelegate::offerCrashReport() {
    const std::optional<QString> marker = ErrorLog::peekCrashMark();
    if (!marker) return;
    const QString prefill = crashReportPrefill(*marker);
    // The text is prepared now and copied into the lambda, because the sticker opens later, when
    // the local values are gone.
    clock->after(QStringLiteral("crashReport"), 3, this, [this, prefill] { presentReportSticker(prefill); });
}

void AppDelegate::presentLoginWindowController() {
    // Created at first use and then reused. The parent ties its lifetime to the delegate, and its
    // window gets the menu keys once it receives focus, through the watcher in buildMenu.
    if (!loginWC) {
        loginWC = new LoginWindowController(this);
        loginWC->setParent(this);
    }
    loginWC->show();
}
