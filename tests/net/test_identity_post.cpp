#include "net/lumora_identity.h"
#include "net_probe.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

using LumoraIdentity::PostReply;

// Status, body as a JSON object or nothing, and the transport's failure, whatever came back.
TEST(LumoraIdentityPost, ReplyShapes) {
    struct Case {
        const char* name;
        FakeReply reply;
        int status;
        const char* json; // nullptr: no JSON object
        bool error;
    } cases[] = {
        {"200 with an object", FakeReply::json(200, R"({"id":"r1"})"), 200, R"({"id":"r1"})", false},
        {"500 with an object", FakeReply::json(500, R"({"error":"x"})"), 500, R"({"error":"x"})", false},
        {"503 with a page", FakeReply::html(503, "<html/>"), 503, nullptr, false},
        {"200 with an array", FakeReply::json(200, "[]"), 200, nullptr, false},
        {"200 without a body", FakeReply::json(200, ""), 200, nullptr, false},
        {"closed connection", FakeReply::closeConnection(), 0, nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeServiceServer server;
        server.route("app", "POST", "/api/x", {c.reply});
        Probe<PostReply> probe;
        LumoraIdentity::post(server.serviceBase("app") + "/api/x", {{"n", 1}}, 5, probe.completion());
        ASSERT_TRUE(probe.wait());
        const PostReply got = probe.first();
        EXPECT_EQ(got.status, c.status);
        EXPECT_EQ(got.error.has_value(), c.error);
        ASSERT_EQ(got.json.has_value(), c.json != nullptr);
        if (c.json) {
            EXPECT_EQ(*got.json, QJsonDocument::fromJson(c.json).object());
        }
    }
}

TEST(LumoraIdentityPost, RequestAsReceivedAndABadAddress) {
    FakeServiceServer server;
    server.route("app", "POST", "/api/x", {FakeReply::json(200, "{}")});
    Probe<PostReply> sent;
    LumoraIdentity::post(server.serviceBase("app") + "/api/x", {{"id", "kim"}, {"n", 3}}, sent.completion());
    ASSERT_TRUE(sent.wait());
    const auto got = server.requests("app", "/api/x");
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0].method, "POST");
    EXPECT_EQ(got[0].header("Content-Type"), "application/json");
    EXPECT_FALSE(got[0].hasHeader("Authorization"));
    EXPECT_EQ(got[0].jsonBody(), (QJsonObject{{"id", "kim"}, {"n", 3}}));

    // An address that forms no URL answers before post returns, and nothing goes out.
    Probe<PostReply> bad;
    LumoraIdentity::post(server.serviceBase("app") + "/a b", {}, bad.completion());
    ASSERT_EQ(bad.count(), 1u);
    EXPECT_EQ(bad.first().status, 0);
    ASSERT_TRUE(bad.first().error);
    EXPECT_TRUE(isNetErr(*bad.first().error, NetErr::Kind::Network));
    EXPECT_EQ(server.requestCount(), 1);
}
