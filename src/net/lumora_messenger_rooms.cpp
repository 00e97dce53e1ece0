#include "net/lumora_messenger_rooms.h"

#include "net/json_transport.h"

#include <QJsonArray>
#include <QVariant>
#include <cmath>

namespace {

using namespace ServiceReply;
using namespace LumoraAPI;

constexpr double timeout = 8;

const QString networkFailed = QStringLiteral("네트워크 오류");
const QString networkShort = QStringLiteral("네트워크"); // the feature stickers' own word

// "ok" true, or the integer 1 that some of the service's handlers answer with.
bool okOrOne(const QJsonObject& reply) {
    const QJsonValue ok = reply.value("ok");
    return (ok.isBool() && ok.toBool()) || (ok.isDouble() && ok.toDouble() == 1.0);
}

// The text of "error" when the key is there at all, else of "err", else the fallback.
QString anyErrorText(const QJsonObject& reply, const QString& fallback) {
    if (reply.contains("error")) return textOf(reply.value("error"));
    if (reply.contains("err")) return textOf(reply.value("err"));
    return fallback;
}

// An integer "seq" as it is, a fractional one cut toward zero; 0 when there is none that fits.
qint64 seqOf(const QJsonValue& v) {
    if (!v.isDouble()) return 0;
    const QVariant exact = v.toVariant();
    if (exact.typeId() == QMetaType::LongLong) return exact.toLongLong();
    const double t = std::trunc(v.toDouble());
    if (!std::isfinite(t) || t < -9223372036854775808.0 || t >= 9223372036854775808.0) return 0;
    return static_cast<qint64>(t);
}

QJsonObject messageBody(const QString& token, const MessageSend& m) {
    return {{"token", token}, {"room", m.room}, {"kind", m.kind}, {"body", m.body}, {"cid", m.cid}};
}

QJsonObject transferBody(const QString& token, const WalletTransfer& t) {
    return {{"token", token}, {"to", t.to},    {"asset", t.asset}, {"amount", QString::number(t.amount)},
            {"memo", t.memo}, {"idem", t.idem}};
}

// A reply with "ok" true but no transaction id (or an empty one) says the service took the request without
// saying what became of it: that is not a refusal, and treating it as one would let the caller pay again
// under a new idempotency key.
bool acceptedWithoutTxid(const QJsonObject& reply) {
    const std::optional<QString> txid = string(reply, "txid");
    return okTrue(reply) && (!txid || txid->isEmpty());
}

} // namespace

namespace LumoraAPI {

TextResult readRoomDM(const JsonObjectResult& r) {
    if (!r.ok()) return TextResult::failure(MsgErr(networkFailed));
    const auto room = string(r.value(), "room");
    if (okTrue(r.value()) && room) return TextResult::success(*room);
    return TextResult::failure(MsgErr(stringOr(r.value(), "error", QStringLiteral("방 생성 실패"))));
}

TextResult readDmRoom(const JsonObjectResult& r) {
    if (!r.ok()) return TextResult::failure(MsgErr(networkShort));
    if (const auto room = string(r.value(), "room")) return TextResult::success(*room);
    return TextResult::failure(MsgErr(anyErrorText(r.value(), QStringLiteral("방 생성 실패"))));
}

DoneResult readMsgSend(const JsonObjectResult& r) {
    if (!r.ok()) return DoneResult::failure(MsgErr(networkFailed));
    if (okTrue(r.value())) return DoneResult::success({});
    return DoneResult::failure(MsgErr(stringOr(r.value(), "error", QStringLiteral("전송 실패"))));
}

DoneResult readSendMessage(const JsonObjectResult& r) {
    if (!r.ok()) return DoneResult::failure(MsgErr(networkShort));
    if (okOrOne(r.value())) return DoneResult::success({});
    return DoneResult::failure(MsgErr(anyErrorText(r.value(), QStringLiteral("전송 거부"))));
}

DoneResult readMsgAck(const JsonObjectResult& r) {
    if (!r.ok()) return DoneResult::failure(MsgErr(networkFailed));
    if (okTrue(r.value())) return DoneResult::success({});
    return DoneResult::failure(MsgErr(stringOr(r.value(), "error", QStringLiteral("확인 처리 실패"))));
}

bool readAckMessage(const JsonObjectResult& r) {
    return r.ok() && okOrOne(r.value());
}

InboxResult readStickerInbox(const JsonObjectResult& r) {
    if (!r.ok()) return InboxResult::failure(MsgErr(networkFailed));
    const QJsonObject& reply = r.value();
    const QJsonValue items = reply.value("items");
    const auto refused = [&] {
        return InboxResult::failure(MsgErr(stringOr(reply, "error", QStringLiteral("인박스 조회 실패"))));
    };
    if (!okTrue(reply) || !items.isArray()) return refused();
    QList<StickerInboxItem> out;
    for (const QJsonValue& v : items.toArray()) {
        if (!v.isObject()) return refused();
        if (auto item = StickerInboxItem::fromDict(v.toObject())) out.append(*item);
    }
    return InboxResult::success(out);
}

InboxItemResult readStickerOpen(const JsonObjectResult& r, const QString& rid) {
    if (!r.ok()) return InboxItemResult::failure(MsgErr(networkFailed));
    const QJsonObject& reply = r.value();
    const auto room = string(reply, "room"), from = string(reply, "from"), body = string(reply, "body");
    if (!okTrue(reply) || !room || !from || !body)
        return InboxItemResult::failure(MsgErr(stringOr(reply, "err", QStringLiteral("열람 실패"))));
    StickerInboxItem item;
    item.room = room;
    item.seq = seqOf(reply.value("seq"));
    item.ts = 0;
    item.from = from;
    item.friend_ = true;
    item.body = body;
    item.rid = rid;
    return InboxItemResult::success(item);
}

DoneResult readStickerDismiss(const JsonObjectResult& r) {
    if (!r.ok()) return DoneResult::failure(MsgErr(networkFailed));
    if (okTrue(r.value())) return DoneResult::success({});
    return DoneResult::failure(MsgErr(stringOr(r.value(), "err", QStringLiteral("처리 실패"))));
}

ObjectResult readWallet(const JsonObjectResult& r) {
    if (!r.ok()) return ObjectResult::failure(MsgErr(networkFailed));
    const QJsonObject& reply = r.value();
    if (okTrue(reply)) return ObjectResult::success(reply);
    auto text = string(reply, "error");
    if (!text) text = string(reply, "err");
    return ObjectResult::failure(MsgErr(text.value_or(QStringLiteral("잔액 조회 실패"))));
}

WalletSendOutcome readWalletSend(const JsonObjectResult& r) {
    if (!r.ok() || acceptedWithoutTxid(r.value())) return WalletSendOutcome::unconfirmed();
    const QJsonObject& reply = r.value();
    if (okTrue(reply)) return {Result<QString, MsgErr>::success(*string(reply, "txid"))};
    const QString code = stringOr(reply, "err", {});
    QString text = stringOr(reply, "error", {});
    if (text.isEmpty()) text = featureWalletErrText(code);
    if (text.isEmpty()) text = stringOr(reply, "msg", {});
    if (text.isEmpty()) text = QStringLiteral("송금 실패(잔액부족 등)");
    return {Result<QString, MsgErr>::failure(MsgErr(text, code))};
}

FeatureSendOutcome readWalletSendEx(const JsonObjectResult& r) {
    if (!r.ok() || acceptedWithoutTxid(r.value())) return FeatureSendOutcome::unconfirmed();
    const QJsonObject& reply = r.value();
    if (okTrue(reply)) return FeatureSendOutcome::ok(*string(reply, "txid"));
    const QString err = stringOr(reply, "err", {});
    QString text = stringOr(reply, "error", {});
    if (text.isEmpty()) text = err;
    if (text.isEmpty()) text = stringOr(reply, "msg", {});
    return FeatureSendOutcome::fail(err.isEmpty() ? text : err, text);
}

void roomDM(const ServiceEndpoint& at, const QString& token, const QString& peer, TextCompletion completion) {
    postJSON(at.base + "/api/room/dm", QJsonObject{{"token", token}, {"peer", peer}}, timeout,
             [completion = std::move(completion)](const JsonObjectResult& r) { completion(readRoomDM(r)); });
}

void dmRoom(const ServiceEndpoint& at, const QString& token, const QString& peer, TextCompletion completion) {
    postJSON(at.base + "/api/room/dm", QJsonObject{{"token", token}, {"peer", peer}}, timeout,
             [completion = std::move(completion)](const JsonObjectResult& r) { completion(readDmRoom(r)); });
}

void msgSend(const ServiceEndpoint& at, const QString& token, const MessageSend& m,
             DoneCompletion completion) {
    postJSON(at.base + "/api/msg/send", messageBody(token, m), timeout,
             [completion = std::move(completion)](const JsonObjectResult& r) { completion(readMsgSend(r)); });
}

void sendMessage(const ServiceEndpoint& at, const QString& token, const MessageSend& m,
                 DoneCompletion completion) {
    postJSON(
        at.base + "/api/msg/send", messageBody(token, m), timeout,
        [completion = std::move(completion)](const JsonObjectResult& r) { completion(readSendMessage(r)); });
}

void msgAck(const ServiceEndpoint& at, const QString& token, const QString& room, qint64 seq,
            DoneCompletion completion) {
    postJSON(at.base + "/api/msg/ack", QJsonObject{{"token", token}, {"room", room}, {"seq", seq}}, timeout,
             [completion = std::move(completion)](const JsonObjectResult& r) { completion(readMsgAck(r)); });
}

void ackMessage(const ServiceEndpoint& at, const QString& token, const QString& room, qint64 seq,
                BoolCompletion completion) {
    postJSON(
        at.base + "/api/msg/ack", QJsonObject{{"token", token}, {"room", room}, {"seq", seq}}, timeout,
        [completion = std::move(completion)](const JsonObjectResult& r) { completion(readAckMessage(r)); });
}

void stickerInbox(const ServiceEndpoint& at, const QString& token, InboxCompletion completion) {
    getJSON(
        at.base + "/api/sticker/inbox?token=" + token, timeout,
        [completion = std::move(completion)](const JsonObjectResult& r) { completion(readStickerInbox(r)); });
}

void stickerOpen(const ServiceEndpoint& at, const QString& token, const QString& rid,
                 InboxItemCompletion completion) {
    postJSON(at.base + "/api/sticker/open", QJsonObject{{"token", token}, {"rid", rid}}, timeout,
             [rid, completion = std::move(completion)](const JsonObjectResult& r) {
                 completion(readStickerOpen(r, rid));
             });
}

void stickerDismiss(const ServiceEndpoint& at, const QString& token, const QString& rid,
                    DoneCompletion completion) {
    postJSON(at.base + "/api/sticker/dismiss", QJsonObject{{"token", token}, {"rid", rid}}, timeout,
             [completion = std::move(completion)](const JsonObjectResult& r) {
                 completion(readStickerDismiss(r));
             });
}

void wallet(const ServiceEndpoint& at, const QString& token, ObjectCompletion completion) {
    getJSON(at.base + "/api/wallet?token=" + token, timeout,
            [completion = std::move(completion)](const JsonObjectResult& r) { completion(readWallet(r)); });
}

void walletSend(const ServiceEndpoint& at, const QString& token, const WalletTransfer& t,
                WalletSendCompletion completion) {
    postJSON(
        at.base + "/api/wallet/send", transferBody(token, t), timeout,
        [completion = std::move(completion)](const JsonObjectResult& r) { completion(readWalletSend(r)); });
}

void walletSendEx(const ServiceEndpoint& at, const QString& token, const WalletTransfer& t,
                  FeatureSendCompletion completion) {
    postJSON(
        at.base + "/api/wallet/send", transferBody(token, t), timeout,
        [completion = std::move(completion)](const JsonObjectResult& r) { completion(readWalletSendEx(r)); });
}

} // namespace LumoraAPI
