#include "core/keychain_writer.h"

#include "core/error_log.h"

#include <QCoreApplication>
#include <QMap>
#include <QMetaObject>
#include <QThread>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// Where a waiting caller finds the result of its own write.
struct ResultBox {
    std::mutex lock;
    std::condition_variable done;
    bool ready = false;
    qint32 status = KCWriter::notConfirmed;
};

struct Job {
    QString account;
    QString value;
    QStringList deleteAfter;
    std::shared_ptr<ResultBox> box; // only for a caller that waits
};

struct Parked {
    QString value;
    QStringList deleteAfter;
};

} // namespace

struct KeychainWriter::State : std::enable_shared_from_this<KeychainWriter::State> {
    std::shared_ptr<SecretStore> store;
    std::chrono::milliseconds timeout;
    Toast toast;

    std::mutex lock;                  // the writer's lock: guards the fields below
    std::condition_variable finished; // a write ended; wakes its watchdog
    bool busy = false;                // a write runs
    bool stuck = false;               // the running write overran the timeout
    quint64 generation = 0;           // ties a watchdog to its write
    QMap<QString, Parked> pending;    // newest parked value per account
    bool notified = false;            // the failure toast was shown

    // Caller holds `lock` and busy is false.
    void startLocked(Job job) {
        busy = true;
        const quint64 g = ++generation;
        auto self = shared_from_this();
        std::thread([self, job] { self->run(job); }).detach();
        std::thread([self, g] { self->watch(g); }).detach();
    }

    void run(const Job& job) {
        const SecretWrite result = store->store(job.account, job.value);
        if (result.status == 0) {
            for (const QString& account : job.deleteAfter)
                store->remove(account);
        } else {
            ErrorLog::record(QStringLiteral("키체인 저장 실패(%1): %2 %3")
                                 .arg(job.account)
                                 .arg(result.status)
                                 .arg(result.error));
        }
        {
            std::lock_guard guard(lock);
            busy = false;
            stuck = false;
            finished.notify_all();
            // The next parked write starts under the same lock, so a write arriving now parks behind
            // it instead of overtaking it with an older value written last.
            if (!pending.isEmpty()) {
                const auto first = pending.begin();
                Job next{first.key(), first->value, first->deleteAfter, nullptr};
                pending.erase(first);
                startLocked(std::move(next));
            }
        }
        if (result.status != 0) notifyOnce();
        if (job.box) {
            std::lock_guard guard(job.box->lock);
            job.box->status = result.status;
            job.box->ready = true;
            job.box->done.notify_all();
        }
    }

    void watch(quint64 g) {
        std::unique_lock guard(lock);
        finished.wait_for(guard, timeout, [&] { return !(busy && generation == g); });
        if (!busy || generation != g || stuck) return;
        stuck = true; // parked writes stay: they run once the hung call returns
        guard.unlock();
        ErrorLog::record(
            QStringLiteral("키체인 저장이 %1초 안에 끝나지 않음").arg(double(timeout.count()) / 1000));
        notifyOnce();
    }

    void notifyOnce() {
        {
            std::lock_guard guard(lock);
            if (notified) return;
            notified = true;
        }
        QCoreApplication* app = QCoreApplication::instance();
        if (!app || !toast) return;
        QMetaObject::invokeMethod(
            app, [toast = toast] { toast(KCWriter::failToast, 5.0); }, Qt::QueuedConnection);
    }
};

KeychainWriter::KeychainWriter(std::shared_ptr<SecretStore> store, std::chrono::milliseconds timeout,
                               Toast toast)
    : state_(std::make_shared<State>()) {
    state_->store = std::move(store);
    state_->timeout = timeout;
    state_->toast = std::move(toast);
}

// Running workers and watchdogs hold the state themselves and finish on their own.
KeychainWriter::~KeychainWriter() = default;

qint32 KeychainWriter::write(const QString& account, const QString& value, bool wait,
                             const QStringList& deleteAfter) {
    State& s = *state_;
    std::shared_ptr<ResultBox> box;
    {
        std::lock_guard guard(s.lock);
        if (s.busy) { // running, or stuck on a call that has not returned
            Parked& parked = s.pending[account];
            parked.value = value;
            for (const QString& a : deleteAfter) {
                if (!parked.deleteAfter.contains(a)) parked.deleteAfter.append(a);
            }
            return KCWriter::notConfirmed;
        }
        if (wait) box = std::make_shared<ResultBox>();
        s.startLocked(Job{account, value, deleteAfter, box});
    }
    if (!box) return KCWriter::notConfirmed;
    std::unique_lock guard(box->lock);
    if (!box->done.wait_for(guard, s.timeout, [&] { return box->ready; })) return KCWriter::notConfirmed;
    return box->status;
}

void KeychainWriter::notifyOnce() {
    state_->notifyOnce();
}

bool KeychainWriter::stuck() const {
    std::lock_guard guard(state_->lock);
    return state_->stuck;
}

bool KeychainWriter::settle(std::chrono::milliseconds limit) {
    State& s = *state_;
    std::unique_lock guard(s.lock);
    return s.finished.wait_for(guard, limit, [&] { return !s.busy && s.pending.isEmpty(); });
}

bool KCWriter::failed(qint32 status) {
    return status != 0;
}

bool KCWriter::shouldWait() {
    const QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() != app->thread();
}
