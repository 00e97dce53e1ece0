#pragma once

#include <QString>

// What the user asked to send, compared part by part (a "|" inside the memo cannot make two
// different transfers look alike).
struct TransferIntent {
    QString to;
    QString asset;
    qint64 amount = 0;
    QString memo;
    friend bool operator==(const TransferIntent&, const TransferIntent&) = default;
};

// The idempotency key of the transfer the account is attempting. It outlives the window that asked
// for it: a transfer whose outcome was never confirmed may have moved the money, so asking again
// for the same transfer, from any window, must send the same key. Only a confirmed success ends it.
// Main thread only; kept for the run.
namespace PendingTransfer {
// The key kept for this account and intent; a new one (upper-case UUID) for another intent.
QString keyFor(const QString& account, const TransferIntent& intent);
// A confirmed success: the key is done with (a newer intent's key stays).
void settled(const QString& account, const QString& key);
void forgetAll(); // tests
} // namespace PendingTransfer
