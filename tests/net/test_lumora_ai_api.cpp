#include "net/lumora_ai_api.h"
#include "net_probe.h"

#include <QJsonArray>
#include <gtest/gtest.h>

using namespace LumoraAiAPI;

namespace {

QString shown(const AskResult& r) {
    if (r.ok()) return "= " + r.value();
    return "✗ " + describe(r.error());
}

AskResult askAndWait(const FakeServiceServer& server, const std::optional<QString>& owner,
                     double timeout = 5) {
    Probe<AskResult> probe;
    ask({server.serviceBase("ai")}, "오늘 뭐하지?", {{"user", "안녕"}, {"assistant", "반가워요"}}, owner,
        probe.completion(), timeout);
    EXPECT_TRUE(probe.wait());
    return probe.first();
}

} // namespace

TEST(LumoraAiAPI, RequestAsReceivedWithAndWithoutOwner) {
    struct Case {
        const char* name;
        std::optional<QString> owner;
        bool headerSent;
    } cases[] = {
        {"owner present", QStringLiteral("kps"), true},
        {"no owner", std::nullopt, false},
        {"empty owner still sent", QString(""), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeServiceServer server;
        server.route("ai", "POST", "/api/ask", {FakeReply::html(200, "data: {\"t\":\"ok\"}\n")});
        EXPECT_EQ(shown(askAndWait(server, c.owner)), "= ok");
        ASSERT_EQ(server.requestCount(), 1);
        const ReceivedRequest r = server.requests().first();
        EXPECT_EQ(r.path, "/ai/api/ask");
        EXPECT_EQ(r.header("Content-Type"), "application/json");
        EXPECT_EQ(r.hasHeader("X-Lumora-Owner"), c.headerSent);
        if (c.owner) {
            EXPECT_EQ(r.header("X-Lumora-Owner"), c.owner->toUtf8());
        }
        const QJsonObject body = r.jsonBody();
        EXPECT_EQ(body.value("agent").toString(), "friends");
        EXPECT_EQ(body.value("message").toString(), "오늘 뭐하지?");
        const QJsonArray history = body.value("history").toArray();
        ASSERT_EQ(history.size(), 2);
        EXPECT_EQ(history[1].toObject(), (QJsonObject{{"role", "assistant"}, {"content", "반가워요"}}));
    }
}

TEST(LumoraAiAPI, OwnerThatCannotBeAHeaderFailsUnsent) {
    FakeServiceServer server;
    for (const QString& owner : {QStringLiteral("kps\r\nX-Evil: 1"), QStringLiteral("kps\x01")}) {
        std::optional<AskResult> got;
        ask({server.serviceBase("ai")}, "q", {}, owner, [&](const AskResult& r) { got = r; });
        ASSERT_TRUE(got); // at once, on this thread
        EXPECT_TRUE(isNetErr(got->error(), NetErr::Kind::Network));
    }
    EXPECT_EQ(server.requestCount(), 0);
}

TEST(LumoraAiAPI, ReplyReading) {
    const QString decode = "✗ " + describe(NetErr::decode());
    struct Case {
        const char* name;
        FakeReply reply;
        QString expected;
    } cases[] = {
        {"first data line wins",
         FakeReply::html(200, "data: {\"t\":\"A\"}\ndata: {\"t\":\"B\"}\ndata: [DONE]\n"), "= A"},
        {"only DONE", FakeReply::html(200, "data: [DONE]\n"), decode},
        {"CRLF framing", FakeReply::html(200, "data: {\"t\":\"A\"}\r\n\r\ndata: [DONE]\r\n"), "= A"},
        {"status is not looked at", FakeReply::html(500, "data: {\"t\":\"서버 답\"}\n"), "= 서버 답"},
        {"other lines and payloads skipped",
         FakeReply::html(
             200,
             ": ping\nevent: x\ndata: {\"t\":1}\ndata: [1]\ndata:{\"t\":\"no blank\"}\ndata: {\"t\":\"\"}\n"),
         "="},
        {"empty body", FakeReply::html(200, ""), decode},
        {"invalid UTF-8", FakeReply::html(200, "data: {\"t\":\"A\xff\"}\n"), decode},
        {"multi-line answer kept", FakeReply::html(200, "data: {\"t\":\"줄1\\n줄2\"}\n"), "= 줄1\n줄2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeServiceServer server;
        server.route("ai", "POST", "/api/ask", {c.reply});
        EXPECT_EQ(shown(askAndWait(server, std::nullopt)).trimmed(), c.expected);
    }
}

TEST(LumoraAiAPI, SilentServerTimesOut) {
    FakeServiceServer server;
    server.route("ai", "POST", "/api/ask", {FakeReply::noAnswer()});
    const qint64 start = steadyMs();
    const AskResult r = askAndWait(server, std::nullopt, 0.5);
    ASSERT_FALSE(r.ok());
    const auto* e = std::get_if<TransportError>(&r.error());
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, UrlError::timedOut);
    EXPECT_LT(steadyMs() - start, 4000);
}
