#pragma once

#include "core/result.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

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
// "unsettled-transfers.json" of the data folder. A key is on disk before its request leaves and ends
// only when its transfer is settled (or the user marks it checked), so a closed window, a quit or a
// crash keeps it. Several entries may hold the same intent: the user asked for a new transfer while an
// earlier one was still unsettled. The file is read at each call, so it is the one truth for every
// window; a settlement that could not be written is kept for the rest of the run. Main thread only.
namespace UnsettledTransfers {

inline constexpr const char* fileName = "unsettled-transfers.json";
QString path();

struct Entry {
    WalletIntent intent;
    QString key;
    friend bool operator==(const Entry&, const Entry&) = default;
};

// What a read of the store found. A file that cannot be opened is left as it is (its keys may still be
// needed); a file that opens but holds no store is set aside and the store starts again.
struct Reading {
    enum class Problem { none, unreadable, setAside };
    QList<Entry> entries; // oldest first
    Problem problem = Problem::none;
    QString aside; // setAside: where the file went
};
Reading read();

// The newest entry of this intent, if any.
std::optional<Entry> latestFor(const Reading& reading, const WalletIntent& intent);

// A new key for the intent (an upper-case UUID), written to the file first; the failure is what the
// user is told, for then nothing may be sent.
Result<QString, QString> newKey(const WalletIntent& intent);

// How a transfer ended: paid (the service's transaction id) or refused with a code it names.
struct Settlement {
    QString key;
    std::optional<QString> txid;
    QString code; // refused
    QString text; // refused: the service's own text, when it gave one
};
// The transfer is done with: its key leaves the store and every listener hears of it.
void settled(const Settlement& settlement);
// The user checked these transfers (the balance says what happened): their keys leave the store.
void forget(const QStringList& keys);
// Hears every settlement of this run until `owner` goes: a window that shows a transfer as
// unconfirmed shows how it ended, whichever window settled it.
void onSettled(QObject* owner, std::function<void(const Settlement&)> listener);

// The user's texts: a press that could not use the store, and the launch notice about the account's
// unsettled transfers (empty when there is nothing to tell).
inline const QString notReadText =
    QStringLiteral("송금 기록을 읽지 못해 보내지 않았습니다 — 잔액을 확인하세요");
inline const QString notSavedText = QStringLiteral("송금 기록을 저장하지 못해 보내지 않았습니다");
inline const QString setAsideText =
    QStringLiteral("송금 기록이 손상되어 옆에 두었습니다 — 잔액을 확인하세요");
QString launchNotice(const Reading& reading, const std::optional<QString>& account);
// The keys the launch notice lists for the account.
QStringList launchKeys(const Reading& reading, const std::optional<QString>& account);

} // namespace UnsettledTransfers
