#pragma once

#include "fake_service_guard.h"
#include "support/fake_service_server.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QMutex>
#include <QString>

// The remote-session server with state, on a fake server's "remote" prefix. The status request
// answers 401 unless the three keys match, else {"items": sessions}; the log request answers the
// session's log; an order is kept and accepted with a new id. Replies can be held back for a while,
// so a test can act before they land. Thread-safe: the server's thread answers, tests read.
class FakeRemoteService {
public:
    explicit FakeRemoteService(FakeServiceServer& server);

    QString base() const { return server_.serviceBase("remote"); }

    void setKeys(const QString& k1, const QString& k2, const QString& k3);
    void setSessions(const QJsonArray& sessions);
    void setLog(const QString& sessionId, const QString& log);
    // Replies to requests of this path ("/api/log", ...) wait this long.
    void delay(const QByteArray& path, int ms);

    QList<QJsonObject> orders() const;
    // The decoded query items of every request to the path, in order.
    QList<QHash<QString, QString>> queries(const QByteArray& path) const;

private:
    friend class FakeServiceGuard;
    FakeReply answer(const ReceivedRequest& req);

    FakeServiceServer& server_;
    mutable QMutex lock_; // guards everything below
    QString k1_, k2_, k3_;
    QJsonArray sessions_;
    QHash<QString, QString> logs_;
    QHash<QByteArray, int> delays_;
    QList<QJsonObject> orders_;
    FakeServiceGuard guard_{server_, "remote", this}; // last: goes first
};
