#include "core/keychain_bundle.h"

#include "core/error_log.h"
#include "core/json_read.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

// Everything the first load needs, read in one go on a thread of its own, so the launch can stop
// waiting for a keychain that does not answer.
struct KeychainBundle::Read {
    SecretRead bundle;
    QList<QPair<QString, SecretRead>> legacy;
};

KeychainBundle::Read KeychainBundle::readEverything(SecretStore& store) {
    Read read;
    // A keychain holding nothing of ours (every logged-out user's) is told apart by a search, which
    // opens no encrypted session; one that cannot search is read.
    const bool none = store.search().outcome == SecretSearch::Outcome::none;
    if (!none) read.bundle = store.read(KCBundle::bundleKey);
    for (const QString& key : KCBundle::legacyKeys)
        read.legacy.append({key, none ? SecretRead{} : store.read(key)});
    return read;
}

// Guarded by its own lock, which the worker takes and the caller of load() takes under lock().
struct KeychainBundle::PendingRead {
    std::mutex lock;
    std::condition_variable done;
    std::optional<Read> result;
    std::vector<std::function<void()>> whenDone; // run by the worker, outside `lock`
    std::chrono::steady_clock::time_point startedAt = std::chrono::steady_clock::now();
};

namespace KCBundle {

std::optional<KCDict> parse(const QString& text) {
    QJsonParseError error;
    const QJsonDocument doc = readJsonKeepingFeff(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    KCDict bundle;
    const QJsonObject object = doc.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isString()) return std::nullopt;
        bundle.insert(it.key(), it.value().toString());
    }
    return bundle;
}

QString encode(const KCDict& bundle) {
    QJsonObject object;
    for (auto it = bundle.cbegin(); it != bundle.cend(); ++it)
        object.insert(it.key(), it.value());
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

} // namespace KCBundle

KeychainBundle::KeychainBundle(std::shared_ptr<SecretStore> store, std::shared_ptr<KeychainWriter> writer,
                               std::chrono::milliseconds readTimeout, KeychainEmptyMark emptyMark)
    : store_(std::move(store)), writer_(std::move(writer)), readTimeout_(readTimeout),
      emptyMark_(std::move(emptyMark)) {}

KCDict KeychainBundle::loadAtLaunch() {
    if (!cache_ && emptyMark_.isSet && emptyMark_.isSet()) {
        marked_ = true;
        skippedAtLaunch_ = true;
        return {};
    }
    const KCDict bundle = load();
    gaveUpAtLaunch_ = pending_ != nullptr;
    return bundle;
}

void KeychainBundle::markEmpty(bool empty) {
    if (!emptyMark_.record || marked_ == empty) return;
    emptyMark_.record(empty);
    marked_ = empty;
}

std::shared_ptr<KeychainBundle::PendingRead> KeychainBundle::startRead() {
    auto pending = std::make_shared<PendingRead>();
    std::thread([store = store_, pending, self = weak_from_this()] {
        Read read = readEverything(*store);
        std::vector<std::function<void()>> callbacks;
        {
            std::lock_guard guard(pending->lock);
            pending->result = std::move(read);
            callbacks.swap(pending->whenDone);
            pending->done.notify_all();
        }
        for (const auto& callback : callbacks)
            callback();
        // Changes made while the keychain was silent are stored as soon as it answers, not at the next
        // use of the bundle, which may never come.
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) return; // the process is ending
        QMetaObject::invokeMethod(
            app, [self] { takeAnswerWhenFree(self); }, Qt::QueuedConnection);
    }).detach();
    return pending;
}

void KeychainBundle::takeAnswerWhenFree(const std::weak_ptr<KeychainBundle>& weak) {
    const std::shared_ptr<KeychainBundle> self = weak.lock();
    if (!self) return;
    // The main thread never waits here: a background caller may hold the lock while its write runs.
    if (!self->lock_.tryLock()) {
        QTimer::singleShot(20, QCoreApplication::instance(), [weak] { takeAnswerWhenFree(weak); });
        return;
    }
    self->takeAnswerIfIn();
    self->lock_.unlock();
}

void KeychainBundle::takeAnswerIfIn() {
    if (!pending_) return;
    std::optional<Read> read;
    {
        std::lock_guard guard(pending_->lock);
        read = pending_->result;
    }
    if (!read) return;
    pending_.reset();
    take(*read);
}

void KeychainBundle::loadInBackground(QObject* owner, std::function<void(const KCDict&)> done) {
    // Posted to the application, not to `owner`, which may go on the main thread while a worker posts.
    auto deliver = [bundle = weak_from_this(), owner = QPointer<QObject>(owner), done = std::move(done)] {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) return; // the process is ending
        QMetaObject::invokeMethod(
            app,
            [bundle, owner, done] {
                const std::shared_ptr<KeychainBundle> self = bundle.lock();
                if (!owner || !self) return;
                KCDict answer;
                {
                    QMutexLocker guard(&self->lock());
                    answer = self->load(); // the answer is in: this takes it, or the cache
                }
                done(answer);
            },
            Qt::QueuedConnection);
    };
    takeAnswerIfIn();
    if (!pending_) {
        if (cache_) {
            deliver();
            return;
        }
        pending_ = startRead();
    }
    std::unique_lock guard(pending_->lock);
    if (pending_->result) {
        guard.unlock();
        deliver();
        return;
    }
    pending_->whenDone.push_back(std::move(deliver));
}

KCDict KeychainBundle::load() {
    takeAnswerIfIn();
    if (cache_) return *cache_;

    if (!pending_) pending_ = startRead();
    std::optional<Read> read;
    {
        std::unique_lock guard(pending_->lock);
        pending_->done.wait_until(guard, pending_->startedAt + readTimeout_,
                                  [&] { return pending_->result.has_value(); });
        read = pending_->result;
    }
    if (read) {
        pending_.reset();
        take(*read);
        return *cache_;
    }

    // The run goes on with what it knows; the read stays out and is taken when it answers.
    KCDict known;
    for (const KCChange& change : unstored_)
        change(known);
    cache_ = known;
    state_ = LoadState::unreadable;
    ErrorLog::record(QStringLiteral("키체인이 %1초 안에 답하지 않음 — 답이 오면 이번 실행의 변경을 저장함")
                         .arg(double(readTimeout_.count()) / 1000));
    return *cache_;
}

void KeychainBundle::take(const Read& read) {
    // What this run changed before the answer is made on what the keychain holds, in the order made.
    const std::vector<KCChange> changes = std::exchange(unstored_, {});
    const auto withChanges = [&changes](KCDict bundle) {
        for (const KCChange& change : changes)
            change(bundle);
        return bundle;
    };
    const auto unreadable = [&](const KCDict& known, const QString& why) {
        cache_ = withChanges(known);
        giveUpReading(why);
        if (!changes.empty()) writer_->notifyOnce();
    };
    if (read.bundle.outcome == SecretRead::Outcome::failed) {
        unreadable({}, read.bundle.error);
        return;
    }

    const std::optional<KCDict> stored =
        read.bundle.outcome == SecretRead::Outcome::found ? KCBundle::parse(read.bundle.value) : std::nullopt;
    if (stored) {
        // A stored bundle is the session: a key it lacks was removed (a log-out) and is never taken back
        // from an older item. Older items that only repeat its values are leftovers of a migration whose
        // clean-up did not finish; they go after one more confirmed write.
        cache_ = withChanges(*stored);
        state_ = LoadState::loaded;
        if (changes.empty()) markEmpty(stored->isEmpty());
        QStringList leftovers;
        for (const auto& [key, item] : read.legacy) {
            if (item.outcome == SecretRead::Outcome::found && stored->contains(key) &&
                stored->value(key) == item.value)
                leftovers.append(key);
        }
        if (!changes.empty() || !leftovers.isEmpty()) write(*cache_, leftovers);
        return;
    }

    // No usable bundle: build it from the older items, and remove those only once it is stored.
    KCDict migrated;
    QString failure;
    for (const auto& [key, item] : read.legacy) {
        if (item.outcome == SecretRead::Outcome::found)
            migrated.insert(key, item.value);
        else if (item.outcome == SecretRead::Outcome::failed && failure.isEmpty())
            failure = item.error;
    }
    if (!failure.isEmpty()) {
        // Writing now would store a bundle without the value that could not be read.
        unreadable(migrated, failure);
        return;
    }
    cache_ = withChanges(migrated);
    state_ = LoadState::loaded;
    if (!migrated.isEmpty() || !changes.empty())
        write(*cache_, migrated.keys());
    else
        markEmpty(true);
}

void KeychainBundle::change(const KCChange& change) {
    takeAnswerIfIn();
    if (!cache_ && KCWriter::shouldWait()) load(); // off the main thread the caller may wait
    if (!cache_ || pending_) {
        // What the keychain holds is not known yet: the change waits for its answer, not the caller.
        if (!pending_ && !cache_) pending_ = startRead();
        unstored_.push_back(change);
        if (cache_) change(*cache_);
        return;
    }
    change(*cache_);
    if (state_ == LoadState::unreadable) {
        writer_->notifyOnce();
        return;
    }
    write(*cache_, {});
}

void KeychainBundle::write(const KCDict& bundle, const QStringList& deleteAfter) {
    // Before the write: a run that ends half-way must leave the next launch asking the keychain.
    if (!bundle.isEmpty()) markEmpty(false);
    writer_->write(KCBundle::bundleKey, KCBundle::encode(bundle), KCWriter::shouldWait(), deleteAfter);
}

void KeychainBundle::giveUpReading(const QString& why) {
    state_ = LoadState::unreadable;
    ErrorLog::record(QStringLiteral("키체인을 읽지 못함 — 이번 실행의 로그인은 저장하지 않음: ") + why);
}

bool KeychainBundle::settle(std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    {
        QMutexLocker guard(&lock_);
        takeAnswerIfIn();
        if (pending_ && !unstored_.empty()) {
            std::optional<Read> read;
            {
                std::unique_lock wait(pending_->lock);
                pending_->done.wait_until(wait, until, [&] { return pending_->result.has_value(); });
                read = pending_->result;
            }
            if (!read) return false;
            pending_.reset();
            take(*read);
        }
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    return writer_->settle(std::max(left, std::chrono::milliseconds(0)));
}

std::optional<QString> KeychainBundle::get(const QString& key) {
    QMutexLocker guard(&lock_);
    const KCDict bundle = load();
    const auto it = bundle.constFind(key);
    if (it == bundle.cend()) return std::nullopt;
    return *it;
}

void KeychainBundle::set(const QString& key, const QString& value) {
    QMutexLocker guard(&lock_);
    change([key, value](KCDict& bundle) { bundle.insert(key, value); });
}

void KeychainBundle::remove(const QString& key) {
    QMutexLocker guard(&lock_);
    change([key](KCDict& bundle) { bundle.remove(key); });
}
