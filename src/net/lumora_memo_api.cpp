#include "net/lumora_memo_api.h"

#include "core/clock.h"
#include "core/lumora_config.h"
#include "core/memo_token.h"
#include "net/net_retry.h"

#include <QJsonArray>
#include <QSet>
#include <QTextBoundaryFinder>
#include <QtEndian>

// Compiled in: the program needs no hashing library beside it.
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace {

using MsgDone = Result<Done, MsgErr>;
using MsgToken = Result<QString, MsgErr>;
using MsgItems = Result<QList<MemoMergeItem>, MsgErr>;
using MsgNames = Result<QStringList, MsgErr>;

const QString registerFailed = QStringLiteral("루모라 클라우드 가입 실패");
const QString loginFailed = QStringLiteral("루모라 클라우드 로그인 실패");
const QString pushFailed = QStringLiteral("동기화 저장 실패");
const QString pullFailed = QStringLiteral("동기화 조회 실패");
const QString upsertFailed = QStringLiteral("세트 등록 실패");
const QString listFailed = QStringLiteral("세트 목록 조회 실패");

enum class CongestedText { Own, Connection };

// The text of a transport failure: the congestion notice (where the call gives it) or the
// connection text.
MsgErr transportFailure(const NetFailure& f, CongestedText congestion) {
    if (congestion == CongestedText::Own && isNetErr(f, NetErr::Kind::Congested))
        return MsgErr(MemoTexts::congested);
    return MsgErr(MemoTexts::connection);
}

// A reply without the call's success keys: its "error" string, else the call's own text.
MsgErr refusal(const QJsonObject& reply, const QString& fallback) {
    const QJsonValue e = reply.value("error");
    return MsgErr(e.isString() ? e.toString() : fallback);
}

bool okTrue(const QJsonObject& reply) {
    const QJsonValue ok = reply.value("ok");
    return ok.isBool() && ok.toBool();
}

// "items" as an array of objects, or nothing.
std::optional<QList<QJsonObject>> itemObjects(const QJsonObject& reply) {
    const QJsonValue v = reply.value("items");
    if (!v.isArray()) return std::nullopt;
    QList<QJsonObject> out;
    for (const QJsonValue& e : v.toArray()) {
        if (!e.isObject()) return std::nullopt;
        out.append(e.toObject());
    }
    return out;
}

QList<MemoMergeItem> mergeItems(const QList<QJsonObject>& objects) {
    QList<MemoMergeItem> out;
    for (const QJsonObject& o : objects)
        if (auto item = MemoMergeItem::from(o)) out.append(*item);
    return out;
}

// The items of a merge reply when the reply has them (and "ok" true where the call asks for it).
MsgItems readItemsReply(const JsonObjectResult& r, bool needsOk, const QString& fallback) {
    if (!r.ok()) return MsgItems::failure(transportFailure(r.error(), CongestedText::Own));
    const QJsonObject& reply = r.value();
    const auto objects = itemObjects(reply);
    if (objects && (!needsOk || okTrue(reply))) return MsgItems::success(mergeItems(*objects));
    return MsgItems::failure(refusal(reply, fallback));
}

} // namespace

MemoEndpoint MemoEndpoint::standard() {
    return {LumoraConfig::memoBase(), NetRetry::delay};
}

namespace LumoraMemoAPI {

QString mergeKeyFor(const std::optional<QString>& setName) {
    if (!setName || setName->isEmpty()) return mergeKey;
    const QString& name = *setName;
    QString key = QStringLiteral("sticky-");
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, name);
    qsizetype start = 0;
    while (start < name.size()) {
        qsizetype end = graphemes.toNextBoundary();
        if (end <= start) end = name.size();
        // Only the first scalar of a character counts, and only its low 16 bits.
        const char32_t scalar = QStringView(name).mid(start, end - start).toUcs4().value(0);
        key += QStringLiteral("%1").arg(uint(scalar & 0xFFFF), 4, 16, QLatin1Char('0'));
        start = end;
    }
    return key;
}

void registerAccount(const MemoEndpoint& at, const QString& owner, const QString& password,
                     MemoDoneCompletion completion) {
    postJSON(at.base + "/api/auth/register", QJsonObject{{"owner", owner}, {"password", password}},
             [completion = std::move(completion)](const JsonObjectResult& r) {
                 if (!r.ok())
                     return completion(MsgDone::failure(transportFailure(r.error(), CongestedText::Own)));
                 if (okTrue(r.value())) return completion(MsgDone::success({}));
                 completion(MsgDone::failure(refusal(r.value(), registerFailed)));
             });
}

void login(const MemoEndpoint& at, const QString& owner, const QString& password,
           MemoTokenCompletion completion) {
    postJSON(at.base + "/api/auth/login", QJsonObject{{"owner", owner}, {"password", password}},
             [completion = std::move(completion)](const JsonObjectResult& r) {
                 if (!r.ok())
                     return completion(MsgToken::failure(transportFailure(r.error(), CongestedText::Own)));
                 const QJsonValue token = r.value().value("token");
                 if (okTrue(r.value()) && token.isString())
                     return completion(MsgToken::success(token.toString()));
                 completion(MsgToken::failure(refusal(r.value(), loginFailed)));
             });
}

void mergePush(const MemoEndpoint& at, const QString& token, const QString& key,
               const QList<MemoMergeItem>& items, const QList<MemoTombstone>& deleted,
               MemoItemsCompletion completion) {
    QJsonArray itemDicts, tombstones;
    for (const MemoMergeItem& item : items)
        itemDicts.append(item.toDict());
    for (const MemoTombstone& t : deleted)
        tombstones.append(QJsonObject{{"id", t.id}, {"ts", t.ts}});
    const QJsonObject body{{"key", key}, {"items", itemDicts}, {"deleted", tombstones}};
    AuthTransport::postJSON(at.base + "/api/merge", token, body, 25, at.retryDelay,
                            [completion = std::move(completion)](const JsonObjectResult& r) {
                                completion(readItemsReply(r, true, pushFailed));
                            });
}

void mergePull(const MemoEndpoint& at, const QString& token, const QString& key,
               MemoItemsCompletion completion) {
    AuthTransport::getJSON(at.base + "/api/merge?key=" + key, token, 8, at.retryDelay,
                           [completion = std::move(completion)](const JsonObjectResult& r) {
                               completion(readItemsReply(r, false, pullFailed));
                           });
}

void mergePull(const MemoEndpoint& at, const QString& token, const QString& key, const QByteArray& seen,
               MemoPulledCompletion completion) {
    // The attempt that completes the call is the last one the glance saw.
    struct Glanced {
        QByteArray digest;
        bool same = false;
    };
    auto glanced = std::make_shared<Glanced>();
    AuthTransport::getJSON(
        at.base + "/api/merge?key=" + key, token, 8, at.retryDelay,
        [glanced, seen](const QByteArray& body) {
            glanced->digest = pullDigest(body);
            glanced->same = !seen.isEmpty() && glanced->digest == seen;
            return glanced->same;
        },
        [glanced, completion = std::move(completion)](const JsonObjectResult& r) {
            using Pulled = Result<MemoPulled, MsgErr>;
            if (r.ok() && glanced->same) return completion(Pulled::success({std::nullopt, glanced->digest}));
            const MsgItems items = readItemsReply(r, false, pullFailed);
            if (!items.ok()) return completion(Pulled::failure(items.error()));
            completion(Pulled::success({items.value(), glanced->digest}));
        });
}

QByteArray pullDigest(const QByteArray& body) {
    // Told apart from the reply before it, not from a forger: the server can send any body anyway.
    // A 64-bit hash with the length is a few hundredths of the price of a cryptographic one.
    QByteArray digest(16, Qt::Uninitialized);
    qToBigEndian<quint64>(XXH3_64bits(body.constData(), size_t(body.size())), digest.data());
    qToBigEndian<quint64>(quint64(body.size()), digest.data() + 8);
    return digest;
}

namespace {
const QString movedOutPrefix = QStringLiteral("moved-out:");
} // namespace

// An entry's id is never a note's: a deletion of the note, sent to any key, leaves it alone.
QString movedOutKeyFor(const QString& key) {
    return key + QStringLiteral("_moved");
}

void markMovedOut(const MemoEndpoint& at, const QString& token, const QString& key, const QString& id,
                  MemoDoneCompletion completion) {
    const QJsonObject body{
        {"key", movedOutKeyFor(key)},
        {"items", QJsonArray{QJsonObject{{"id", movedOutPrefix + id}, {"ts", nowSeconds()}}}},
        {"deleted", QJsonArray{}}};
    AuthTransport::postJSON(at.base + "/api/merge", token, body, 15, at.retryDelay,
                            [completion = std::move(completion)](const JsonObjectResult& r) {
                                if (!r.ok())
                                    return completion(
                                        MsgDone::failure(transportFailure(r.error(), CongestedText::Own)));
                                if (okTrue(r.value())) return completion(MsgDone::success({}));
                                completion(MsgDone::failure(refusal(r.value(), pushFailed)));
                            });
}

void movedOut(const MemoEndpoint& at, const QString& token, const QString& key,
              MovedOutCompletion completion) {
    AuthTransport::getJSON(at.base + "/api/merge?key=" + movedOutKeyFor(key), token, 8, at.retryDelay,
                           [completion = std::move(completion)](const JsonObjectResult& r) {
                               const MsgItems items = readItemsReply(r, false, pullFailed);
                               if (!items.ok())
                                   return completion(Result<MovedOut, MsgErr>::failure(items.error()));
                               MovedOut out;
                               for (const MemoMergeItem& i : items.value())
                                   if (i.id.startsWith(movedOutPrefix)) {
                                       const QString id = i.id.mid(movedOutPrefix.size());
                                       out.insert(id, std::max(out.value(id, i.ts), i.ts));
                                   }
                               completion(Result<MovedOut, MsgErr>::success(out));
                           });
}

Result<QList<MemoMergeItem>, MsgErr> pulledItems(const QByteArray& body) {
    const std::optional<QJsonObject> reply = jsonObjectBody(body);
    return readItemsReply(reply ? JsonObjectResult::success(*reply)
                                : JsonObjectResult::failure(NetErr::decode()),
                          false, pullFailed);
}

void registerAccount(const QString& owner, const QString& password, MemoDoneCompletion completion) {
    registerAccount(MemoEndpoint::standard(), owner, password, std::move(completion));
}
void login(const QString& owner, const QString& password, MemoTokenCompletion completion) {
    login(MemoEndpoint::standard(), owner, password, std::move(completion));
}
void mergePush(const QString& token, const QString& key, const QList<MemoMergeItem>& items,
               const QList<MemoTombstone>& deleted, MemoItemsCompletion completion) {
    mergePush(MemoEndpoint::standard(), token, key, items, deleted, std::move(completion));
}
void mergePull(const QString& token, const QString& key, MemoItemsCompletion completion) {
    mergePull(MemoEndpoint::standard(), token, key, std::move(completion));
}

} // namespace LumoraMemoAPI

namespace LumoraSetsAPI {

QStringList setNamesFrom(const QList<QJsonObject>& items) {
    QStringList names;
    QSet<QString> seen; // canonical (composed) forms
    for (const QJsonObject& item : items) {
        const QJsonValue id = item.value("id");
        if (!id.isString()) continue;
        const QString name = id.toString();
        const QString canonical = name.normalized(QString::NormalizationForm_C);
        if (name.isEmpty() || canonical == LumoraMemoAPI::mergeKey || seen.contains(canonical)) continue;
        seen.insert(canonical);
        names.append(name);
    }
    return names;
}

void upsert(const MemoEndpoint& at, const QString& token, const QString& setName,
            MemoDoneCompletion completion) {
    const QJsonObject body{{"key", key},
                           {"items", QJsonArray{QJsonObject{{"id", setName}, {"ts", nowSeconds()}}}},
                           {"deleted", QJsonArray{}}};
    AuthTransport::postJSON(
        at.base + "/api/merge", token, body, 15, at.retryDelay,
        [completion = std::move(completion)](const JsonObjectResult& r) {
            if (!completion) return;
            // Registering a set is background work: every transport failure,
            // congestion included, reads as the connection text.
            if (!r.ok())
                return completion(MsgDone::failure(transportFailure(r.error(), CongestedText::Connection)));
            if (okTrue(r.value())) return completion(MsgDone::success({}));
            completion(MsgDone::failure(refusal(r.value(), upsertFailed)));
        });
}

void list(const MemoEndpoint& at, const QString& token, SetNamesCompletion completion) {
    AuthTransport::getJSON(at.base + "/api/merge?key=" + key, token, 8, at.retryDelay,
                           [completion = std::move(completion)](const JsonObjectResult& r) {
                               if (!r.ok())
                                   return completion(
                                       MsgNames::failure(transportFailure(r.error(), CongestedText::Own)));
                               if (const auto objects = itemObjects(r.value()))
                                   return completion(MsgNames::success(setNamesFrom(*objects)));
                               completion(MsgNames::failure(refusal(r.value(), listFailed)));
                           });
}

void upsert(const QString& token, const QString& setName, MemoDoneCompletion completion) {
    upsert(MemoEndpoint::standard(), token, setName, std::move(completion));
}
void list(const QString& token, SetNamesCompletion completion) {
    list(MemoEndpoint::standard(), token, std::move(completion));
}

} // namespace LumoraSetsAPI
