// Helpers of the two-computer run: `cloud` runs the fake memo cloud and prints its port and a memo
// token for "u1" (then serves until killed); `seed TOKEN` stores a logged-in session with that
// token in the keychain service named by LUMORA_KC_SERVICE; `logout` ends that session as the menu's
// log-out does.
#include "account/lumora_session.h"
#include "support/fake_memo_cloud.h"
#include "support/fake_service_server.h"

#include <QApplication>
#include <cstdio>
#include <future>

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (mode == "cloud") {
        FakeServiceServer server;
        FakeMemoCloud cloud(server);
        const QString token = cloud.issueToken("u1", nowSeconds() + 86400);
        std::printf("%d %s\n", int(server.port()), qPrintable(token));
        std::fflush(stdout);
        return app.exec();
    }
    if (mode == "seed" && argc > 2) {
        const QString token = QString::fromLocal8Bit(argv[2]);
        // Keychain writes asked for on the main thread do not wait; this one thread waits for each.
        std::async(std::launch::async, [&] {
            LumoraSession::shared().save("u1", "t1", QStringLiteral("루모라"), "user");
            LumoraSession::shared().saveMemo("u1", token);
        }).get();
        return 0;
    }
    if (mode == "logout") {
        std::async(std::launch::async, [] {
            LumoraSession::shared().loadFromKeychain();
            LumoraSession::shared().clear();
        }).get();
        return 0;
    }
    std::fprintf(stderr, "usage: sync_peer cloud | seed TOKEN | logout\n");
    return 2;
}
