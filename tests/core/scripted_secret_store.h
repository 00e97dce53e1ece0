/*
 * Plays a keychain for tests whose secret calls may run on other threads. One mutex guards all the
 * state, and one condition variable announces its changes. A test sets the modes first; read,
 * search and store then look up theirs under the lock, while remove succeeds whatever the mode. A
 * hanging call sleeps with the lock given up, so the test thread can still read the logs, wait for
 * counts or call release.
 */
#pragma once

#include "platform/secret_store.h"

#include <QList>
#include <QPair>
#include <QSet>
#include <chrono>
#include <condition_variable>
#include <mutex>

// An in-memory keychain that can be told to answer, fail or hang, and that logs what it was asked.
class ScriptedSecretStore : public SecretStore {
public:
    enum class Mode { answer, fail, hang };

    void setWriteMode(Mode mode) {
        std::lock_guard guard(lock_);
        writeMode_ = mode;
    }
    // A mode set for one account outweighs the general one, whichever was set last: after fail for
    // "a" and then answer for every read, reading "a" still fails.
    void setReadMode(Mode mode, const QString& account = {}) { // empty account: every read
        std::lock_guard guard(lock_);
        (account.isEmpty() ? readMode_ : readModeFor_[account]) = mode;
    }
    // Lets every hanging call return (and stops later ones from hanging).
    void release() {
        std::lock_guard guard(lock_);
        released_ = true;
        changed_.notify_all();
    }
    void put(const QString& account, const QString& value) {
        std::lock_guard guard(lock_);
        items_.insert(account, value);
    }

    SecretRead read(const QString& account) override {
        std::unique_lock guard(lock_);
        ++reads_;
        // The mode is fixed on entry, so a read that hung goes on to answer after release, even if
        // the mode has become fail meanwhile.
        const Mode mode = readModeFor_.value(account, readMode_);
        if (mode == Mode::hang) hangLocked(guard);
        if (mode == Mode::fail) return {SecretRead::Outcome::failed, {}, "잠긴 키체인"};
        if (!items_.contains(account)) return {};
        return {SecretRead::Outcome::found, items_.value(account), {}};
    }

    // Answers like the Secret Service's search: only whether any item is there; hangs and fails as
    // every read does.
    SecretSearch search() override {
        std::unique_lock guard(lock_);
        ++searches_;
        if (readMode_ == Mode::hang) hangLocked(guard);
        // Unlike read and store, this looks at the mode again after a hang, so a released search
        // fails if readMode_ has become fail by then.
        if (readMode_ == Mode::fail) return {SecretSearch::Outcome::failed, "잠긴 키체인"};
        return {items_.isEmpty() ? SecretSearch::Outcome::none : SecretSearch::Outcome::some, {}};
    }

    SecretWrite store(const QString& account, const QString& value) override {
        std::unique_lock guard(lock_);
        ++started_;
        // Told before the mode is acted on, so that waitForStartedWrites wakes even for a write
        // that is about to hang.
        changed_.notify_all();
        const Mode mode = writeMode_;
        if (mode == Mode::hang) hangLocked(guard);
        // A failed write has counted as started but leaves nothing in items_ or writes_.
        if (mode == Mode::fail) return {-25293, "거부"};
        items_.insert(account, value);
        writes_.append({account, value});
        changed_.notify_all();
        return {};
    }

    bool remove(const QString& account) override {
        std::lock_guard guard(lock_);
        items_.remove(account);
        removed_.append(account);
        changed_.notify_all();
        return true;
    }

    QHash<QString, QString> items() const {
        std::lock_guard guard(lock_);
        return items_;
    }
    QList<QPair<QString, QString>> writes() const {
        std::lock_guard guard(lock_);
        return writes_;
    }
    QStringList removed() const {
        std::lock_guard guard(lock_);
        return removed_;
    }
    int reads() const {
        std::lock_guard guard(lock_);
        return reads_;
    }
    int searches() const {
        std::lock_guard guard(lock_);
        return searches_;
    }
    int startedWrites() const {
        std::lock_guard guard(lock_);
        return started_;
    }
    // Waits until `count` writes have begun (a hanging one counts); false after the limit.
    bool waitForStartedWrites(int count, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        std::unique_lock guard(lock_);
        // The condition is tested before the first sleep, so writes that began before this call
        // count too.
        return changed_.wait_for(guard, limit, [&] { return started_ >= count; });
    }
    bool waitForWrites(int count, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, limit, [&] { return writes_.size() >= count; });
    }
    bool waitForRemoved(int count, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, limit, [&] { return removed_.size() >= count; });
    }

private:
    void hangLocked(std::unique_lock<std::mutex>& guard) {
        // Writes and removals signal the same variable, so the flag is checked at each wake-up;
        // without it, any of them would end the hang.
        changed_.wait(guard, [&] { return released_; });
    }

    mutable std::mutex lock_;
    std::condition_variable changed_;
    Mode writeMode_ = Mode::answer;
    Mode readMode_ = Mode::answer;
    QHash<QString, Mode> readModeFor_;
    bool released_ = false;
    QHash<QString, QString> items_;
    QList<QPair<QString, QString>> writes_;
    QStringList removed_;
    int reads_ = 0;
    int searches_ = 0;
    int started_ = 0;
};
