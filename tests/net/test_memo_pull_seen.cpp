// A pull given the digest of a reply read before: the same body again is not read, anything else is.
#include "net/lumora_memo_api.h"
#include "net/net_retry.h"
#include "net_probe.h"
#include "support/fake_service_server.h"

#include <gtest/gtest.h>

namespace {

using Pulled = Result<MemoPulled, MsgErr>;

Pulled pull(const MemoEndpoint& at, const QByteArray& seen) {
    Probe<Pulled> probe;
    LumoraMemoAPI::mergePull(at, "tok", "sticky", seen, probe.completion());
    EXPECT_TRUE(probe.wait());
    return probe.first();
}

} // namespace

TEST(MemoPullSeen, OnlyTheBodySeenBeforeGoesUnread) {
    const QByteArray one = R"({"items":[{"id":"A","ts":5,"text":"하나"}]})";
    const QByteArray two = R"({"items":[{"id":"A","ts":6,"text":"하나\n둘"}]})";
    FakeServiceServer server;
    server.route("memo", "GET", "/api/merge",
                 {FakeReply::json(200, one), FakeReply::json(200, one), FakeReply::json(200, two),
                  FakeReply::json(503, QByteArray(R"({"error":"busy"})")), FakeReply::json(200, two),
                  FakeReply::json(401, QByteArray(R"({"error":"unauthorized"})"))});
    const MemoEndpoint at{server.serviceBase("memo"), [](int) { return 0.01; }};

    const Pulled first = pull(at, {});
    ASSERT_TRUE(first.ok());
    ASSERT_TRUE(first.value().items);
    EXPECT_EQ(first.value().items->at(0).text, "하나");
    EXPECT_EQ(first.value().digest, LumoraMemoAPI::pullDigest(one));

    const Pulled same = pull(at, first.value().digest);
    ASSERT_TRUE(same.ok());
    EXPECT_FALSE(same.value().items) << "the body seen before is not read again";
    EXPECT_EQ(same.value().digest, LumoraMemoAPI::pullDigest(one));

    const Pulled changed = pull(at, LumoraMemoAPI::pullDigest(one));
    ASSERT_TRUE(changed.ok());
    ASSERT_TRUE(changed.value().items);
    EXPECT_EQ(changed.value().items->at(0).text, "하나\n둘");

    // The attempt that answers is the one compared, after a congested one was retried.
    const Pulled retried = pull(at, LumoraMemoAPI::pullDigest(two));
    ASSERT_TRUE(retried.ok());
    EXPECT_FALSE(retried.value().items);

    const Pulled refused = pull(at, LumoraMemoAPI::pullDigest(two));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().text, "unauthorized");

    const auto reread = LumoraMemoAPI::pulledItems(one);
    ASSERT_TRUE(reread.ok());
    EXPECT_EQ(reread.value().size(), 1);
    EXPECT_EQ(reread.value().at(0).ts, 5);
    EXPECT_FALSE(LumoraMemoAPI::pulledItems("{}").ok());
}

// Only the digest outlives a reply: it stays small however large the reply, and a change of one
// byte anywhere, or a byte more, makes another digest.
TEST(MemoPullSeen, TheDigestIsSmallAndTellsEveryChange) {
    QByteArray body = R"({"items":[)";
    for (int i = 0; i < 2000; ++i)
        body += R"({"id":"N)" + QByteArray::number(i) + R"(","ts":5,"text":"회의 메모 — 예산안 검토"},)";
    body += R"({"id":"Z","ts":5,"text":""}]})";
    const QByteArray digest = LumoraMemoAPI::pullDigest(body);
    EXPECT_LE(digest.size(), 16);
    EXPECT_EQ(LumoraMemoAPI::pullDigest(QByteArray(body.constData(), body.size())), digest);
    for (const qsizetype at : {qsizetype(0), body.size() / 2, body.size() - 1}) {
        QByteArray changed = body;
        changed[at] = char(changed[at] ^ 1);
        EXPECT_NE(LumoraMemoAPI::pullDigest(changed), digest) << at;
    }
    EXPECT_NE(LumoraMemoAPI::pullDigest(body + ' '), digest);
    EXPECT_NE(LumoraMemoAPI::pullDigest(body.left(body.size() - 1)), digest);
}
