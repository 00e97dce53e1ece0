#pragma once

#include "core/keychain_writer.h"
#include "platform/secret_store.h"

#include <QMap>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

using KCDict = QMap<QString, QString>;
// A change of some members, made to the bundle as it is stored.
using KCChange = std::function<void(KCDict&)>;

// A note kept outside the keychain that its session bundle was empty when last read, so a launch need
// not ask a keychain that holds nothing (asking costs a D-Bus session and its libraries). Set only after
// a read that found no session; cleared before anything is written into the bundle.
struct KeychainEmptyMark {
    std::function<bool()> isSet;
    std::function<void(bool)> record;
};

// The session bundle: one keychain item "session.bundle" holding a JSON object of strings, read once
// per run into a cache and rewritten whole on every change. Migrates the older layout of one item per
// value.
//
// Lock order: lock() may be held while the writer's lock is taken, never the reverse; the writer never
// takes lock(). A background caller holds lock() while it waits for its write (at most the timeout).
// The read's worker takes neither: it only hands its answer over.
class KeychainBundle : public std::enable_shared_from_this<KeychainBundle> {
public:
    enum class LoadState {
        notLoaded,
        loaded,
        // The keychain could not be read (an error, or no answer in time). The cache holds what this
        // run knows and is never written: an emptier bundle must not replace the stored one. A read
        // that only ran late is still taken when it answers, with this run's changes made on it.
        unreadable,
    };

    KeychainBundle(std::shared_ptr<SecretStore> store, std::shared_ptr<KeychainWriter> writer,
                   std::chrono::milliseconds readTimeout, KeychainEmptyMark emptyMark = {});

    QMutex& lock() { return lock_; }

    // The bundle; the first call of the run reads the keychain, bounded by the read timeout (counted
    // from the start of a read already under way, which it waits for instead of asking again). Past
    // the timeout it answers what this run knows, and the read stays out. Caller holds lock().
    KCDict load();
    // The same without waiting: the keychain is read on a worker, and `done` runs on the main thread
    // with what load() then answers, once the answer is in (at once, queued, when the bundle is already
    // known). Dropped when `owner` or the bundle is gone first. A keychain that never answers never
    // calls back and costs the caller nothing. Caller holds lock(); the bundle is held by a shared_ptr.
    void loadInBackground(QObject* owner, std::function<void(const KCDict&)> done);
    // The launch's read: empty without asking the keychain when the mark says it held nothing, and
    // then the first later load() reads it. Caller holds lock().
    KCDict loadAtLaunch();
    // Makes `change` to the bundle and writes it whole. While what the keychain holds is not known
    // (its read is out, also past the timeout), a change on the main thread does not wait: it is kept
    // and made, after every change made before it, on the bundle the keychain returns, which is then
    // written; meanwhile the cache shows it. Elsewhere the caller waits as load() does. Caller holds
    // lock().
    void change(const KCChange& change);
    LoadState loadState() const { return state_; } // caller holds lock()
    // loadAtLaunch() answered from the mark: what the keychain holds was not asked at the launch. Other
    // reads since (a sticker's keys) do not change that. Caller holds lock().
    bool skippedAtLaunch() const { return skippedAtLaunch_; }
    // loadAtLaunch() stopped waiting at the read timeout with the keychain's read still out: what the
    // keychain holds was not known at the launch. Caller holds lock().
    bool gaveUpAtLaunch() const { return gaveUpAtLaunch_; }

    // A process about to end: waits, `limit` at most, for the keychain's answer that changes of this
    // run still wait for, and then for the writes under way. False when something was left.
    bool settle(std::chrono::milliseconds limit);

    std::optional<QString> get(const QString& key);
    void set(const QString& key, const QString& value);
    void remove(const QString& key);

private:
    struct Read;
    struct PendingRead;
    static Read readEverything(SecretStore& store);
    std::shared_ptr<PendingRead> startRead();
    void takeAnswerIfIn();
    static void takeAnswerWhenFree(const std::weak_ptr<KeychainBundle>& bundle); // on the main thread
    void take(const Read& read);
    void write(const KCDict& bundle, const QStringList& deleteAfter);
    void giveUpReading(const QString& why);
    void markEmpty(bool empty);

    const std::shared_ptr<SecretStore> store_;
    const std::shared_ptr<KeychainWriter> writer_;
    const std::chrono::milliseconds readTimeout_;
    const KeychainEmptyMark emptyMark_;
    std::optional<bool> marked_; // what this run last told the mark
    bool skippedAtLaunch_ = false;
    bool gaveUpAtLaunch_ = false;

    QMutex lock_; // KCBundle.lock: guards cache_, state_, pending_ and unstored_
    std::optional<KCDict> cache_;
    std::shared_ptr<PendingRead> pending_; // the read under way, until its answer is taken
    // Changes made while what the keychain holds is not known, in the order made.
    std::vector<KCChange> unstored_;
    LoadState state_ = LoadState::notLoaded;
};

namespace KCBundle {
inline const QString bundleKey = QStringLiteral("session.bundle");
inline const QStringList legacyKeys = {"lumoraId",  "token",    "name",     "role",    "memoOwner",
                                       "memoToken", "remoteK1", "remoteK2", "remoteK3"};
inline constexpr double readTimeout = 4.0; // seconds the launch read may take before the run goes on

// Text of a stored bundle: a JSON object whose members are all strings; anything else is no bundle.
std::optional<KCDict> parse(const QString& text);
QString encode(const KCDict& bundle);

// The process-wide bundle (see KC in keychain.h).
QMutex& lock();
KCDict load();                         // caller holds lock()
KCDict loadAtLaunch();                 // caller holds lock()
KeychainBundle::LoadState loadState(); // caller holds lock()
bool skippedAtLaunch();                // caller holds lock()
bool gaveUpAtLaunch();                 // caller holds lock()
void change(const KCChange& change);   // caller holds lock(); for changes of several members at once
std::optional<QString> get(const QString& key);
void set(const QString& key, const QString& value);
void remove(const QString& key);
// See KeychainBundle::loadInBackground; caller holds lock().
void loadInBackground(QObject* owner, std::function<void(const KCDict&)> done);
} // namespace KCBundle
