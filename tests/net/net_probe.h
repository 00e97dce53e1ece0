#pragma once

#include "support/fake_service_server.h"

#include <QMutex>
#include <QThread>
#include <memory>
#include <vector>

// Collects the completions of asynchronous calls from whatever thread they run on. The state is
// shared with the completion, so a late completion after the test has ended stays harmless.
template <class R> class Probe {
public:
    auto completion() const {
        return [s = s_](const R& r) {
            QMutexLocker guard(&s->lock);
            s->results.push_back(r);
            s->at.push_back(steadyMs());
            s->threads.push_back(QThread::currentThread());
        };
    }
    std::size_t count() const {
        QMutexLocker guard(&s_->lock);
        return s_->results.size();
    }
    bool wait(int timeoutMs = 15000) const { // generous: only a failing test waits it out
        return waitUntil([&] { return count() >= 1; }, timeoutMs);
    }
    R first() const {
        QMutexLocker guard(&s_->lock);
        return s_->results.at(0);
    }
    qint64 firstAt() const {
        QMutexLocker guard(&s_->lock);
        return s_->at.at(0);
    }
    QThread* firstThread() const {
        QMutexLocker guard(&s_->lock);
        return s_->threads.at(0);
    }

private:
    struct State {
        QMutex lock;
        std::vector<R> results;
        std::vector<qint64> at;
        std::vector<QThread*> threads;
    };
    std::shared_ptr<State> s_ = std::make_shared<State>();
};
