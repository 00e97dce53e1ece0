#include "core/error_log.h"
#include "net/lumora_addon.h"
#include "net_probe.h"

#include <gtest/gtest.h>

namespace {
QString shown(const LumoraAddon::Result& r) {
    return r.ok() ? "= " + r.value() : "✗ " + r.error();
}
const QString busy = "✗ 서버가 혼잡합니다 — 잠시 후 다시 시도";
const QString relogin = "✗ 로그인이 필요합니다(세션이 만료됐으면 다시 로그인)";
const QString needsLogin = "✗ 먼저 로그인하세요(확장 업로드는 루모라 계정이 필요합니다)";
} // namespace

// The answer, and the diary line it leaves (none for transport failures, 401 and busy answers).
TEST(LumoraAddon, AnswerToOutcomeAndDiaryLine) {
    struct Case {
        const char* name;
        int status;
        const char* body;
        bool transportFailed;
        QString expected;
        const char* diary; // nullptr: no line
    } cases[] = {
        {"accepted", 200, R"({"ok":true,"id":"A-1"})", false, "= A-1", "확장 업로드 접수 A-1"},
        {"ok without id", 200, R"({"ok":true})", false, "✗ 알 수 없는 사유(200)",
         "확장 업로드 반려: 알 수 없는 사유(200)"},
        {"id without ok", 200, R"({"id":"A-1"})", false, "✗ 알 수 없는 사유(200)",
         "확장 업로드 반려: 알 수 없는 사유(200)"},
        {"201 is no acceptance", 201, R"({"ok":true,"id":"A-1"})", false, "✗ 알 수 없는 사유(201)",
         "확장 업로드 반려: 알 수 없는 사유(201)"},
        {"reason and detail", 400, R"({"reason":"금지된 호출","detail":"3번째 줄"})", false,
         "✗ 금지된 호출 — 3번째 줄", "확장 업로드 반려: 금지된 호출"},
        {"error when reason is no string", 400, R"({"error":"too_big","reason":4})", false, "✗ too_big",
         "확장 업로드 반려: too_big"},
        {"page instead of JSON", 500, "<html>oops</html>", false, "✗ 알 수 없는 사유(500)",
         "확장 업로드 반려: 알 수 없는 사유(500)"},
        {"401 whatever the body", 401, R"({"ok":true,"id":"A-1"})", false, relogin, nullptr},
        {"503 whatever the body", 503, R"({"ok":true,"id":"A-1"})", false, busy, nullptr},
        {"429", 429, "", false, busy, nullptr},
        {"transport", 0, "", true, "✗ 서버에 연결하지 못했습니다 — 인터넷 연결을 확인하세요", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpOutcome out;
        out.status = c.status;
        out.body = c.body;
        if (c.transportFailed) out.error = TransportError{UrlError::timedOut, {}, {}};
        const qsizetype linesBefore = ErrorLog::recent(ErrorLog::maxLines).size();
        EXPECT_EQ(shown(LumoraAddon::readAnswer(out)), c.expected);
        const QStringList lines = ErrorLog::recent(ErrorLog::maxLines);
        if (!c.diary) {
            EXPECT_EQ(lines.size(), linesBefore);
        } else {
            ASSERT_EQ(lines.size(), linesBefore + 1);
            EXPECT_TRUE(lines.last().endsWith(QString(" ") + c.diary)) << lines.last().toStdString();
        }
    }
}

TEST(LumoraAddon, RequestAsReceived) {
    FakeServiceServer server;
    server.route("app", "POST", "/api/contrib/upload", {FakeReply::json(200, R"({"ok":true,"id":"A-7"})")});
    Probe<LumoraAddon::Result> probe;
    LumoraAddon::upload(ServiceEndpoint{server.serviceBase("app")}, {QString("tok"), QString("kim")},
                        "a.도란", "print(1)\n", "설명", probe.completion());
    ASSERT_TRUE(probe.wait());
    EXPECT_EQ(shown(probe.first()), "= A-7");
    const auto got = server.requests("app", "/api/contrib/upload");
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0].method, "POST");
    EXPECT_EQ(got[0].header("Content-Type"), "application/json");
    EXPECT_EQ(got[0].header("Authorization"), "Bearer tok");
    EXPECT_EQ(got[0].header("X-Lumora-Id"), "kim");
    EXPECT_EQ(got[0].jsonBody(),
              (QJsonObject{
                  {"source", "print(1)\n"}, {"filename", "a.도란"}, {"desc", "설명"}, {"app", "sticker"}}));
}

// Without a usable session, or at an address that forms no URL, nothing is sent and the answer comes
// before upload returns.
TEST(LumoraAddon, RefusedBeforeSending) {
    FakeServiceServer server;
    const ServiceEndpoint at{server.serviceBase("app")};
    struct Case {
        const char* name;
        ServiceEndpoint at;
        LumoraAddon::Account account;
        QString expected;
    } cases[] = {
        {"no token", at, {std::nullopt, QString("kim")}, needsLogin},
        {"empty token", at, {QString(""), QString("kim")}, needsLogin},
        {"no account id", at, {QString("tok"), std::nullopt}, needsLogin},
        {"empty account id", at, {QString("tok"), QString("")}, needsLogin},
        {"token with a line break", at, {QString("tok\r\nX-Evil: 1"), QString("kim")}, needsLogin},
        {"account id with a line break", at, {QString("tok"), QString("kim\nX-Evil: 1")}, needsLogin},
        {"bad address",
         ServiceEndpoint{"http://127.0.0.1:9/a b"},
         {QString("tok"), QString("kim")},
         "✗ 주소 오류"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Probe<LumoraAddon::Result> probe;
        LumoraAddon::upload(c.at, c.account, "a.js", "x", "d", probe.completion());
        ASSERT_EQ(probe.count(), 1u);
        EXPECT_EQ(shown(probe.first()), c.expected);
    }
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_TRUE(ErrorLog::recent(1).isEmpty());
}
