#pragma once

#include "notes/feature_state.h"

#include <QString>

// The idempotency key of the transfer an account is attempting from the send-money window. It
// outlives the window that asked for it: a transfer whose outcome was never confirmed may have moved
// the money, so asking again for the same transfer (the intent compared part by part, the account
// among them), from any window, must send the same key. Only a confirmed success ends it. Main
// thread only; kept for the run.
namespace PendingTransfer {
// The key kept for this intent; a new one (upper-case UUID) for another intent of the account.
QString keyFor(const WalletIntent& intent);
// A confirmed success: the key is done with (a newer intent's key stays).
void settled(const QString& account, const QString& key);
void forgetAll(); // tests
} // namespace PendingTransfer
