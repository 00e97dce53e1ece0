#pragma once

#include "core/keychain_bundle.h"
#include "core/keychain_writer.h"
#include "platform/secret_store.h"

#include <QString>
#include <chrono>
#include <memory>
#include <optional>

// The keychain facade: the signed-in session lives in one Secret Service item, the session bundle
// (KCBundle), written through the serialised writer (KCWriter).
//
// How start-up uses it: after ErrorLog::installCrashHandlers(), the session's launch read takes
// KCBundle::lock() on the main thread, reads its members from KCBundle::loadAtLaunch() and releases the
// lock. When the user defaults remember the bundle as empty (a logged-out user), that answers empty
// without asking the keychain, and the first later use reads it (at the latest once the launch's last
// window is drawn, then on a worker the main thread never waits for, so a mark left by another keyring
// never hides a stored session). That first load reads the keychain (bounded: the run goes on after
// KCBundle::readTimeout without an answer, and takes the answer whenever it comes; a search first, so a
// keychain holding nothing of ours opens no encrypted session), migrates the older one-item-per-value
// layout and fills the cache; every later read answers from the cache.
// Changes go through KC::set / KC::remove (or KCBundle::change for several members under one lock) from
// any thread: on the main thread they return at once (before the keychain has answered its read, the
// change is made on its answer, in the order made), elsewhere they wait for the write for at most
// KCWriter::timeout. Nothing here ever throws or shows an alert; a failed write shows one toast per run
// and the values stay in memory for the run.
namespace KC {

// LUMORA_KC_SERVICE when set and not empty (verbatim), else "org.lumora.memo"; fixed for the run.
QString service();

std::optional<QString> get(const QString& key);
void set(const QString& key, const QString& value);
void remove(const QString& key);

// The raw items of the service, one per account. rawSetBlocking replaces the item in one step and is
// for the writer alone; rawSet goes through the writer.
std::optional<QString> rawGet(const QString& account);
qint32 rawSetBlocking(const QString& account, const QString& value);
qint32 rawSet(const QString& account, const QString& value);
void rawDelete(const QString& account);

struct Options {
    std::chrono::milliseconds writeTimeout{std::chrono::milliseconds(qint64(KCWriter::timeout * 1000))};
    std::chrono::milliseconds readTimeout{std::chrono::milliseconds(qint64(KCBundle::readTimeout * 1000))};
    KeychainWriter::Toast toast; // empty: UserNotice::toast
    KeychainEmptyMark emptyMark; // empty: none (the system keychain's is the user defaults')
};

// Points the whole keychain at another store with a fresh cache and writer: tests and the self-test use
// an in-memory store so that they never touch the user's keychain. Without a call, the first use opens
// the Secret Service under service().
void use(std::shared_ptr<SecretStore> store, const Options& options = {});

} // namespace KC
