// Helpers of the two-computer run: `cloud` runs the fake memo cloud and prints its port and a memo
// token for "u1" (then serves until killed; with ZR_CLOUD_POSTS_FILE it keeps the count of merge
// requests received in that file; with ZR_CLOUD_STRICT=1 it keeps only the memo item's own fields of
// each pushed item); `seed TOKEN` stores a logged-in session with that
// token in the keychain service named by LUMORA_KC_SERVICE; `logout` ends that session as the menu's
// log-out does.
#include "account/lumora_session.h"
#include "support/fake_memo_cloud.h"
#include "support/fake_service_server.h"

#include <QApplication>
#include <QSaveFile>
#include <QTimer>
#include <cstdio>
#include <future>

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (mode == "cloud") {
        FakeServiceServer server;
        FakeMemoCloud cloud(server);
        cloud.keepOnlyItemFields(qEnvironmentVariableIntValue("ZR_CLOUD_STRICT") == 1);
        const QString token = cloud.issueToken("u1", nowSeconds() + 86400);
        std::printf("%d %s\n", int(server.port()), qPrintable(token));
        std::fflush(stdout);
        // The merge requests received so far, for a script that asks whether the computers went quiet.
        QTimer posts;
        const QString postsFile = qEnvironmentVariable("ZR_CLOUD_POSTS_FILE");
        if (!postsFile.isEmpty()) {
            QObject::connect(&posts, &QTimer::timeout, [&] {
                QSaveFile f(postsFile);
                if (f.open(QIODevice::WriteOnly)) {
                    f.write(QByteArray::number(cloud.mergePosts()) + '\n');
                    f.commit();
                }
            });
            posts.start(250);
        }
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
