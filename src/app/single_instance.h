#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <optional>

// One running application per user and data folder, so only one process ever writes the note file.
// The first launch takes a lock file and listens on a local socket beside it; a later launch hands
// over its request (a URL, or nothing for a plain start) and is done once the first has
// acknowledged it. A lock or socket left by a crashed instance is taken over, not obeyed: the lock
// file names a process that no longer runs.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role {
        primary,    // this process runs the application
        handedOver, // the running one has the request; this process exits
        failed,     // neither within the time allowed (errorString says why)
    };

    explicit SingleInstance(const QString& socketPath);
    ~SingleInstance() override;

    Role start(const QString& request, int timeoutMs);
    // From here on the primary delivers requests, those that came in meanwhile first.
    void serve();
    QString errorString() const;
    // Stops listening and lets go of the lock, so that another process can become the running one.
    void release();
    // The live process that holds the lock and has its socket up, when it is another (after a release).
    std::optional<qint64> holderElsewhere() const;

    // The socket for this user and data folder: in the runtime folder when the path fits a socket
    // address (108 bytes), else in the temporary folder; the lock file is the same path + ".lock".
    static QString socketPathFor(const QString& runtimeDir, const QString& user, const QString& dataDir);
    static QString defaultSocketPath();

signals:
    void requestReceived(const QString& request);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
    bool handOver(const QByteArray& message, qint64 remainingMs);
    void acceptPending();
};
