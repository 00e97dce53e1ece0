#pragma once

#include <QHash>
#include <QMutex>
#include <QString>
#include <QtGlobal>
#include <memory>

// One generic-password item per account under a fixed service name: the system keychain, or a stand-in.
// The calls block; the keychain layer above decides on which thread they run and how long it waits.

struct SecretRead {
    enum class Outcome {
        found,    // value holds the item's text
        notFound, // no such item (a value that is not UTF-8 text also reads as absent)
        failed,   // the store could not answer; error says why
    };
    Outcome outcome = Outcome::notFound;
    QString value;
    QString error;
};

// Whether the store holds any item of its service at all, asked without reading a secret.
struct SecretSearch {
    enum class Outcome {
        some,   // at least one item (also one that is locked)
        none,   // no item of the service
        failed, // the store could not answer; error says why
    };
    Outcome outcome = Outcome::some;
    QString error;
};

struct SecretWrite {
    qint32 status = 0; // 0 is success; anything else is the store's own failure code
    QString error;
};

class SecretStore {
public:
    virtual ~SecretStore() = default;
    virtual SecretRead read(const QString& account) = 0;
    // A look that costs less than a read: the Secret Service answers a search without the encrypted
    // session (a key exchange, and libsecret with libgcrypt in the process) that a read opens. A store
    // without such a look answers `some`, so that its items are read.
    virtual SecretSearch search() { return {}; }
    // Replaces the item in one step: there is never a moment without the old or the new value.
    virtual SecretWrite store(const QString& account, const QString& value) = 0;
    // True when the item is gone afterwards (also when there was none).
    virtual bool remove(const QString& account) = 0;
};

// The Secret Service (libsecret): generic passwords with the attributes "service" and "account" in the
// default collection. Its search goes over the session bus alone (Qt's D-Bus), without libsecret.
std::shared_ptr<SecretStore> makeSystemSecretStore(const QString& service);
// Whether the Secret Service library is in the process yet: it is loaded at the first call of such a store.
bool systemSecretLibraryLoaded();

// A store that lives in memory, for tests and the self-test; safe from any thread.
class MemorySecretStore : public SecretStore {
public:
    SecretRead read(const QString& account) override;
    SecretSearch search() override;
    SecretWrite store(const QString& account, const QString& value) override;
    bool remove(const QString& account) override;

    QHash<QString, QString> items() const;

private:
    mutable QMutex lock_; // guards items_
    QHash<QString, QString> items_;
};
