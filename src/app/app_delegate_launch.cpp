// Start-up and quit.
#include "account/lumora_session.h"
#include "app/app_delegate.h"
#include "core/error_log.h"
#include "net/http_exchange.h"
#include "net/tls_check.h"
#include "notes/screens.h"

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
    connect(&screenProvider(), &ScreenProvider::screensChanged, this, &AppDelegate::screensChanged,
            Qt::UniqueConnection);
    startCloudSync();
}

void AppDelegate::applicationWillTerminate() {
    saveNow();
    if (inboxTimer) inboxTimer->stop();
    if (noteSyncTimer) noteSyncTimer->stop();
}
