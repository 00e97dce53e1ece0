// Start-up and quit.
#include "app/app_delegate.h"
#include "notes/screens.h"

#include <QApplication>
#include <QTimer>

void AppDelegate::applicationDidFinishLaunching() {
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
