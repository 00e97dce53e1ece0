/*
 * Keeps at most one pending transfer per account in a process-wide hash: keyFor reuses or replaces
 * the entry, and settled removes it only on a matching key.
 */
#include "social/pending_transfer.h"

#include <QHash>
#include <QUuid>

namespace {
struct Pending {
    WalletIntent intent;
    QString key;
};
QHash<QString, Pending>& byAccount() {
    static QHash<QString, Pending> kept;
    return kept;
}
} // namespace

namespace PendingTransfer {

QString keyFor(const WalletIntent& intent) {
    auto& kept = byAccount();
    if (const auto it = kept.constFind(intent.account); it != kept.cend() && it->intent == intent) return it->key;
    const QString key = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    // Insert replaces the account's earlier entry: intent A, then B, then A again yields three
    // different keys.
    kept.insert(intent.account, {intent, key});
    return key;
}

void settled(const QString& account, const QString& key) {
    auto& kept = byAccount();
    if (const auto it = kept.find(account); it != kept.end() && it->key == key) kept.erase(it);
}

void forgetAll() {
    byAccount().clear();
}

} // namespace PendingTransfer
