#pragma once

#include "fake_service_guard.h"
#include "support/fake_service_server.h"

#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>

// The village service with state, on a fake server's "village" prefix: each owner has a place and
// belongings. "상태" looks around; "<place>로 가기" moves; anything else is refused with an error and a
// hint. Routes scripted on the server for the same path answer first. Thread-safe.
class FakeVillageService {
public:
    explicit FakeVillageService(FakeServiceServer& server);

    QString base() const { return server_.serviceBase("village"); }
    void setBelongings(const QString& owner, const QStringList& items);
    // Every reply waits this long.
    void delay(int ms);
    // The owners and texts of the actions received, in order.
    QList<QPair<QString, QString>> actions() const;

private:
    friend class FakeServiceGuard;
    FakeReply answer(const ReceivedRequest& req);

    FakeServiceServer& server_;
    mutable QMutex lock_; // guards everything below
    QHash<QString, QString> places_;
    QHash<QString, QStringList> belongings_;
    QList<QPair<QString, QString>> actions_;
    int delayMs_ = 0;
    FakeServiceGuard guard_{server_, "village", this}; // last: goes first
};
