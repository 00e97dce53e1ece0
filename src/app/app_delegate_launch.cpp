// Start-up and quit.
#include "app/app_delegate.h"
#include "app/error_log.h"
#include "net/tls_check.h"
#include "notes/screens.h"

#include <QApplication>
#include <QTimer>

void AppDelegate::applicationDidFinishLaunching() {
    ErrorLog::installCrashHandlers();
    checkTlsBackend();
    load();
    connect(&screenProvider(), &ScreenProvider::screensChanged, this, &AppDelegate::screensChanged,
            Qt::UniqueConnection);
}

void AppDelegate::applicationWillTerminate() {
    saveNow();
    if (inboxTimer)
        inboxTimer->stop();
    if (noteSyncTimer)
        noteSyncTimer->stop();
}
