// One run of the application's session code against the keychain service named by LUMORA_KC_SERVICE,
// for the real Secret Service test. Modes:
//   save    stores a messenger and a memo session (its memo token the second argument, if given)
//           beside a key of another feature, and binds the sync ledger to the memo owner
//   launch  runs the application's launch and prints the session it loaded as one JSON object, and on
//           stderr whether the keychain's library was loaded by then
//   drawn   the same, once the launch's windows are drawn and its last steps have run
//   remote  the same as drawn, for a launch from the remote sticker's link
//   logout  the menu's log-out
//   late-login sticker|window [logout]
//           a launch that skipped the keychain (the mark that it holds nothing is set); once its read
//           after the first paint is out, a log-in as "lee" (password "pw-lee") through the log-in
//           sticker or the log-in window, then the menu's log-out if asked. Prints a line "logged-in"
//           with whether the keychain's read was still out; then, once the keychain has answered and
//           its writes are done, the session as "launch" prints it
//   slow-keyring [logout]
//           a launch whose keyring answers only after the launch's read gave up: prints a line
//           "launched" with the session the launch loaded, makes a note, opens the log-in sticker
//           (unless the launch did), then logs out if asked; runs until its standard input closes, and
//           prints the session as "launch" does once its writes are done, then the account the log-in
//           sticker shows as "sticker: ID" (empty for none)
// Keychain writes asked for on the main thread do not wait; here they run on a thread of their own,
// which waits for each, so the process ends only once the keychain holds them.
#include "account/login_window.h"
#include "account/lumora_session.h"
#include "account/sync_ledger.h"
#include "app/app_delegate.h"
#include "core/keychain.h"
#include "forms/login_sticker.h"
#include "notes/note_views.h"
#include "notes/paper_widgets.h"
#include "notes/sticky_controller.h"
#include "platform/secret_store.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QTextCursor>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <future>
#include <thread>

namespace {
template <typename F> void waitingForWrites(F work) {
    std::async(std::launch::async, work).get();
}

void put(QJsonObject& o, const char* key, const std::optional<QString>& v) {
    if (v) o.insert(QLatin1String(key), *v);
}

QByteArray sessionJson(const LumoraSession& session) {
    QJsonObject loaded;
    put(loaded, "lumoraId", session.lumoraId);
    put(loaded, "token", session.token);
    put(loaded, "name", session.name);
    put(loaded, "role", session.role);
    put(loaded, "memoOwner", session.memoOwner);
    put(loaded, "memoToken", session.memoToken);
    return QJsonDocument(loaded).toJson(QJsonDocument::Compact);
}

// Turns the event loop until `done` holds; false after `limitMs`.
bool turnUntil(const std::function<bool()>& done, int limitMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > limitMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    return true;
}

KeychainBundle::LoadState bundleState() {
    QMutexLocker guard(&KCBundle::lock());
    return KCBundle::loadState();
}

int lateLogin(AppDelegate& delegate, const QString& path, bool logOut) {
    LumoraSession& session = LumoraSession::shared();
    delegate.applicationDidFinishLaunching();
    // The read starts once the launch's windows are drawn, 2 s at most.
    turnUntil([] { return false; }, 2500);
    if (path == "sticker") {
        delegate.presentLoginWindow();
        StickyController* note = delegate.loginNote;
        if (!note) return 3;
        const QString text = note->textView->text();
        QTextCursor at(note->textView->document());
        at.setPosition(int(text.indexOf('\n', text.indexOf(QStringLiteral("아이디:")))));
        note->textView->setTextCursor(at);
        note->textView->insertPlainText(QStringLiteral("lee"));
        note->login.pwOverlay->setText(QStringLiteral("pw-lee"));
        loginModeSubmit(note);
    } else {
        delegate.presentLoginWindowController();
        delegate.loginWC->idField->setText(QStringLiteral("lee"));
        delegate.loginWC->pwField->setText(QStringLiteral("pw-lee"));
        delegate.loginWC->doLogin();
    }
    if (!turnUntil([&] { return session.memoOwner == "lee" && session.token.has_value(); }, 20000)) return 4;
    if (logOut) delegate.logoutAction();
    std::printf("logged-in, the keychain's read %s\n",
                bundleState() == KeychainBundle::LoadState::notLoaded ? "still out" : "given up or done");
    std::fflush(stdout);
    // Until the keychain has answered (the test lets it) and what it was given is stored.
    if (!turnUntil([] { return bundleState() == KeychainBundle::LoadState::loaded; }, 60000)) return 5;
    turnUntil([] { return false; }, 500);
    KCWriter::settle(std::chrono::seconds(10));
    std::printf("%s\n", sessionJson(session).constData());
    return 0;
}

int slowKeyring(QApplication& app, AppDelegate& delegate, bool logOut) {
    LumoraSession& session = LumoraSession::shared();
    delegate.applicationDidFinishLaunching();
    std::printf("launched %s\n", sessionJson(session).constData());
    std::fflush(stdout);
    delegate.newNote(QStringLiteral("열쇠고리를 기다리며 쓴 메모"));
    if (!delegate.loginNote) delegate.presentLoginWindow();
    if (logOut) delegate.logoutAction();
    std::thread([] {
        while (std::fgetc(stdin) != EOF) {
        }
        QMetaObject::invokeMethod(qApp, &QApplication::quit, Qt::QueuedConnection);
    }).detach();
    app.exec();
    KCWriter::settle(std::chrono::seconds(10));
    std::printf("%s\n", sessionJson(session).constData());
    const QString shown = delegate.loginNote ? delegate.loginNote->textView->text() : QString();
    const QString marker = QStringLiteral("\n로그인됨: ");
    const qsizetype at = shown.indexOf(marker);
    std::printf("sticker: %s\n", at < 0 ? "" : qPrintable(shown.mid(at + marker.size()).section('\n', 0, 0)));
    return 0;
}
} // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    LumoraSession& session = LumoraSession::shared();

    if (mode == "save") {
        waitingForWrites([&] {
            KCBundle::set("remoteK1", "foreign");
            session.save("kim", "t1", QStringLiteral("김루모라"), "user");
            session.saveMemo("kim", argc > 2 ? QString::fromLocal8Bit(argv[2]) : "kim.4102444800.sig");
        });
        SyncLedger::bind("kim");
        return 0;
    }
    if (mode == "launch" || mode == "drawn" || mode == "remote") {
        AppDelegate delegate;
        delegate.askWelcome = [] { return 1; }; // nobody is there to answer the first-run welcome
        delegate.applicationDidFinishLaunching();
        if (mode == "remote") delegate.openedWith(QStringLiteral("zovidarodode://feature?kind=remote"));
        if (mode != "launch") { // the last steps wait 2 s at most for the first paint
            QTimer::singleShot(3000, &app, &QApplication::quit);
            app.exec();
        }
        std::printf("%s\n", sessionJson(session).constData());
        std::fprintf(stderr, "keychain library %s\n", systemSecretLibraryLoaded() ? "loaded" : "not loaded");
        return 0;
    }
    if (mode == "logout") {
        AppDelegate delegate;
        waitingForWrites([&] { delegate.logoutAction(); });
        return 0;
    }
    if (mode == "late-login" && argc > 2) {
        AppDelegate delegate;
        delegate.askWelcome = [] { return 1; };
        return lateLogin(delegate, QString::fromLocal8Bit(argv[2]),
                         argc > 3 && QByteArray(argv[3]) == "logout");
    }
    if (mode == "slow-keyring") {
        AppDelegate delegate;
        delegate.askWelcome = [] { return 1; };
        return slowKeyring(app, delegate, argc > 2 && QByteArray(argv[2]) == "logout");
    }
    std::fprintf(stderr,
                 "usage: %s save [memoToken]|launch|drawn|remote|logout|late-login sticker|window "
                 "[logout]|slow-keyring [logout]\n",
                 argv[0]);
    return 2;
}
