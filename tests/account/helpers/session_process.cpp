// One run of the application's session code against the keychain service named by LUMORA_KC_SERVICE,
// for the real Secret Service test. Modes:
//   save    stores a messenger and a memo session (its memo token the second argument, if given)
//           beside a key of another feature, and binds the sync ledger to the memo owner
//   launch  runs the application's launch and prints the session it loaded as one JSON object, and on
//           stderr whether the keychain's library was loaded by then
//   drawn   the same, once the launch's windows are drawn and its last steps have run
//   remote  the same as drawn, for a launch from the remote sticker's link
//   logout  the menu's log-out
// Keychain writes asked for on the main thread do not wait; here they run on a thread of their own,
// which waits for each, so the process ends only once the keychain holds them.
#include "account/lumora_session.h"
#include "account/sync_ledger.h"
#include "app/app_delegate.h"
#include "core/keychain.h"
#include "platform/secret_store.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <cstdio>
#include <future>

namespace {
template <typename F> void waitingForWrites(F work) {
    std::async(std::launch::async, work).get();
}

void put(QJsonObject& o, const char* key, const std::optional<QString>& v) {
    if (v) o.insert(QLatin1String(key), *v);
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
        QJsonObject loaded;
        put(loaded, "lumoraId", session.lumoraId);
        put(loaded, "token", session.token);
        put(loaded, "name", session.name);
        put(loaded, "role", session.role);
        put(loaded, "memoOwner", session.memoOwner);
        put(loaded, "memoToken", session.memoToken);
        std::printf("%s\n", QJsonDocument(loaded).toJson(QJsonDocument::Compact).constData());
        std::fprintf(stderr, "keychain library %s\n", systemSecretLibraryLoaded() ? "loaded" : "not loaded");
        return 0;
    }
    if (mode == "logout") {
        AppDelegate delegate;
        waitingForWrites([&] { delegate.logoutAction(); });
        return 0;
    }
    std::fprintf(stderr, "usage: %s save [memoToken]|launch|drawn|remote|logout\n", argv[0]);
    return 2;
}
