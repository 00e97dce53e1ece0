#include "selftest/checks_services.h"

#include "account/lumora_session.h"
#include "core/exchange_records.h"
#include "net/json_transport.h"
#include "net/lumora_messenger_rooms.h"
#include "net/lumora_report.h"
#include "selftest/self_test.h"
#include "social/amount_colour.h"

#include <QRegularExpression>

namespace {

std::optional<QJsonObject> object(const char* json) {
    return jsonObjectBody(QByteArray(json));
}

} // namespace

void selfTestGroup5(SelfTest& t) {
    t.check(validAmount("10") == 10, QStringLiteral("금액 유효 정수: 10"));
    t.check(!validAmount("0"), QStringLiteral("금액 0 거부"));
    t.check(!validAmount("-5"), QStringLiteral("금액 음수 거부"));
    t.check(!validAmount("1.5"), QStringLiteral("금액 소수 거부"));
    t.check(!validAmount(""), QStringLiteral("금액 빈문자열 거부"));
    t.check(!validAmount("abc"), QStringLiteral("금액 비숫자 거부"));
}

void selfTestGroup6(SelfTest& t) {
    using namespace ServiceReply;
    const auto token = object(R"({"ok":true,"token":"kxv482"})");
    t.check(token && okTrue(*token) && string(*token, "token") == QStringLiteral("kxv482"),
            QStringLiteral("JSON 파싱: ok/token 필드"));
    const auto error = object(R"({"error":"auth"})");
    t.check(error && !okTrue(*error) && string(*error, "error") == QStringLiteral("auth"),
            QStringLiteral("JSON 파싱: error 필드"));
}

void selfTestGroup7(SelfTest& t) {
    const auto array = jsonObjectArrayBody(
        R"([{"id":"memotest02","name":"메모테스트2","아바타색":"#c05b2e"},{"id":"nofield01","name":"노필드"}])");
    const auto users = array ? LumoraAPI::readUsers(JsonArrayResult::success(*array), {})
                             : LumoraAPI::UsersResult::failure(MsgErr({}));
    if (!users.ok() || users.value().isEmpty()) {
        t.check(false, QStringLiteral("한글키 배열 파싱"));
        return;
    }
    const QList<LumoraUser>& list = users.value();
    t.check(list.size() == 2, QStringLiteral("한글키 배열 파싱: 2건 → %1").arg(list.size()));
    const QString first = list.first().avatarHex.value_or(QStringLiteral("nil"));
    t.check(first == QLatin1String("#c05b2e"), QStringLiteral("한글키 아바타색 파싱: ") + first);
    t.check(!list.last().avatarHex, QStringLiteral("아바타색 없을 때 nil 폴백"));
    const Rgba fallback = colorFromHex(std::nullopt);
    t.check(colorFromHex(list.first().avatarHex) != fallback,
            QStringLiteral("아바타색 hex→NSColor 변환(기본색과 다름)"));
    t.check(colorFromHex(list.last().avatarHex) == fallback, QStringLiteral("아바타색 nil→기본색 폴백"));
}

void selfTestGroup8(SelfTest& t) {
    const auto roundTrip = [](const StickerBody& body) -> std::optional<StickerBody> {
        const auto encoded = body.encode();
        if (!encoded.ok()) return std::nullopt;
        const auto decoded = StickerBody::decode(encoded.value());
        if (!decoded.ok()) return std::nullopt;
        return decoded.value();
    };

    StickerBody one;
    one.text = QStringLiteral("안녕하세요 😊\n둘째 줄");
    one.r = 0.5, one.g = 0.6, one.b = 0.7, one.a = 1.0;
    one.fontSize = 14;
    if (const auto back = roundTrip(one)) {
        t.check(back->text == one.text, QStringLiteral("스티커body 왕복: 한글/이모지/개행 보존"));
        t.check(!back->reply_to, QStringLiteral("스티커body 왕복: reply_to 없음 보존"));
    } else {
        t.check(false, QStringLiteral("스티커body 왕복: 인코딩/디코딩 실패"));
    }

    StickerBody two;
    two.text = QStringLiteral("답장입니다");
    two.reply_to = 7;
    two.attachments = QStringList{QStringLiteral("blob:abc")};
    const auto back = roundTrip(two);
    if (!back) {
        t.check(false, QStringLiteral("스티커body 왕복: reply_to 인코딩/디코딩 실패"));
        return;
    }
    t.check(back->reply_to == 7,
            QStringLiteral("스티커body 왕복: reply_to 보존 → %1").arg(back->reply_to.value_or(-1)));
    t.check(back->attachments == QStringList{QStringLiteral("blob:abc")},
            QStringLiteral("스티커body 왕복: attachments 보존"));
}

void selfTestGroup9(SelfTest& t) {
    const char* rawStranger = R"({"rid":"1ba176b5ced117a66b34f8e2","ts":1700000001,"friend":false})";
    const auto reply =
        object(R"({"ok":true,"items":[{"room":"dm_a_b","seq":3,"ts":1700000000,)"
               R"("from":"sticktest03","friend":true,"body":"{}"},)"
               R"({"rid":"1ba176b5ced117a66b34f8e2","ts":1700000001,"friend":false}],"count":2})");
    const auto inbox = reply ? LumoraAPI::readStickerInbox(JsonObjectResult::success(*reply))
                             : LumoraAPI::InboxResult::failure(MsgErr({}));
    if (!inbox.ok()) {
        t.check(false, QStringLiteral("인박스 파싱: 최상위 객체/items 배열"));
    } else {
        const QList<StickerInboxItem>& items = inbox.value();
        t.check(items.size() == 2, QStringLiteral("인박스 파싱: 2건 → %1").arg(items.size()));
        if (!items.isEmpty()) {
            const StickerInboxItem &first = items.first(), &last = items.last();
            t.check(first.friend_, QStringLiteral("인박스 파싱: friend=true 보존"));
            t.check(!last.friend_, QStringLiteral("인박스 파싱: friend=false 보존"));
            t.check(first.seq == 3,
                    QStringLiteral("인박스 파싱: seq 정수 보존 → %1").arg(first.seq.value_or(-1)));
            t.check(last.rid == QStringLiteral("1ba176b5ced117a66b34f8e2"),
                    QStringLiteral("인박스 파싱: 비친구 rid 보존"));
            t.check(
                !last.room && !last.from && !last.body,
                QStringLiteral(
                    "인박스 파싱: 비친구 항목은 room/from/body 없음 — 코드가 애초에 알 방법이 없어야 함"));
        }
        t.check(!QRegularExpression("(from|room)").match(QString::fromUtf8(rawStranger)).hasMatch(),
                QStringLiteral("인박스 파싱: 비친구 원문에 from/room 키 자체가 없음(정규식)"));
    }
    const QJsonObject noSeq{{"room", "dm_a_b"}, {"from", "x"}, {"friend", true}, {"body", "{}"}};
    t.check(!StickerInboxItem::fromDict(noSeq), QStringLiteral("인박스 파싱: seq 누락 항목 거부"));
    const QJsonObject noRid{{"ts", 1700000001}, {"friend", false}};
    t.check(!StickerInboxItem::fromDict(noRid), QStringLiteral("인박스 파싱: 비친구 rid 누락 항목 거부"));
}

void selfTestGroup10(SelfTest& t) {
    const auto open = object(R"({"ok":true,"room":"dm_a_c","from":"stranger01","seq":1,"body":"{}"})");
    if (!open) {
        t.check(false, QStringLiteral("2단계: open 응답 파싱"));
    } else {
        const auto item = LumoraAPI::readStickerOpen(JsonObjectResult::success(*open), QStringLiteral("r1"));
        t.check(item.ok() && item.value().from == QStringLiteral("stranger01"),
                QStringLiteral("2단계: open 응답에서 from 복원"));
    }
    const auto failed = object(R"({"ok":false,"err":"not_found"})");
    if (!failed) {
        t.check(false, QStringLiteral("2단계: 실패 응답 파싱"));
    } else {
        const auto item =
            LumoraAPI::readStickerOpen(JsonObjectResult::success(*failed), QStringLiteral("r1"));
        const QJsonValue ok = failed->value("ok");
        t.check(ok.isBool() && !ok.toBool() && !item.ok() && item.error().text == QLatin1String("not_found"),
                QStringLiteral("2단계: 실패 응답은 not_found로 통일"));
    }
}

void selfTestGroup33(SelfTest& t) {
    // The cloud link's summary belongs to the account floor's link state; the check reads only what
    // the line must and must not hold.
    const QString line = LumoraReport::diagnostics({LumoraSession::shared().memoOwner, QString()});
    t.check(line.contains(QStringLiteral("앱 v")) && line.contains(QLatin1String("Linux")),
            QStringLiteral("신고 진단: 버전·OS 포함"));
    t.check(!line.contains(QStringLiteral("비밀번호")) && !line.contains(QLatin1String("token")),
            QStringLiteral("신고 진단 반증: 비밀번호·토큰 미포함"));
}
