#include "net/lumora_feed_api.h"

#include "net/json_transport.h"

namespace {

using namespace ServiceReply;
using namespace LumoraFeedAPI;

constexpr double timeout = 8;

const QString connectionFailed = QStringLiteral("피드 서버 연결 실패");

// The reply's "error" string, else the call's own text.
MsgErr refusal(const QJsonObject& reply, const QString& fallback) {
    return MsgErr(stringOr(reply, "error", fallback));
}

} // namespace

namespace LumoraFeedAPI {

FeedResult readFeed(const JsonObjectResult& r) {
    if (!r.ok()) return FeedResult::failure(MsgErr(connectionFailed));
    if (okTrue(r.value())) return FeedResult::success(r.value());
    return FeedResult::failure(refusal(r.value(), QStringLiteral("피드 조회 실패")));
}

DoneResult readSetChannels(const JsonObjectResult& r) {
    if (!r.ok()) return DoneResult::failure(MsgErr(connectionFailed));
    const QJsonObject& reply = r.value();
    if (okTrue(reply)) return DoneResult::success({});
    // A service that says "ok": false has not stored the choice, whether or not it says why.
    const QJsonValue ok = reply.value("ok");
    const bool refusedOutright = ok.isBool() && !ok.toBool();
    if (refusedOutright || reply.contains("error"))
        return DoneResult::failure(refusal(reply, QStringLiteral("채널 설정 실패")));
    return DoneResult::success({});
}

CouponResult readClaimCoupon(const JsonObjectResult& r) {
    if (!r.ok()) return CouponResult::failure(MsgErr(connectionFailed));
    const QJsonObject& reply = r.value();
    if (const auto coupon = string(reply, "coupon")) {
        const QJsonValue already = reply.value("already");
        return CouponResult::success({*coupon, already.isBool() && already.toBool()});
    }
    return CouponResult::failure(refusal(reply, QStringLiteral("쿠폰 발급 실패")));
}

DoneResult readCrewPost(const JsonObjectResult& r) {
    if (!r.ok()) return DoneResult::failure(MsgErr(connectionFailed));
    const QJsonObject& reply = r.value();
    if (okTrue(reply)) return DoneResult::success({});
    if (const auto missing = string(reply, "missing"))
        return DoneResult::failure(MsgErr(QStringLiteral("게재 자격 미달: ") + *missing));
    return DoneResult::failure(refusal(reply, QStringLiteral("게시 실패")));
}

TextResult readShareCreate(const JsonObjectResult& r) {
    if (!r.ok()) return TextResult::failure(MsgErr(connectionFailed));
    if (const auto sid = string(r.value(), "sid")) return TextResult::success(*sid);
    return TextResult::failure(refusal(r.value(), QStringLiteral("공유링크 생성 실패")));
}

void feed(const ServiceEndpoint& at, const QString& owner, FeedCompletion completion) {
    getJSON(at.base + "/api/feed?owner=" + queryValue(owner), timeout,
            [completion = std::move(completion)](const JsonObjectResult& r) { completion(readFeed(r)); });
}

void setChannels(const ServiceEndpoint& at, const QString& owner, int brand, int event, int crew,
                 DoneCompletion completion) {
    const QJsonObject body{{"owner", owner}, {"brand", brand}, {"event", event}, {"crew", crew}};
    postJSON(
        at.base + "/api/channels", body, timeout,
        [completion = std::move(completion)](const JsonObjectResult& r) { completion(readSetChannels(r)); });
}

void claimCoupon(const ServiceEndpoint& at, const QString& owner, const QString& eventId,
                 CouponCompletion completion) {
    postJSON(
        at.base + "/api/coupon/claim", QJsonObject{{"owner", owner}, {"event_id", eventId}}, timeout,
        [completion = std::move(completion)](const JsonObjectResult& r) { completion(readClaimCoupon(r)); });
}

void crewPost(const ServiceEndpoint& at, const QString& owner, const QString& text,
              DoneCompletion completion) {
    postJSON(
        at.base + "/api/crew/post", QJsonObject{{"owner", owner}, {"text", text}}, timeout,
        [completion = std::move(completion)](const JsonObjectResult& r) { completion(readCrewPost(r)); });
}

void shareCreate(const ServiceEndpoint& at, const QString& owner, const QString& brandId,
                 TextCompletion completion) {
    postJSON(
        at.base + "/api/share/create", QJsonObject{{"owner", owner}, {"brand_id", brandId}}, timeout,
        [completion = std::move(completion)](const JsonObjectResult& r) { completion(readShareCreate(r)); });
}

} // namespace LumoraFeedAPI
