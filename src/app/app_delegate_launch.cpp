// Start-up and quit.
#include "account/lumora_session.h"
#include "app/app_delegate.h"
#include "core/error_log.h"
#include "net/http_exchange.h"
#include "net/tls_check.h"
#include "notes/note_views.h"
#include "notes/screens.h"
#include "notes/sticky_controller.h"
#include "platform/system_log.h"

#include <QApplication>
#include <QTimer>

void AppDelegate::applicationDidFinishLaunching() {
    ErrorLog::installCrashHandlers();
    // Before the notes load: what they show and sync depends on who is logged in.
    LumoraSession::shared().loadFromKeychain();
    // Loading the TLS library costs more than showing a note: do it on the network thread, where
    // every HTTPS request loads it anyway, once the notes are up.
    QTimer::singleShot(2000, this, [] { NetThread::after(0, [] { checkTlsBackend(); }); });
    load();
    activateFrontNote();
    connect(&screenProvider(), &ScreenProvider::screensChanged, this, &AppDelegate::screensChanged,
            Qt::UniqueConnection);
    fetchDailyGreeting();
}

void AppDelegate::applicationWillTerminate() {
    saveNow();
    if (inboxTimer) inboxTimer->stop();
    if (noteSyncTimer) noteSyncTimer->stop();
}

// Started from a menu or a terminal, the user expects to type at once: the front note takes focus.
void AppDelegate::activateFrontNote() {
    if (notes.isEmpty()) return;
    StickyController* front = notes.last();
    front->window->raise();
    front->window->activateWindow();
    front->textView->setFocus(Qt::ActiveWindowFocusReason);
}

// Another launch handed over its request: a URL (its actions come later; for now it is logged), or
// nothing, which brings the notes forward, or opens a note when none is on screen (without a tray
// that is the only way back to the application).
void AppDelegate::openedWith(const QString& request) {
    if (!request.isEmpty()) {
        systemLog(QStringLiteral("주소를 받았습니다: ") + request);
        return;
    }
    QList<StickyController*> shown;
    for (StickyController* c : notes)
        if (c->window->isVisible()) shown.append(c);
    if (shown.isEmpty()) {
        newNote(QString());
        return;
    }
    for (StickyController* c : shown)
        c->window->raise();
    StickyController* front = shown.last();
    front->window->activateWindow();
    front->textView->setFocus(Qt::ActiveWindowFocusReason);
}
