// The application server of a release for a real run of the self-update: the version manifest and
// the image. Usage: zovida_update_server IMAGE VERSION REQUEST_LOG [GAP_MS]; prints its port, serves
// until killed, and writes the path of every request it gets to REQUEST_LOG. The image comes in eight
// pieces GAP_MS apart (100 when not given).
#include "support/fake_service_server.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    if (a.size() != 4 && a.size() != 5) return 2;
    const int gapMs = a.size() == 5 ? a[4].toInt() : 100;
    QFile image(a[1]);
    if (!image.open(QIODevice::ReadOnly)) return 2;
    const QByteArray bytes = image.readAll();
    const QString version = a[2];
    const QString logPath = a[3];
    FakeServiceServer server;
    const QByteArray imagePath = "/app/d/ZovidaRodode-" + version.toUtf8() + "-x86_64.AppImage";
    const QJsonObject manifest{
        {"version", version},
        {"url", server.base() + QString::fromUtf8(imagePath)},
        {"notes", QStringLiteral("릴리스 노트")},
        {"sha256", QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex())},
    };
    server.handle(QStringLiteral("app"), [=](const ReceivedRequest& r) {
        QFile log(logPath);
        if (log.open(QIODevice::Append)) log.write(r.path + '\n');
        if (r.path == "/app/api/sticker/version") return FakeReply::json(200, manifest);
        if (r.path == imagePath) return FakeReply::binary(200, bytes).trickled(8, gapMs);
        return FakeReply::json(404, QByteArray(R"({"error":"no route"})"));
    });
    std::printf("%d\n", server.port());
    std::fflush(stdout);
    return QCoreApplication::exec();
}
