#pragma once

#include "core/exchange_records.h"
#include "net/auth_transport.h"

#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

// Where the memo cloud calls go and how long a retry waits; the application uses standard(), tests
// their own server and short waits.
struct MemoEndpoint {
    QString base;
    RetryDelay retryDelay;
    static MemoEndpoint standard(); // LumoraConfig::memoBase(), NetRetry::delay
};

// A deleted note as the merge protocol carries it: its id and the moment of deletion.
struct MemoTombstone {
    QString id;
    double ts = 0;
    friend bool operator==(const MemoTombstone&, const MemoTombstone&) = default;
};

using MemoDoneCompletion = std::function<void(const Result<Done, MsgErr>&)>;
using MemoTokenCompletion = std::function<void(const Result<QString, MsgErr>&)>;
using MemoItemsCompletion = std::function<void(const Result<QList<MemoMergeItem>, MsgErr>&)>;
using SetNamesCompletion = std::function<void(const Result<QStringList, MsgErr>&)>;

// A pull's reply: the digest of its body (`pullDigest`) and its items, unless the body was the one
// the caller has seen already: then the items are not read again. Only the digest is kept, so a
// large reply is not held in memory to be compared with the next one.
struct MemoPulled {
    std::optional<QList<MemoMergeItem>> items; // none: the body repeats the one seen
    QByteArray digest;
};
using MemoPulledCompletion = std::function<void(const Result<MemoPulled, MsgErr>&)>;

// Texts shared by the memo calls.
namespace MemoTexts {
inline const QString congested = QStringLiteral("서버가 혼잡합니다 — 잠시 후 자동으로 다시 시도합니다");
inline const QString connection = QStringLiteral("루모라 클라우드 연결 실패");
} // namespace MemoTexts

// Account and merge calls of the memo cloud. Completions run on the network thread (or synchronously
// when the URL does not form); callers hop to the main thread themselves. Failures are MsgErr with an
// empty code; an HTTP status is never a failure by itself.
namespace LumoraMemoAPI {
inline const QString mergeKey = QStringLiteral("sticky");

// "sticky" for the shared set, else "sticky-" and four hex digits per user-perceived character.
QString mergeKeyFor(const std::optional<QString>& setName);

void registerAccount(const QString& owner, const QString& password, MemoDoneCompletion completion);
void login(const QString& owner, const QString& password, MemoTokenCompletion completion);
void mergePush(const QString& token, const QString& key, const QList<MemoMergeItem>& items,
               const QList<MemoTombstone>& deleted, MemoItemsCompletion completion);
inline void mergePush(const QString& token, const QList<MemoMergeItem>& items,
                      const QList<MemoTombstone>& deleted, MemoItemsCompletion completion) {
    mergePush(token, mergeKey, items, deleted, std::move(completion));
}
void mergePull(const QString& token, const QString& key, MemoItemsCompletion completion);
inline void mergePull(const QString& token, MemoItemsCompletion completion) {
    mergePull(token, mergeKey, std::move(completion));
}

// The same calls against a given endpoint.
void registerAccount(const MemoEndpoint& at, const QString& owner, const QString& password,
                     MemoDoneCompletion completion);
void login(const MemoEndpoint& at, const QString& owner, const QString& password,
           MemoTokenCompletion completion);
void mergePush(const MemoEndpoint& at, const QString& token, const QString& key,
               const QList<MemoMergeItem>& items, const QList<MemoTombstone>& deleted,
               MemoItemsCompletion completion);
void mergePull(const MemoEndpoint& at, const QString& token, const QString& key,
               MemoItemsCompletion completion);
// The pull, given the digest of a reply read before (`seen`, empty when none).
void mergePull(const MemoEndpoint& at, const QString& token, const QString& key, const QByteArray& seen,
               MemoPulledCompletion completion);
// What a pull reply's body is compared by: its 64-bit XXH3 hash and its length.
QByteArray pullDigest(const QByteArray& body);

// The moves out of a key, kept under a small key of their own: one entry per note that left it, dated
// by the cloud when it left, so that a computer can learn whether its copy is still there without the
// whole set.
QString movedOutKeyFor(const QString& key);
// Records that the note left `key`; success when the cloud answers "ok" true.
void markMovedOut(const MemoEndpoint& at, const QString& token, const QString& key, const QString& id,
                  MemoDoneCompletion completion);
using MovedOut = QHash<QString, double>; // note id -> the cloud's time of its last move out
using MovedOutCompletion = std::function<void(const Result<MovedOut, MsgErr>&)>;
void movedOut(const MemoEndpoint& at, const QString& token, const QString& key,
              MovedOutCompletion completion);
// The items of a pull reply's body, read as mergePull reads them.
Result<QList<MemoMergeItem>, MsgErr> pulledItems(const QByteArray& body);
} // namespace LumoraMemoAPI

// The registry of note-set names, a merge collection of its own on the memo cloud.
namespace LumoraSetsAPI {
inline const QString key = QStringLiteral("sticky_sets");

// Registers the name as it is, dated now; without a completion the outcome is dropped.
void upsert(const QString& token, const QString& setName, MemoDoneCompletion completion = {});
// The registered names in first-seen order, without "", "sticky" and repeats (canonically equal
// names count once).
void list(const QString& token, SetNamesCompletion completion);

void upsert(const MemoEndpoint& at, const QString& token, const QString& setName,
            MemoDoneCompletion completion);
void list(const MemoEndpoint& at, const QString& token, SetNamesCompletion completion);

// The list rule over the items of a reply.
QStringList setNamesFrom(const QList<QJsonObject>& items);
} // namespace LumoraSetsAPI
