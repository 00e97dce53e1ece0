// Helpers of the real-X11 wallet run: `messenger FILE [slow]` runs the fake messenger with the account
// "u1" (token "t1", 5000 LMR), prints its port, and writes every transfer it receives to FILE as one
// JSON line and the number of transfers that moved money to FILE.debits (then serves until killed;
// with "slow" the first transfer moves the money at once and answers 20 s later); `seed` stores that
// logged-in session in the keychain service named by LUMORA_KC_SERVICE; `clipboard` prints the text
// the X session's clipboard holds (run it with QT_QPA_PLATFORM=xcb).
#include "account/lumora_session.h"
#include "support/fake_messenger.h"
#include "support/fake_service_server.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QJsonDocument>
#include <QTimer>
#include <cstdio>
#include <future>

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (mode == "messenger" && argc > 2) {
        FakeServiceServer server;
        FakeMessenger messenger(server);
        messenger.addAccount("u1", "t1", {{"LMR", 5000}, {"Qira", 3}});
        if (argc > 3 && QByteArray(argv[3]) == "slow")
            messenger.scriptSends({{FakeMessenger::SendFault::none, {}, 20000}});
        const QString out = QString::fromLocal8Bit(argv[2]);
        qsizetype written = 0;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QFile debits(out + ".debits");
            if (debits.open(QIODevice::WriteOnly | QIODevice::Truncate))
                debits.write(QByteArray::number(messenger.debits()) + '\n');
            const QList<QJsonObject> bodies = messenger.sendBodies();
            if (bodies.size() == written) return;
            QFile f(out);
            if (!f.open(QIODevice::Append)) return;
            for (; written < bodies.size(); ++written)
                f.write(QJsonDocument(bodies[written]).toJson(QJsonDocument::Compact) + '\n');
        });
        poll.start(50);
        std::printf("%d\n", int(server.port()));
        std::fflush(stdout);
        return app.exec();
    }
    if (mode == "seed") {
        // Keychain writes asked for on the main thread do not wait; this one thread waits for each.
        std::async(std::launch::async, [] {
            LumoraSession::shared().save("u1", "t1", QStringLiteral("루모라"), "user");
        }).get();
        return 0;
    }
    if (mode == "clipboard") {
        std::printf("%s\n", QGuiApplication::clipboard()->text().toUtf8().constData());
        return 0;
    }
    std::fprintf(stderr, "usage: wallet_peer messenger FILE [slow] | seed | clipboard\n");
    return 2;
}
