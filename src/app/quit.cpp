#include "app/quit.h"

#include "core/keychain_writer.h"
#include "notes/note_views.h"
#include "platform/group_process.h"

#include <QApplication>
#include <QClipboard>
#include <QPointer>
#include <cstdio>
#include <unistd.h>

// Qt's own quit() asks every top-level window to close and, after each close, starts its look over
// all widgets again: with a thousand notes that alone took seconds. The note windows are not asked:
// the quit save reads them as they stand, and their windows end with the process.
bool requestQuit() {
    QList<QPointer<QWidget>> others;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && !qobject_cast<StickyWindow*>(w)) others.append(w);
    for (const QPointer<QWidget>& w : others)
        if (w && w->isVisible() && !w->close()) return false;
    QCoreApplication::exit(0);
    return true;
}

void endProcess(int code) {
    // A log-in or log-out just before the quit is still being written to the keychain on a thread of
    // its own; the end would cut it off. A hung keychain holds the quit only this long.
    KCWriter::settle(std::chrono::seconds(3));
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) && QGuiApplication::clipboard()->ownsClipboard())
        return;
    GroupProcess::killAllRunning();
    std::fflush(nullptr);
    ::_exit(code);
}
