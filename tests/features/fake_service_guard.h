#pragma once

#include "support/fake_service_server.h"

#include <QMutex>
#include <memory>

// Hands a fake's requests to it only while it lives: the server's thread may still be answering when
// a test's fake goes (fixtures destroy their fakes before the server), and the fake's going waits for
// an answer in progress.
class FakeServiceGuard {
public:
    template <class Fake> FakeServiceGuard(FakeServiceServer& server, const QString& service, Fake* fake) {
        auto alive = alive_;
        alive->fake = fake;
        server.handle(service, [alive](const ReceivedRequest& req) {
            QMutexLocker g(&alive->lock);
            if (!alive->fake) return FakeReply::json(503, QByteArray(R"({"error":"gone"})"));
            return static_cast<Fake*>(alive->fake)->answer(req);
        });
    }
    ~FakeServiceGuard() {
        QMutexLocker g(&alive_->lock);
        alive_->fake = nullptr;
    }
    FakeServiceGuard(const FakeServiceGuard&) = delete;
    FakeServiceGuard& operator=(const FakeServiceGuard&) = delete;

private:
    struct Alive {
        QMutex lock;
        void* fake = nullptr;
    };
    std::shared_ptr<Alive> alive_ = std::make_shared<Alive>();
};
