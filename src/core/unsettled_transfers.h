#pragma once

#include "core/result.h"

#include <QList>
#include <QString>

// A wallet transfer as the user asked for it. Compared field by field, so a recipient or memo that
// holds the separator of some joined text can never make two transfers one intent. The account is
// the one that made the transfer: a log-in as someone else never inherits its key.
struct WalletIntent {
    QString account;
    QString to;
    qint64 amount = 0;
    QString asset;
    QString memo;
    friend bool operator==(const WalletIntent&, const WalletIntent&) = default;
};

// The transfers whose fate is not known yet, each with its idempotency key, in
// "unsettled-transfers.json" of the data folder. Every window that pays takes its key here, and the
// key is on disk before the request leaves: a repeat of the same intent sends the same key whatever
// happened in between (a lost answer, a closed window, a quit, a crash), and several unsettled
// intents keep several keys. A key ends only when its transfer is settled. The file is read at each
// call, so it is the one truth for every window. Main thread only.
namespace UnsettledTransfers {

inline constexpr const char* fileName = "unsettled-transfers.json";
QString path();

struct Entry {
    WalletIntent intent;
    QString key;
    friend bool operator==(const Entry&, const Entry&) = default;
};

// The key kept for this intent, or a new one (an upper-case UUID) written to the file first. A
// failure says why the file could not be written: then nothing may be sent.
Result<QString, QString> keyFor(const WalletIntent& intent);
// The service confirmed the transfer or refused it with a reason it names: its key is done with.
void settled(const QString& key);
// Every unsettled transfer, oldest first.
QList<Entry> entries();

// What the user is told at launch about the transfers still unsettled; empty when there are none.
QString launchNotice(const QList<Entry>& entries);

} // namespace UnsettledTransfers
