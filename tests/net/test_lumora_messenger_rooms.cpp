#include "net/lumora_messenger_rooms.h"
#include "net_probe.h"
#include "service_cases.h"

QString shown(const StickerInboxItem& i) {
    return QString("%1|%2|%3|%4|%5|%6|%7")
        .arg(i.room.value_or("-"), i.seq ? QString::number(*i.seq) : "-", QString::number(i.ts),
             i.from.value_or("-"), i.friend_ ? "friend" : "stranger", i.body.value_or("-"),
             i.rid.value_or("-"));
}
QString shown(const QList<StickerInboxItem>& items) {
    QStringList out;
    for (const StickerInboxItem& i : items)
        out << shown(i);
    return out.join(' ');
}

namespace {
using namespace LumoraAPI;

QString roomDM(const JsonObjectResult& r) {
    return outcome(readRoomDM(r));
}
QString dmRoom(const JsonObjectResult& r) {
    return outcome(readDmRoom(r));
}
QString msgSend(const JsonObjectResult& r) {
    return outcome(readMsgSend(r));
}
QString sendMessage(const JsonObjectResult& r) {
    return outcome(readSendMessage(r));
}
QString msgAck(const JsonObjectResult& r) {
    return outcome(readMsgAck(r));
}
QString ackMessage(const JsonObjectResult& r) {
    return shown(readAckMessage(r));
}
QString inbox(const JsonObjectResult& r) {
    return outcome(readStickerInbox(r));
}
QString open(const JsonObjectResult& r) {
    return outcome(readStickerOpen(r, "rid9"));
}
QString dismiss(const JsonObjectResult& r) {
    return outcome(readStickerDismiss(r));
}
QString wallet(const JsonObjectResult& r) {
    return outcome(readWallet(r));
}
QString shownSend(const WalletSendOutcome& o) {
    return o.confirmed() ? outcome(*o.answer) : "unconfirmed";
}
QString walletSend(const JsonObjectResult& r) {
    return shownSend(readWalletSend(r));
}
QString shownFeature(const FeatureSendOutcome& o) {
    switch (o.kind) {
    case FeatureSendOutcome::Kind::ok:
        return "ok " + o.txid;
    case FeatureSendOutcome::Kind::fail:
        return "fail " + o.code + "|" + o.text;
    case FeatureSendOutcome::Kind::unconfirmed:
        break;
    }
    return "unconfirmed";
}
QString walletSendEx(const JsonObjectResult& r) {
    return shownFeature(readWalletSendEx(r));
}
} // namespace

TEST(LumoraMessengerRooms, ReplyToOutcome) {
    const ReadCase<JsonObjectResult> cases[] = {
        {"roomDM needs ok", roomDM, R"({"room":"r1"})", "✗ 방 생성 실패"},
        {"roomDM", roomDM, R"({"ok":true,"room":"r1"})", "= r1"},
        {"roomDM refused", roomDM, R"({"error":"auth","err":"x"})", "✗ auth"},
        {"roomDM transport", roomDM, nullptr, "✗ 네트워크 오류"},
        {"dmRoom reads no ok", dmRoom, R"({"room":"r1"})", "= r1"},
        {"dmRoom", dmRoom, R"({"ok":true,"room":"r1"})", "= r1"},
        {"dmRoom numeric error", dmRoom, R"({"error":42})", "✗ 42"},
        {"dmRoom err", dmRoom, R"({"err":"auth"})", "✗ auth"},
        {"dmRoom error wins", dmRoom, R"({"error":"x","err":"y"})", "✗ x"},
        {"dmRoom nothing", dmRoom, R"({"ok":true})", "✗ 방 생성 실패"},
        {"dmRoom transport", dmRoom, "<html>", "✗ 네트워크"},
        {"msgSend reads no err", msgSend, R"({"ok":false,"err":"auth"})", "✗ 전송 실패"},
        {"msgSend ok 1 is no success", msgSend, R"({"ok":1})", "✗ 전송 실패"},
        {"msgSend", msgSend, R"({"ok":true})", "="},
        {"msgSend transport", msgSend, nullptr, "✗ 네트워크 오류"},
        {"sendMessage reads err", sendMessage, R"({"ok":false,"err":"auth"})", "✗ auth"},
        {"sendMessage ok 1", sendMessage, R"({"ok":1})", "="},
        {"sendMessage nothing", sendMessage, "{}", "✗ 전송 거부"},
        {"sendMessage transport", sendMessage, nullptr, "✗ 네트워크"},
        {"msgAck nothing", msgAck, "{}", "✗ 확인 처리 실패"},
        {"msgAck", msgAck, R"({"ok":true})", "="},
        {"ackMessage nothing", ackMessage, "{}", "false"},
        {"ackMessage", ackMessage, R"({"ok":true})", "true"},
        {"ackMessage ok 1", ackMessage, R"({"ok":1})", "true"},
        {"ackMessage transport", ackMessage, nullptr, "false"},
        {"inbox empty", inbox, R"({"ok":true,"items":[]})", "="},
        {"inbox without ok", inbox, R"({"items":[]})", "✗ 인박스 조회 실패"},
        {"inbox item not an object", inbox, R"({"ok":true,"items":[1]})", "✗ 인박스 조회 실패"},
        {"inbox rejected entries skipped", inbox,
         R"({"ok":true,"items":[{"friend":true,"room":"r"},{"rid":"x","ts":5,"friend":false},)"
         R"({"room":"r","seq":3,"ts":1,"from":"a","friend":true,"body":"{}"}]})",
         "= -|-|5|-|stranger|-|x r|3|1|a|friend|{}|-"},
        {"inbox refused", inbox, R"({"error":"auth"})", "✗ auth"},
        {"inbox transport", inbox, nullptr, "✗ 네트워크 오류"},
        {"open", open, R"({"ok":true,"room":"r","from":"a","body":"b","seq":7.9,"ts":99})",
         "= r|7|0|a|friend|b|rid9"},
        {"open without seq", open, R"({"ok":true,"room":"r","from":"a","body":"b"})",
         "= r|0|0|a|friend|b|rid9"},
        {"open seq beyond 64 bits", open, R"({"ok":true,"room":"r","from":"a","body":"b","seq":1e30})",
         "= r|0|0|a|friend|b|rid9"},
        {"open without body", open, R"({"ok":true,"room":"r","from":"a"})", "✗ 열람 실패"},
        {"open reads err only", open, R"({"error":"x"})", "✗ 열람 실패"},
        {"open err", open, R"({"ok":false,"err":"not_found"})", "✗ not_found"},
        {"open transport", open, nullptr, "✗ 네트워크 오류"},
        {"dismiss reads err only", dismiss, R"({"error":"x"})", "✗ 처리 실패"},
        {"dismiss err", dismiss, R"({"err":"x"})", "✗ x"},
        {"dismiss", dismiss, R"({"ok":true})", "="},
        {"wallet whole reply", wallet, R"({"ok":true,"LMR":5,"Qira":"1.5"})",
         R"(= {"LMR":5,"Qira":"1.5","ok":true})"},
        {"wallet err", wallet, R"({"err":"auth"})", "✗ auth"},
        {"wallet error wins", wallet, R"({"error":"e","err":"auth"})", "✗ e"},
        {"wallet nothing", wallet, "{}", "✗ 잔액 조회 실패"},
        {"wallet transport", wallet, nullptr, "✗ 네트워크 오류"},
        {"send confirmed", walletSend, R"({"ok":true,"txid":"tx1"})", "= tx1"},
        {"send code mapped", walletSend, R"({"ok":false,"err":"insufficient"})",
         "✗ 잔액이 부족합니다 [insufficient]"},
        {"send error text wins", walletSend, R"({"err":"insufficient","error":"limit"})",
         "✗ limit [insufficient]"},
        {"send unknown code", walletSend, R"({"err":"zzz"})", "✗ 송금 실패(잔액부족 등) [zzz]"},
        {"send unknown code with msg", walletSend, R"({"err":"zzz","msg":"m"})", "✗ m [zzz]"},
        {"send nothing", walletSend, "{}", "✗ 송금 실패(잔액부족 등)"},
        {"send accepted without txid", walletSend, R"({"ok":true})", "unconfirmed"},
        {"send txid not a string", walletSend, R"({"ok":true,"txid":5})", "unconfirmed"},
        {"send empty txid", walletSend, R"({"ok":true,"txid":""})", "unconfirmed"},
        {"send transport", walletSend, nullptr, "unconfirmed"},
        {"send unreadable", walletSend, "<html>", "unconfirmed"},
        {"sendEx confirmed", walletSendEx, R"({"ok":true,"txid":"tx1"})", "ok tx1"},
        {"sendEx err", walletSendEx, R"({"err":"insufficient"})", "fail insufficient|insufficient"},
        {"sendEx error text, err code", walletSendEx, R"({"error":"limit","err":"insufficient"})",
         "fail insufficient|limit"},
        {"sendEx msg", walletSendEx, R"({"msg":"m"})", "fail m|m"},
        {"sendEx nothing", walletSendEx, "{}", "fail |"},
        {"sendEx accepted without txid", walletSendEx, R"({"ok":true})", "unconfirmed"},
        {"sendEx empty txid", walletSendEx, R"({"ok":true,"txid":""})", "unconfirmed"},
        {"sendEx transport", walletSendEx, nullptr, "unconfirmed"},
    };
    checkReading(cases, reply);
}

TEST(LumoraMessengerRooms, RequestsAsReceived) {
    FakeServiceServer server;
    server.route("vesk", "POST", "/api/room/dm", {FakeReply::json(200, R"({"ok":true,"room":"r1"})")});
    server.route("vesk", "POST", "/api/msg/send", {FakeReply::json(200, R"({"ok":true})")});
    server.route("vesk", "POST", "/api/msg/ack", {FakeReply::json(200, R"({"ok":1})")});
    server.route("vesk", "GET", "/api/sticker/inbox", {FakeReply::json(200, R"({"ok":true,"items":[]})")});
    server.route("vesk", "POST", "/api/sticker/open",
                 {FakeReply::json(200, R"({"ok":true,"room":"r","from":"a","body":"b","seq":2})")});
    server.route("vesk", "POST", "/api/sticker/dismiss", {FakeReply::json(200, R"({"ok":true})")});
    server.route("vesk", "GET", "/api/wallet", {FakeReply::json(200, R"({"ok":true,"LMR":1})")});
    server.route("vesk", "POST", "/api/wallet/send",
                 {FakeReply::json(200, R"({"ok":true,"txid":"t1"})"), FakeReply::closeConnection()});
    const ServiceEndpoint at{server.serviceBase("vesk")};

    Probe<TextResult> roomA, roomB;
    Probe<DoneResult> sent, sticker, acked, dismissed;
    Probe<bool> ackedEx;
    Probe<InboxResult> inbox;
    Probe<InboxItemResult> opened;
    Probe<ObjectResult> balances;
    Probe<WalletSendOutcome> paid;
    LumoraAPI::roomDM(at, "tok", "peer1", roomA.completion());
    LumoraAPI::dmRoom(at, "tok", "peer1", roomB.completion());
    LumoraAPI::msgSend(at, "tok", {"r1", "text", "안녕", "c1"}, sent.completion());
    LumoraAPI::sendMessage(at, "tok", {"r1", "sticker", R"({"text":"x"})", "c2"}, sticker.completion());
    LumoraAPI::msgAck(at, "tok", "r1", 42, acked.completion());
    LumoraAPI::ackMessage(at, "tok", "r1", 9007199254740993, ackedEx.completion());
    LumoraAPI::stickerInbox(at, "tok", inbox.completion());
    LumoraAPI::stickerOpen(at, "tok", "rid1", opened.completion());
    LumoraAPI::stickerDismiss(at, "tok", "rid2", dismissed.completion());
    LumoraAPI::wallet(at, "tok", balances.completion());
    LumoraAPI::walletSend(at, "tok", {"bob", "LMR", 1500, "메모", "idem-1"}, paid.completion());
    ASSERT_TRUE(paid.wait());
    // The same transfer again, its reply lost with the connection: undecided, never a refusal.
    Probe<FeatureSendOutcome> lostEx;
    LumoraAPI::walletSendEx(at, "tok", {"bob", "LMR", -3, "", "idem-2"}, lostEx.completion());
    for (auto* p : {&roomA, &roomB})
        ASSERT_TRUE(p->wait());
    for (auto* p : {&sent, &sticker, &acked, &dismissed})
        ASSERT_TRUE(p->wait());
    ASSERT_TRUE(ackedEx.wait() && inbox.wait() && opened.wait() && balances.wait() && lostEx.wait());

    EXPECT_EQ(outcome(roomA.first()), "= r1");
    EXPECT_EQ(outcome(roomB.first()), "= r1");
    EXPECT_EQ(outcome(sent.first()), "=");
    EXPECT_EQ(outcome(sticker.first()), "=");
    EXPECT_EQ(outcome(acked.first()), "✗ 확인 처리 실패"); // "ok": 1 is only the feature stickers' success
    EXPECT_TRUE(ackedEx.first());
    EXPECT_EQ(outcome(inbox.first()), "=");
    EXPECT_EQ(outcome(opened.first()), "= r|2|0|a|friend|b|rid1");
    EXPECT_EQ(outcome(dismissed.first()), "=");
    EXPECT_EQ(outcome(balances.first()), R"(= {"LMR":1,"ok":true})");
    EXPECT_EQ(shownSend(paid.first()), "= t1");
    EXPECT_EQ(shownFeature(lostEx.first()), "unconfirmed");

    const auto rooms = server.requests("vesk", "/api/room/dm");
    ASSERT_EQ(rooms.size(), 2);
    EXPECT_EQ(rooms[0].method, "POST");
    EXPECT_EQ(rooms[0].header("Content-Type"), "application/json");
    EXPECT_EQ(rooms[0].jsonBody(), (QJsonObject{{"token", "tok"}, {"peer", "peer1"}}));
    EXPECT_EQ(rooms[1].jsonBody(), rooms[0].jsonBody());

    QList<QJsonObject> messages;
    for (const auto& r : server.requests("vesk", "/api/msg/send"))
        messages << r.jsonBody();
    ASSERT_EQ(messages.size(), 2);
    if (messages[0].value("cid") != QJsonValue("c1")) std::swap(messages[0], messages[1]);
    EXPECT_EQ(
        messages[0],
        (QJsonObject{{"token", "tok"}, {"room", "r1"}, {"kind", "text"}, {"body", "안녕"}, {"cid", "c1"}}));
    EXPECT_EQ(messages[1].value("kind"), QJsonValue("sticker"));

    // "seq" a JSON integer, exact beyond 2^53.
    QList<QByteArray> acks;
    for (const auto& r : server.requests("vesk", "/api/msg/ack"))
        acks << r.body;
    ASSERT_EQ(acks.size(), 2);
    std::sort(acks.begin(), acks.end());
    EXPECT_TRUE(acks[0].contains(R"("seq":42)")) << acks[0].toStdString();
    EXPECT_TRUE(acks[1].contains(R"("seq":9007199254740993)")) << acks[1].toStdString();

    for (const char* path : {"/api/sticker/inbox", "/api/wallet"}) {
        const auto got = server.requests("vesk", path);
        ASSERT_EQ(got.size(), 1) << path;
        EXPECT_EQ(got[0].method, "GET");
        EXPECT_EQ(got[0].query, "token=tok");
    }
    EXPECT_EQ(server.requests("vesk", "/api/sticker/open").value(0).jsonBody(),
              (QJsonObject{{"token", "tok"}, {"rid", "rid1"}}));
    EXPECT_EQ(server.requests("vesk", "/api/sticker/dismiss").value(0).jsonBody(),
              (QJsonObject{{"token", "tok"}, {"rid", "rid2"}}));

    // The amount a JSON string of its decimal form, the sign kept.
    const auto transfers = server.requests("vesk", "/api/wallet/send");
    ASSERT_GE(transfers.size(), 2);
    EXPECT_EQ(transfers[0].jsonBody(), (QJsonObject{{"token", "tok"},
                                                    {"to", "bob"},
                                                    {"asset", "LMR"},
                                                    {"amount", "1500"},
                                                    {"memo", "메모"},
                                                    {"idem", "idem-1"}}));
    EXPECT_EQ(transfers[1].jsonBody().value("amount"), QJsonValue("-3"));
}
