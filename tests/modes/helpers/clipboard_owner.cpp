// Another program that owns the clipboard: it puts the UTF-8 text of the file named first on the
// clipboard, says "ready" and keeps answering pastes until it is ended.
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QStringDecoder>
#include <cstdio>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QFile file(app.arguments().value(1));
    if (!file.open(QIODevice::ReadOnly)) return 2;
    // A decoder that keeps a leading U+FEFF: fromUtf8 would drop it.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    const QString text = utf8(file.readAll());
    QGuiApplication::clipboard()->setText(text);
    QGuiApplication::processEvents();
    if (QGuiApplication::clipboard()->text() != text) return 3;
    std::printf("ready\n");
    std::fflush(stdout);
    return QGuiApplication::exec();
}
