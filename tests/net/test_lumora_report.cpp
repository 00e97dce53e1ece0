#include "core/app_paths.h"
#include "core/error_log.h"
#include "net/lumora_report.h"
#include "net_probe.h"

#include <QFile>
#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace LumoraReport;

namespace {
QString shown(const ReportResult& r) {
    return r.ok() ? "= " + r.value() : "✗ " + r.error();
}
} // namespace

TEST(LumoraReport, AnswerToOutcome) {
    const auto json = [](const char* text) { return QJsonDocument::fromJson(text).object(); };
    struct Case {
        const char* name;
        LumoraIdentity::PostReply reply;
        QString expected;
    } cases[] = {
        {"taken", {200, json(R"({"id":"R-1"})"), {}}, "= R-1"},
        {"numeric id", {200, json(R"({"id":5})"), {}}, "✗ 전송 실패(200)"},
        {"201 with an id", {201, json(R"({"id":"R-1"})"), {}}, "✗ 전송 실패(201)"},
        {"200 without a JSON object", {200, std::nullopt, {}}, "✗ 전송 실패(200)"},
        {"server error", {500, json(R"({"error":"x"})"), {}}, "✗ 전송 실패(500)"},
        {"429 whatever the body",
         {429, json(R"({"id":"R-1"})"), {}},
         "✗ 서버가 혼잡합니다 — 잠시 후 다시 보내주세요"},
        {"502", {502, std::nullopt, {}}, "✗ 서버가 혼잡합니다 — 잠시 후 다시 보내주세요"},
        {"504", {504, std::nullopt, {}}, "✗ 서버가 혼잡합니다 — 잠시 후 다시 보내주세요"},
        {"transport",
         {0, std::nullopt, NetFailure(TransportError{UrlError::timedOut, {}, {}})},
         "✗ 전송 실패 — 인터넷 연결을 확인하세요"},
        {"bad address",
         {0, std::nullopt, NetFailure(NetErr::network())},
         "✗ 전송 실패 — 인터넷 연결을 확인하세요"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shown(readReply(c.reply)), c.expected);
    }
}

// Cut after the 4000th user-perceived character, never inside one.
TEST(LumoraReport, TextIsCutAtFourThousandCharacters) {
    const QString thumbs = QString::fromUcs4(U"\U0001F44D\U0001F3FD");    // two scalars, four UTF-16 units
    const QString decomposed = QString::fromUtf16(u"\u1100\u1161\u11A8"); // one syllable, three jamo
    struct Case {
        const char* name;
        QString text;
        QString expected;
    } cases[] = {
        {"plain", QString(5000, 'a'), QString(4000, 'a')},
        {"exactly the limit", QString(4000, 'a'), QString(4000, 'a')},
        {"shorter", "짧은 글", "짧은 글"},
        {"emoji with modifiers", thumbs.repeated(4001), thumbs.repeated(4000)},
        {"decomposed Hangul", decomposed.repeated(4002), decomposed.repeated(4000)},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(reportText(c.text), c.expected);
    }
}

TEST(LumoraReport, DiagnosticsLine) {
    const SystemPieces system{"1.2.3", "debian 12", "x86_64"};
    EXPECT_EQ(diagnosticsLine(system, {std::nullopt, "연결됨"}),
              "앱 v1.2.3 · Linux debian 12 · x86_64 · 계정 (비로그인) · 연결됨");
    EXPECT_EQ(diagnosticsLine(system, {QString(""), ""}), "앱 v1.2.3 · Linux debian 12 · x86_64 · 계정  · ");
    EXPECT_EQ(diagnosticsLine(system, {QString("kps"), "s"}),
              "앱 v1.2.3 · Linux debian 12 · x86_64 · 계정 kps · s");
}

// The marker goes with every report and leaves only with one the server took.
TEST(LumoraReport, SendKeepsTheCrashMarkerUntilTheServerTookTheReport) {
    for (int i = 1; i <= 10; ++i)
        ErrorLog::record(QString("줄 %1").arg(i));
    const AccountPieces account{QString("kps"), "연결 상태"};
    struct Case {
        const char* name;
        bool marker;
        FakeReply reply;
        QString expected;
        bool markerAfter;
    } cases[] = {
        {"busy", true, FakeReply::json(503, R"({"id":"R-1"})"),
         "✗ 서버가 혼잡합니다 — 잠시 후 다시 보내주세요", true},
        {"refused", true, FakeReply::json(500, R"({"error":"x"})"), "✗ 전송 실패(500)", true},
        {"connection lost", true, FakeReply::closeConnection(), "✗ 전송 실패 — 인터넷 연결을 확인하세요",
         true},
        {"taken without a marker", false, FakeReply::json(200, R"({"id":"R-0"})"), "= R-0", false},
        {"taken", true, FakeReply::json(200, R"({"id":"R-1"})"), "= R-1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(AppPaths::crashMarkerPath());
        if (c.marker) ErrorLog::markCrash("신호 11");
        const QString mark = ErrorLog::peekCrashMark().value_or(QString());
        FakeServiceServer server;
        server.route("app", "POST", "/api/sticker/report", {c.reply});
        Probe<ReportResult> probe;
        send(ServiceEndpoint{server.serviceBase("app")}, QString(5000, 'x'), account, probe.completion());
        ASSERT_TRUE(probe.wait());
        EXPECT_EQ(shown(probe.first()), c.expected);
        EXPECT_EQ(ErrorLog::peekCrashMark().has_value(), c.markerAfter);

        const auto got = server.requests("app", "/api/sticker/report");
        ASSERT_FALSE(got.isEmpty());
        EXPECT_EQ(got[0].method, "POST");
        EXPECT_FALSE(got[0].hasHeader("Authorization"));
        const QJsonObject body = got[0].jsonBody();
        EXPECT_EQ(body.keys(), (QStringList{"crash", "diag", "errors", "text"}));
        EXPECT_EQ(body.value("text"), QJsonValue(QString(4000, 'x')));
        EXPECT_EQ(body.value("diag"), QJsonValue(diagnostics(account)));
        EXPECT_EQ(body.value("crash"), QJsonValue(mark));
        const QStringList expectedErrors = ErrorLog::recent(8);
        EXPECT_EQ(body.value("errors").toString(), expectedErrors.join('\n'));
        EXPECT_TRUE(expectedErrors.last().endsWith(" 줄 10"));
        EXPECT_TRUE(expectedErrors.first().endsWith(" 줄 3"));
    }
}

TEST(LumoraReport, EmptyErrorLogSendsAnEmptyText) {
    FakeServiceServer server;
    server.route("app", "POST", "/api/sticker/report", {FakeReply::json(200, R"({"id":"R"})")});
    Probe<ReportResult> probe;
    send(ServiceEndpoint{server.serviceBase("app")}, "글", {}, probe.completion());
    ASSERT_TRUE(probe.wait());
    const QJsonObject body = server.requests("app", "/api/sticker/report").value(0).jsonBody();
    EXPECT_EQ(body.value("errors"), QJsonValue(""));
    EXPECT_EQ(body.value("crash"), QJsonValue(""));
}
