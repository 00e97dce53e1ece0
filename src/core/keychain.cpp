/*
 * Forwards the functions of KC, KCWriter and KCBundle to one process-wide set of store, writer and
 * bundle, built on first use or put in place by KC::use. KC::get, set and remove go through the
 * bundle and its cache, whose changes reach the store by way of the writer; the raw functions
 * bypass that cache. Each call takes its own shared pointer to the set under runtimeLock and works
 * on it after releasing the lock, so a replacement does not destroy objects in the middle of a
 * call.
 */
#include "core/keychain.h"

#include "core/lumora_config.h"
#include "core/user_defaults.h"
#include "core/user_notice.h"

#include <QMutex>

namespace {

// The bundle and the writer are built on the same store, so the three are replaced together and
// never singly.
struct Runtime {
    std::shared_ptr<SecretStore> store;
    std::shared_ptr<KeychainWriter> writer;
    std::shared_ptr<KeychainBundle> bundle;
};

QMutex runtimeLock; // guards runtime(): which store, writer and bundle the facade uses
std::shared_ptr<Runtime> current;

// The user defaults remember for which keychain service the bundle was found empty: another service
// (LUMORA_KC_SERVICE) is asked afresh.
const QString kEmptyKeychainKey = QStringLiteral("lumora.sticker.keychainEmptyFor");

KeychainEmptyMark userDefaultsEmptyMark(const QString& service) {
    return {[service] { return userDefaults()->value(kEmptyKeychainKey).toString() == service; },
            [service](bool empty) {
                const auto defaults = userDefaults();
                if (empty)
                    defaults->setValue(kEmptyKeychainKey, service);
                else
                    defaults->remove(kEmptyKeychainKey);
                // KeychainBundle::write clears the mark before it writes. Syncing here gets that
                // change out first, so a run that ends in between does not leave the next launch
                // believing the keychain is empty.
                defaults->sync();
            }};
}

std::shared_ptr<Runtime> makeRuntime(std::shared_ptr<SecretStore> store, const KC::Options& options,
                                     KeychainEmptyMark emptyMark = {}) {
    auto r = std::make_shared<Runtime>();
    r->store = std::move(store);
    KeychainWriter::Toast toast = options.toast;
    if (!toast) toast = [](const QString& message, double seconds) { UserNotice::toast(message, seconds); };
    r->writer = std::make_shared<KeychainWriter>(r->store, options.writeTimeout, toast);
    r->bundle =
        std::make_shared<KeychainBundle>(r->store, r->writer, options.readTimeout, std::move(emptyMark));
    return r;
}

std::shared_ptr<Runtime> runtime() {
    QMutexLocker guard(&runtimeLock);
    // Test and construction share one lock, so threads arriving together get the same set; two
    // sets would mean two caches that miss each other's changes.
    if (!current)
        current = makeRuntime(makeSystemSecretStore(KC::service()), {}, userDefaultsEmptyMark(KC::service()));
    return current;
}

} // namespace

namespace KC {

QString service() {
    static const QString name = [] {
        // qgetenv gives an empty array both for an unset variable and for an empty one, so the
        // null pointer is what tells baseFrom that it was unset.
        const bool set = qEnvironmentVariableIsSet("LUMORA_KC_SERVICE");
        const QByteArray value = qgetenv("LUMORA_KC_SERVICE");
        return LumoraConfig::baseFrom(set ? &value : nullptr, QStringLiteral("org.lumora.memo"));
    }();
    return name;
}

std::optional<QString> get(const QString& key) {
    return KCBundle::get(key);
}
void set(const QString& key, const QString& value) {
    KCBundle::set(key, value);
}
void remove(const QString& key) {
    KCBundle::remove(key);
}

std::optional<QString> rawGet(const QString& account) {
    const SecretRead read = runtime()->store->read(account);
    // A failed read and a missing item look the same to the caller.
    if (read.outcome != SecretRead::Outcome::found) return std::nullopt;
    return read.value;
}

qint32 rawSetBlocking(const QString& account, const QString& value) {
    return runtime()->store->store(account, value).status;
}

qint32 rawSet(const QString& account, const QString& value) {
    return KCWriter::write(account, value, KCWriter::shouldWait());
}

void rawDelete(const QString& account) {
    runtime()->store->remove(account);
}

void use(std::shared_ptr<SecretStore> store, const Options& options) {
    // Built before the lock is taken, which is then held just for the swap. Nothing moves over
    // from the previous set, neither its cache nor changes still waiting in it.
    auto next = makeRuntime(std::move(store), options, options.emptyMark);
    QMutexLocker guard(&runtimeLock);
    current = std::move(next);
}

} // namespace KC

namespace KCWriter {
qint32 write(const QString& account, const QString& value, bool wait) {
    return runtime()->writer->write(account, value, wait);
}
void notifyOnce() {
    runtime()->writer->notifyOnce();
}
bool settle(std::chrono::milliseconds limit) {
    std::shared_ptr<Runtime> r;
    {
        // Reads current directly because runtime() would create a set, and open the system store,
        // merely to find nothing to settle. The wait itself runs outside this lock so that other
        // calls can go on.
        QMutexLocker guard(&runtimeLock);
        r = current;
    }
    return !r || r->bundle->settle(limit);
}
} // namespace KCWriter

namespace KCBundle {
// load, loadAtLaunch, loadInBackground and change touch the cache without locking, so hold this
// around them. get, set, remove and settle take it themselves and would deadlock if called with it
// held.
QMutex& lock() {
    return runtime()->bundle->lock();
}
KCDict load() {
    return runtime()->bundle->load();
}
KCDict loadAtLaunch() {
    return runtime()->bundle->loadAtLaunch();
}
void loadInBackground(QObject* owner, std::function<void(const KCDict&)> done) {
    // done runs later from the application's event loop, not inside this call, and is dropped if
    // the owner is gone by then.
    runtime()->bundle->loadInBackground(owner, std::move(done));
}
KeychainBundle::LoadState loadState() {
    return runtime()->bundle->loadState();
}
bool skippedAtLaunch() {
    return runtime()->bundle->skippedAtLaunch();
}
bool gaveUpAtLaunch() {
    return runtime()->bundle->gaveUpAtLaunch();
}
void change(const KCChange& change) {
    // While the keychain's answer is outstanding, a change may run on the cache and again on the
    // answer, so it must give the same result when repeated.
    runtime()->bundle->change(change);
}
std::optional<QString> get(const QString& key) {
    return runtime()->bundle->get(key);
}
void set(const QString& key, const QString& value) {
    runtime()->bundle->set(key, value);
}
void remove(const QString& key) {
    runtime()->bundle->remove(key);
}
} // namespace KCBundle
