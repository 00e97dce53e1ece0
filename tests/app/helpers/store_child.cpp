// A child process for the save-failure tests: the application's own load and save, under whatever
// limits the parent starts it with (a file-size limit, another user's rights). It prints each notice
// the user would see as one line "ALERT <text>" and exits 0 when the save worked, 1 when not.
// Usage: zovida_store_child [--as-nobody] [--wait] <characters of a new note, 0 for none>
// With --wait a failed save is followed for 20 s: exit 0 as soon as a later write landed.
#include "app/app_delegate.h"
#include "core/user_notice.h"

#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <grp.h>
#include <unistd.h>

int main(int argc, char** argv) {
    int arg = 1;
    // Run as root, rights on files mean nothing; the parent asks for an ordinary user instead.
    if (arg < argc && !std::strcmp(argv[arg], "--as-nobody")) {
        ++arg;
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
            return 3;
    }
    bool wait = false;
    if (arg < argc && !std::strcmp(argv[arg], "--wait")) {
        ++arg;
        wait = true;
    }
    const int newNoteLength = arg < argc ? std::atoi(argv[arg]) : 0;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    UserNotice::setAlertSink([](const QString& message) {
        std::printf("ALERT %s\n", message.toUtf8().replace('\n', ' ').constData());
        std::fflush(stdout);
    });
    AppDelegate delegate;
    delegate.load();
    if (newNoteLength > 0) delegate.newNote(QString(newNoteLength, QChar(u'가')));
    delegate.saveNow();
    if (wait && !delegate.lastSaveSucceeded()) {
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (delegate.lastSaveSucceeded()) app.quit();
        });
        poll.start(100);
        QTimer::singleShot(20000, &app, &QApplication::quit);
        app.exec();
    }
    return delegate.lastSaveSucceeded() ? 0 : 1;
}
