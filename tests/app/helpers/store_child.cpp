// A child process for the save-failure tests: the application's own load and save, under whatever
// limits the parent starts it with (a file-size limit, another user's rights). It prints each notice
// the user would see as one line "ALERT <text>" and exits 0 when the save worked, 1 when not.
// Usage: zovida_store_child [--as-nobody] <characters of a new note, 0 for none>
#include "app/app_delegate.h"
#include "core/user_notice.h"

#include <QApplication>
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
    return delegate.lastSaveSucceeded() ? 0 : 1;
}
