#include "app/single_instance.h"

#include "core/app_paths.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QRandomGenerator>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kSunPathBytes = 107; // sockaddr_un::sun_path less its final NUL
constexpr qint64 kMaxRequestBytes = 64 * 1024;
const QByteArray kGreeting = "zovidarodode/1 ";
const QByteArray kAck = "ok\n";

// A folder of ours that no one else may enter (the runtime folder) keeps a socket in it ours.
bool privateFolder(const QString& dir) {
    struct stat st {};
    return ::lstat(QFile::encodeName(dir).constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

} // namespace

struct SingleInstance::Impl {
    explicit Impl(const QString& path) : socketPath(path), lock(path + QStringLiteral(".lock")) {
        // Stale means "its process is gone", never "old": the primary may run for weeks.
        lock.setStaleLockTime(0);
    }
    QString socketPath;
    QLockFile lock;
    QLocalServer server;
    bool serving = false;
    QString error;
};

SingleInstance::SingleInstance(const QString& socketPath) : d(std::make_unique<Impl>(socketPath)) {}

SingleInstance::~SingleInstance() {
    d->server.close();
}

void SingleInstance::release() {
    d->server.close();
    d->serving = false;
    disconnect(&d->server, &QLocalServer::newConnection, this, &SingleInstance::acceptPending);
    d->lock.unlock();
}

std::optional<qint64> SingleInstance::holderElsewhere() const {
    // Read, never taken: taking the lock even for a moment could turn the other process away.
    QLockFile probe(d->socketPath + QStringLiteral(".lock"));
    qint64 pid = 0;
    QString host, app;
    if (!probe.getLockInfo(&pid, &host, &app) || pid <= 0 || pid == QCoreApplication::applicationPid())
        return std::nullopt;
    if (::kill(pid_t(pid), 0) != 0 && errno != EPERM) return std::nullopt;
    if (!QFileInfo::exists(d->socketPath)) return std::nullopt;
    return pid;
}

QString SingleInstance::errorString() const {
    return d->error;
}

QString SingleInstance::socketPathFor(const QString& runtimeDir, const QString& user,
                                      const QString& dataDir) {
    const QByteArray key = QCryptographicHash::hash((user + u'\n' + QDir::cleanPath(dataDir)).toUtf8(),
                                                    QCryptographicHash::Sha256)
                               .toHex();
    const auto fit = [&key](const QString& dir) -> QString {
        const QString base = QDir::cleanPath(dir) + QStringLiteral("/zovidarodode-");
        const qsizetype room = kSunPathBytes - QFile::encodeName(base).size();
        if (room < 16) return QString();
        return base + QString::fromLatin1(key.left(qMin<qsizetype>(room, 32)));
    };
    if (!runtimeDir.isEmpty() && QFileInfo(runtimeDir).isDir()) {
        const QString path = fit(runtimeDir);
        if (!path.isEmpty()) return path;
    }
    QString path = fit(QDir::tempPath());
    return path.isEmpty() ? fit(QStringLiteral("/tmp")) : path;
}

QString SingleInstance::defaultSocketPath() {
    const uid_t uid = getuid();
    const passwd* pw = getpwuid(uid);
    const QString user = QString::number(uid) + u':' + QString::fromLocal8Bit(pw ? pw->pw_name : "");
    return socketPathFor(qEnvironmentVariable("XDG_RUNTIME_DIR"), user, AppPaths::appDataDir());
}

SingleInstance::Role SingleInstance::start(const QString& request, int timeoutMs) {
    QByteArray line = request.toUtf8();
    line.replace('\n', ' ').replace('\r', ' ');
    const QByteArray message = kGreeting + line.left(kMaxRequestBytes - 64) + '\n';
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        if (d->lock.tryLock(0)) {
            // Only the lock holder may clear a socket left behind by a crashed instance.
            QLocalServer::removeServer(d->socketPath);
            // Elsewhere (a shared /tmp) Qt limits the socket to the user, by way of a private
            // folder it makes, renames out of and removes at every launch.
            d->server.setSocketOptions(privateFolder(QFileInfo(d->socketPath).path())
                                           ? QLocalServer::NoOptions
                                           : QLocalServer::UserAccessOption);
            d->server.setMaxPendingConnections(256);
            if (d->server.listen(d->socketPath)) return Role::primary;
            d->error = d->server.errorString();
            d->lock.unlock();
            return Role::failed;
        }
        if (d->lock.error() == QLockFile::PermissionError) {
            d->error =
                QStringLiteral("%1을(를) 만들 수 없습니다").arg(d->socketPath + QStringLiteral(".lock"));
            return Role::failed;
        }
        // The lock holder may still be setting up its socket, or be gone: try again until the
        // deadline, a little apart so that many launches at once do not move in step.
        if (handOver(message, deadline.remainingTime())) return Role::handedOver;
        if (deadline.hasExpired()) {
            d->error = QStringLiteral("실행 중인 프로그램이 응답하지 않습니다");
            return Role::failed;
        }
        QThread::msleep(20 + QRandomGenerator::global()->bounded(60));
    }
}

bool SingleInstance::handOver(const QByteArray& message, qint64 remainingMs) {
    QLocalSocket socket;
    socket.connectToServer(d->socketPath);
    if (!socket.waitForConnected(int(std::clamp<qint64>(remainingMs, 1, 1000)))) return false;
    socket.write(message);
    // The running instance answers only once it has taken the request; a launch that exited before
    // that could lose its URL.
    QDeadlineTimer deadline(qMax<qint64>(remainingMs, 1));
    while (!socket.canReadLine()) {
        if (socket.state() != QLocalSocket::ConnectedState && socket.bytesAvailable() == 0) return false;
        if (deadline.hasExpired()) return false;
        socket.waitForReadyRead(int(qMin<qint64>(deadline.remainingTime(), 200)));
    }
    return socket.readLine() == kAck;
}

void SingleInstance::serve() {
    if (d->serving) return;
    d->serving = true;
    connect(&d->server, &QLocalServer::newConnection, this, &SingleInstance::acceptPending);
    acceptPending();
}

void SingleInstance::acceptPending() {
    while (QLocalSocket* peer = d->server.nextPendingConnection()) {
        connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        // A peer that never finishes its line is dropped.
        QTimer::singleShot(10000, peer, [peer] { peer->abort(); });
        auto read = [this, peer] {
            if (peer->property("answered").toBool()) return;
            if (!peer->canReadLine()) {
                if (peer->bytesAvailable() > kMaxRequestBytes) peer->abort();
                return;
            }
            QByteArray line = peer->readLine(kMaxRequestBytes);
            peer->setProperty("answered", true);
            if (!line.startsWith(kGreeting)) {
                peer->abort();
                return;
            }
            line = line.mid(kGreeting.size());
            line.chop(1);
            emit requestReceived(QString::fromUtf8(line));
            peer->write(kAck);
            peer->flush();
            peer->disconnectFromServer();
        };
        connect(peer, &QLocalSocket::readyRead, this, read);
        read();
    }
}
