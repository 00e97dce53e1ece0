#pragma once

#include "core/wallet_codes.h"
#include "net/lumora_messenger_api.h"

#include <QJsonObject>

// The messenger service's room, message, sticker-inbox and wallet calls: the second half of
// LumoraAPI, on the same transport and the same completion rules. Four requests have two entry points
// each that read the reply differently: roomDM/dmRoom, msgSend/sendMessage, msgAck/ackMessage and
// walletSend/walletSendEx; the first of each pair serves the social windows, the second the feature
// stickers. An "auth" text or code means the messenger session has expired; the callers act on it.
namespace LumoraAPI {

// The result of a transfer from the send-money window. Without an answer (unconfirmed) the money may
// have moved: the caller keeps its idempotency key and reads the balance again.
struct WalletSendOutcome {
    std::optional<Result<QString, MsgErr>> answer; // the transaction id or the refusal; absent: unconfirmed

    bool confirmed() const { return answer.has_value(); }
    static WalletSendOutcome unconfirmed() { return {}; }
};

using InboxResult = Result<QList<StickerInboxItem>, MsgErr>;
using InboxItemResult = Result<StickerInboxItem, MsgErr>;
using ObjectResult = Result<QJsonObject, MsgErr>;

using BoolCompletion = std::function<void(bool)>;
using InboxCompletion = std::function<void(const InboxResult&)>;
using InboxItemCompletion = std::function<void(const InboxItemResult&)>;
using ObjectCompletion = std::function<void(const ObjectResult&)>;
using WalletSendCompletion = std::function<void(const WalletSendOutcome&)>;
using FeatureSendCompletion = std::function<void(const FeatureSendOutcome&)>;

// What a message or transfer carries besides the token.
struct MessageSend {
    QString room;
    QString kind = QStringLiteral("text"); // "text", or "sticker" with a StickerBody JSON text as body
    QString body;
    QString cid; // the client's message id: the same on a retry of the same text
};
struct WalletTransfer {
    QString to;
    QString asset;
    qint64 amount = 0; // goes out as its decimal text
    QString memo;
    QString idem; // the idempotency key: the same until a transfer is confirmed
};

void roomDM(const ServiceEndpoint& at, const QString& token, const QString& peer, TextCompletion completion);
void dmRoom(const ServiceEndpoint& at, const QString& token, const QString& peer, TextCompletion completion);
void msgSend(const ServiceEndpoint& at, const QString& token, const MessageSend& m,
             DoneCompletion completion);
void sendMessage(const ServiceEndpoint& at, const QString& token, const MessageSend& m,
                 DoneCompletion completion);
void msgAck(const ServiceEndpoint& at, const QString& token, const QString& room, qint64 seq,
            DoneCompletion completion);
// True only when the server confirmed; a refusal and a transport failure alike give false.
void ackMessage(const ServiceEndpoint& at, const QString& token, const QString& room, qint64 seq,
                BoolCompletion completion);
void stickerInbox(const ServiceEndpoint& at, const QString& token, InboxCompletion completion);
// The inbox entry `rid` of a stranger, opened: its room, sender and body.
void stickerOpen(const ServiceEndpoint& at, const QString& token, const QString& rid,
                 InboxItemCompletion completion);
void stickerDismiss(const ServiceEndpoint& at, const QString& token, const QString& rid,
                    DoneCompletion completion);
// The whole reply: the balances under the asset codes.
void wallet(const ServiceEndpoint& at, const QString& token, ObjectCompletion completion);
void walletSend(const ServiceEndpoint& at, const QString& token, const WalletTransfer& t,
                WalletSendCompletion completion);
void walletSendEx(const ServiceEndpoint& at, const QString& token, const WalletTransfer& t,
                  FeatureSendCompletion completion);

inline void roomDM(const QString& token, const QString& peer, TextCompletion c) {
    roomDM(standardEndpoint(), token, peer, std::move(c));
}
inline void dmRoom(const QString& token, const QString& peer, TextCompletion c) {
    dmRoom(standardEndpoint(), token, peer, std::move(c));
}
inline void msgSend(const QString& token, const MessageSend& m, DoneCompletion c) {
    msgSend(standardEndpoint(), token, m, std::move(c));
}
inline void sendMessage(const QString& token, const MessageSend& m, DoneCompletion c) {
    sendMessage(standardEndpoint(), token, m, std::move(c));
}
inline void msgAck(const QString& token, const QString& room, qint64 seq, DoneCompletion c) {
    msgAck(standardEndpoint(), token, room, seq, std::move(c));
}
inline void ackMessage(const QString& token, const QString& room, qint64 seq, BoolCompletion c) {
    ackMessage(standardEndpoint(), token, room, seq, std::move(c));
}
inline void stickerInbox(const QString& token, InboxCompletion c) {
    stickerInbox(standardEndpoint(), token, std::move(c));
}
inline void stickerOpen(const QString& token, const QString& rid, InboxItemCompletion c) {
    stickerOpen(standardEndpoint(), token, rid, std::move(c));
}
inline void stickerDismiss(const QString& token, const QString& rid, DoneCompletion c) {
    stickerDismiss(standardEndpoint(), token, rid, std::move(c));
}
inline void wallet(const QString& token, ObjectCompletion c) {
    wallet(standardEndpoint(), token, std::move(c));
}
inline void walletSend(const QString& token, const WalletTransfer& t, WalletSendCompletion c) {
    walletSend(standardEndpoint(), token, t, std::move(c));
}
inline void walletSendEx(const QString& token, const WalletTransfer& t, FeatureSendCompletion c) {
    walletSendEx(standardEndpoint(), token, t, std::move(c));
}

// The reading rules, over what the transport handed over.
TextResult readRoomDM(const JsonObjectResult& r);
TextResult readDmRoom(const JsonObjectResult& r);
DoneResult readMsgSend(const JsonObjectResult& r);
DoneResult readSendMessage(const JsonObjectResult& r);
DoneResult readMsgAck(const JsonObjectResult& r);
bool readAckMessage(const JsonObjectResult& r);
InboxResult readStickerInbox(const JsonObjectResult& r);
InboxItemResult readStickerOpen(const JsonObjectResult& r, const QString& rid);
DoneResult readStickerDismiss(const JsonObjectResult& r);
ObjectResult readWallet(const JsonObjectResult& r);
WalletSendOutcome readWalletSend(const JsonObjectResult& r);
FeatureSendOutcome readWalletSendEx(const JsonObjectResult& r);

} // namespace LumoraAPI
