/*
 * Asks the session bus for a file manager first and falls back to opening the containing folder,
 * without waiting for either to show anything.
 */
#include "platform/file_reveal.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QUrl>

void revealInFileManager(const QString& path) {
    const QString service = QStringLiteral("org.freedesktop.FileManager1");
    QDBusConnection bus = QDBusConnection::sessionBus();
    // A file manager that is not running yet may still be started by the bus for the call.
    const bool answers = bus.isConnected() && bus.interface() &&
                         (bus.interface()->isServiceRegistered(service).value() ||
                          bus.interface()->activatableServiceNames().value().contains(service));
    if (answers) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            service, QStringLiteral("/org/freedesktop/FileManager1"), service, QStringLiteral("ShowItems"));
        call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
        // Sending only queues the call and awaits no reply, so xdg-open runs when the message
        // cannot be sent, not when the file manager answers with an error.
        if (bus.send(call)) return;
    }
    // For /home/a/n.txt this opens /home/a.
    QProcess::startDetached(QStringLiteral("xdg-open"), {QFileInfo(path).absolutePath()});
}
