#pragma once

#include "core/exchange_records.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

// What the merge does with a pulled note.
enum class PullDecision { apply, keepLocal, skip };

// The client's memory of what the memo cloud holds: per note, the server time of its last known cloud
// version ("s") and the signature of the local note at that moment ("g"; absent: the local note is
// still to be sent). It belongs to one memo account and lives in "sync-ledger.json" beside the note
// file, read at most once per run on first use. Another account's ledger waits beside it in a file of
// the same form until that account logs in again, so its notes are never taken for this account's.
// record() and forget() change memory only; the pull and push write the file once when they end,
// and only when something changed. Main thread only.
class SyncLedgerStore {
public:
    // `path` is asked where the file is at each read and write.
    explicit SyncLedgerStore(std::function<QString()> path);

    // Another owner puts this ledger aside, takes up the one kept for `owner` (or an empty one),
    // clears initialPullDone and writes the file; the same owner changes nothing.
    void bind(const QString& owner);
    // Log-out: the entries stay with their owner for the next log-in; no pull done, no retry pending.
    void reset();
    // Writes the file when it differs from what was last read or written.
    void persist();

    std::optional<QString> sig(const QString& id);
    std::optional<double> serverTs(const QString& id);
    void record(const QString& id, double serverTs, const std::optional<QString>& sig);
    // The move that put the note in its set, as this account's cloud knows it
    // (MemoMergeItem::setSince, "m"); record() keeps it. Recorded only for a note it knows.
    std::optional<double> setSince(const QString& id);
    void recordSetSince(const QString& id, double since);
    void forget(const QString& id);
    QString owner();
    // The account whose cloud knows this note: the current owner, another account whose ledger
    // waits aside, or nobody (empty).
    QString ownerKnowing(const QString& id);
    // Known to another account's ledger and not to this one: never sent with this owner's token.
    bool belongsElsewhere(const QString& id);

    // Notes deleted here that the cloud has not acknowledged yet, each with the account whose cloud
    // is to hear of it (empty: whoever logs in next). Kept in the file whatever account is bound.
    struct Deletion {
        QString owner;
        QString id;
        double ts = 0;
        friend bool operator==(const Deletion&, const Deletion&) = default;
    };
    QList<Deletion> deletions();
    void setDeletions(const QList<Deletion>& deletions);

    // While the note file could not be written, the ledger file is not written either: it must
    // never say the cloud holds content that the note file lacks. Held changes go out with the
    // first persist() after the hold ends.
    void holdWrites(bool hold) { writesHeld_ = hold; }
    // Told after each write of a file that failed; whoever owns the retry calls persist() again.
    std::function<void()> writeFailed;

    // 15 s after the first failed push, then twice the last wait, at most 300 s.
    void nextRetryDelay();
    // Changes whenever an answer of sig(), serverTs(), owner(), ownerKnowing() or belongsElsewhere()
    // may have changed, so a caller can keep what it compared against the ledger until then.
    quint64 revision() const { return revision_; }

    bool initialPullDone = false; // a pull in which every set answered has ended for this owner
    bool pushAfterPull = false;   // a push asked for before that pull; the pull runs it
    bool pushInFlight = false;
    bool pushAgain = false; // a push asked for while one was in flight
    double retryDelay = 0;  // seconds before the next push retry; 0 after a clean push

private:
    void loadIfNeeded();
    QString asidePath(const QString& owner) const;
    void readAside();

    std::function<QString()> path_;
    bool loaded_ = false;
    bool changed_ = false; // memory differs from the file
    QString owner_;
    QHash<QString, QJsonObject> map_;
    QHash<QString, QString> elsewhere_; // note id -> the other account whose ledger knows it
    QList<Deletion> deletions_;
    // The previous account's entries whose own file could not be written yet: until it is, this
    // file keeps them (and that account), so a restart cannot take them for nobody's.
    QHash<QString, QHash<QString, QJsonObject>> asideUnwritten_; // by owner
    bool writesHeld_ = false;
    bool writeFailureLogged_ = false;
    void logWriteFailure(const QString& failure);
    quint64 revision_ = 1;
};

namespace SyncLedger {
inline constexpr const char* fileName = "sync-ledger.json";
QString ledgerPath(); // beside notes.json; the folder is made when missing

// The process-wide ledger and its operations.
SyncLedgerStore& shared();
inline void bind(const QString& owner) {
    shared().bind(owner);
}
inline void reset() {
    shared().reset();
}
inline void persist() {
    shared().persist();
}
inline std::optional<QString> sig(const QString& id) {
    return shared().sig(id);
}
inline std::optional<double> serverTs(const QString& id) {
    return shared().serverTs(id);
}
inline void record(const QString& id, double serverTs, const std::optional<QString>& sig) {
    shared().record(id, serverTs, sig);
}
inline void forget(const QString& id) {
    shared().forget(id);
}
inline void nextRetryDelay() {
    shared().nextRetryDelay();
}

// The signature of a note's content: SHA-256, as 64 lower-case hex digits, of signedText() followed
// by "|set=" and the set name. Times and the device name are no content. Equal content gives an equal
// signature in every run: the links are signed in sorted order, whatever order the note holds them in.
QString signature(const MemoMergeItem& item);
// The signed content: the item's merge dictionary without "ts", "baseTs", "mergedAt", "mergedFrom",
// "device" and "setSince", as compact JSON with sorted keys and "/" written as "\/". A number that is not
// finite is written as null, so the rest of the note still counts.
QByteArray signedText(const MemoMergeItem& item);

PullDecision pullDecision(double remoteTs, std::optional<double> knownServerTs, bool localDirty,
                          bool sameContent, double localUpdatedAt);
double retryDelayAfter(double current);
} // namespace SyncLedger
