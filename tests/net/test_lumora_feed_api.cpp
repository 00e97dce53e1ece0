#include "net/lumora_feed_api.h"
#include "net_probe.h"
#include "service_cases.h"

namespace LumoraFeedAPI {
QString shown(const Coupon& c) {
    return c.coupon + (c.already ? " (already)" : "");
}
} // namespace LumoraFeedAPI

namespace {
using namespace LumoraFeedAPI;

QString feed(const JsonObjectResult& r) {
    return outcome(readFeed(r));
}
QString channels(const JsonObjectResult& r) {
    return outcome(readSetChannels(r));
}
QString coupon(const JsonObjectResult& r) {
    return outcome(readClaimCoupon(r));
}
QString crew(const JsonObjectResult& r) {
    return outcome(readCrewPost(r));
}
QString share(const JsonObjectResult& r) {
    return outcome(readShareCreate(r));
}
const QString connection = "✗ 피드 서버 연결 실패";
} // namespace

TEST(LumoraFeedAPI, ReplyToOutcome) {
    const ReadCase<JsonObjectResult> cases[] = {
        {"feed whole reply", feed, R"({"ok":true,"brand":{"id":"b"}})",
         R"(= {"brand":{"id":"b"},"ok":true})"},
        {"feed refused silently", feed, R"({"ok":false})", "✗ 피드 조회 실패"},
        {"feed refused", feed, R"({"error":"auth"})", "✗ auth"},
        {"feed transport", feed, nullptr, connection},
        {"feed array body", feed, "[]", connection},
        {"channels ok", channels, R"({"ok":true})", "="},
        {"channels empty object", channels, "{}", "="},
        {"channels explicit ok false", channels, R"({"ok":false})", "✗ 채널 설정 실패"},
        {"channels ok false with error", channels, R"({"ok":false,"error":"owner"})", "✗ owner"},
        {"channels numeric error", channels, R"({"error":3})", "✗ 채널 설정 실패"},
        {"channels null error", channels, R"({"error":null})", "✗ 채널 설정 실패"},
        {"channels error", channels, R"({"error":"bad"})", "✗ bad"},
        {"channels transport", channels, nullptr, connection},
        {"coupon whatever ok says", coupon, R"({"ok":false,"coupon":"C-1"})", "= C-1"},
        {"coupon already", coupon, R"({"coupon":"C-1","already":true})", "= C-1 (already)"},
        {"coupon already not a boolean", coupon, R"({"coupon":"C-1","already":1})", "= C-1"},
        {"coupon closed", coupon, R"({"error":"closed"})", "✗ closed"},
        {"coupon nothing", coupon, R"({"ok":true})", "✗ 쿠폰 발급 실패"},
        {"coupon transport", coupon, nullptr, connection},
        {"crew missing wins", crew, R"({"missing":"레벨 3","error":"x"})", "✗ 게재 자격 미달: 레벨 3"},
        {"crew ok with missing", crew, R"({"ok":true,"missing":"레벨 3"})", "="},
        {"crew error", crew, R"({"error":"x"})", "✗ x"},
        {"crew nothing", crew, "{}", "✗ 게시 실패"},
        {"crew transport", crew, "<html>", connection},
        {"share sid wins", share, R"({"sid":"s1","error":"x"})", "= s1"},
        {"share error", share, R"({"error":"x"})", "✗ x"},
        {"share nothing", share, R"({"ok":true})", "✗ 공유링크 생성 실패"},
        {"share transport", share, nullptr, connection},
    };
    checkReading(cases, reply);
}

TEST(LumoraFeedAPI, RequestsAsReceived) {
    FakeServiceServer server;
    server.route("feed", "GET", "/api/feed", {FakeReply::json(404, R"({"ok":true})")});
    server.route("feed", "POST", "/api/channels", {FakeReply::json(200, R"({"ok":true})")});
    server.route("feed", "POST", "/api/coupon/claim", {FakeReply::json(200, R"({"coupon":"C"})")});
    server.route("feed", "POST", "/api/crew/post", {FakeReply::json(200, R"({"ok":true})")});
    server.route("feed", "POST", "/api/share/create", {FakeReply::json(200, R"({"sid":"s"})")});
    const ServiceEndpoint at{server.serviceBase("feed")};

    Probe<FeedResult> fed;
    Probe<DoneResult> set, posted;
    Probe<CouponResult> claimed;
    Probe<TextResult> shared;
    LumoraFeedAPI::feed(at, "가&b=c+d", fed.completion());
    setChannels(at, "kim", 1, -1, 1, set.completion());
    claimCoupon(at, "kim", "ev1", claimed.completion());
    crewPost(at, "kim", " 안녕 ", posted.completion());
    shareCreate(at, "kim", "br1", shared.completion());
    ASSERT_TRUE(fed.wait() && set.wait() && claimed.wait() && posted.wait() && shared.wait());
    EXPECT_EQ(outcome(fed.first()), R"(= {"ok":true})");
    EXPECT_EQ(outcome(set.first()), "=");
    EXPECT_EQ(outcome(claimed.first()), "= C");
    EXPECT_EQ(outcome(posted.first()), "=");
    EXPECT_EQ(outcome(shared.first()), "= s");

    const auto get = server.requests("feed", "/api/feed");
    ASSERT_EQ(get.size(), 1);
    EXPECT_EQ(get[0].method, "GET");
    EXPECT_EQ(get[0].query, "owner=%EA%B0%80%26b%3Dc%2Bd");
    const ReceivedRequest channelsReq = server.requests("feed", "/api/channels").value(0);
    EXPECT_EQ(channelsReq.method, "POST");
    EXPECT_FALSE(channelsReq.hasHeader("Authorization"));
    EXPECT_EQ(channelsReq.jsonBody(),
              (QJsonObject{{"owner", "kim"}, {"brand", 1}, {"event", -1}, {"crew", 1}}));
    EXPECT_TRUE(channelsReq.body.contains(R"("event":-1)")) << channelsReq.body.toStdString(); // integers
    EXPECT_EQ(server.requests("feed", "/api/coupon/claim").value(0).jsonBody(),
              (QJsonObject{{"owner", "kim"}, {"event_id", "ev1"}}));
    EXPECT_EQ(server.requests("feed", "/api/crew/post").value(0).jsonBody(),
              (QJsonObject{{"owner", "kim"}, {"text", " 안녕 "}}));
    EXPECT_EQ(server.requests("feed", "/api/share/create").value(0).jsonBody(),
              (QJsonObject{{"owner", "kim"}, {"brand_id", "br1"}}));
}

TEST(LumoraFeedAPI, MalformedBaseFailsAtOnce) {
    Probe<FeedResult> fed;
    LumoraFeedAPI::feed(ServiceEndpoint{"http://127.0.0.1:9/a b"}, "kim", fed.completion());
    ASSERT_EQ(fed.count(), 1u);
    EXPECT_EQ(outcome(fed.first()), "✗ 피드 서버 연결 실패");
}
