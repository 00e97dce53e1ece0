#include "platform/secret_store.h"

SecretRead MemorySecretStore::read(const QString& account) {
    QMutexLocker guard(&lock_);
    const auto it = items_.constFind(account);
    if (it == items_.cend()) return {};
    return {SecretRead::Outcome::found, *it, {}};
}

SecretSearch MemorySecretStore::search() {
    QMutexLocker guard(&lock_);
    return {items_.isEmpty() ? SecretSearch::Outcome::none : SecretSearch::Outcome::some, {}};
}

SecretWrite MemorySecretStore::store(const QString& account, const QString& value) {
    QMutexLocker guard(&lock_);
    items_.insert(account, value);
    return {};
}

bool MemorySecretStore::remove(const QString& account) {
    QMutexLocker guard(&lock_);
    items_.remove(account);
    return true;
}

QHash<QString, QString> MemorySecretStore::items() const {
    QMutexLocker guard(&lock_);
    return items_;
}
