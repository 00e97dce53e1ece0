#include "net/lumora_identity_auth.h"
#include "net/net_retry.h"
#include "net_probe.h"
#include "support/fake_service_server.h"

#include <QJsonArray>
#include <gtest/gtest.h>

using namespace LumoraIdentity;

namespace LumoraIdentity {
// Failures print the outcome as the user would read it.
void PrintTo(const LoginOutcome& o, std::ostream* os) {
    if (o.failure)
        *os << "fail(" << o.failure->toStdString() << ")";
    else
        *os << "ok(" << o.owner.toStdString() << ", " << o.memoToken.toStdString() << ", "
            << o.via.toStdString() << ")";
}
} // namespace LumoraIdentity

namespace {

const QString kServer = friendly("server");
const QString kCred = friendly("cred");

IdentityEndpoint endpoint(const FakeServiceServer& server, double waitScale = 0.02) {
    return {server.serviceBase("idp"), server.serviceBase("memo"), server.serviceBase("vesk"),
            [waitScale](int attempt) { return NetRetry::delay(attempt) * waitScale; }};
}

FakeReply reply(int status, const char* json) {
    return FakeReply::json(status, QByteArray(json));
}

LoginOutcome loginAt(const IdentityEndpoint& at, const QString& id, const QString& pw) {
    Probe<LoginOutcome> done;
    login(at, id, pw, done.completion());
    EXPECT_TRUE(done.wait());
    return done.count() ? done.first() : LoginOutcome::fail("(no completion)");
}

} // namespace

TEST(LumoraIdentity, LogInRepliesBecomeOutcomes) {
    struct Case {
        const char* name;
        QString id;
        QList<FakeReply> idp;
        std::optional<FakeReply> memo;
        LoginOutcome expected;
        int idpRequests;
        int memoRequests;
    };
    const Case cases[] = {
        {"unified token",
         "kim2026",
         {reply(200, R"({"idpToken":"kps.4052.3.qhvtnm"})")},
         {},
         LoginOutcome::ok("kps", "kps.4052.3.qhvtnm", viaUnified),
         1,
         0},
        {"token with a leading dot",
         "kim2026",
         {reply(200, R"({"idpToken":".kps.4052"})")},
         {},
         LoginOutcome::ok("kps", ".kps.4052", viaUnified),
         1,
         0},
        {"token of dots only",
         "kim2026",
         {reply(200, R"({"idpToken":".."})")},
         {},
         LoginOutcome::fail(kServer),
         1,
         0},
        {"congested twice, then in",
         "kim@mail.com",
         {reply(503, "{}"), reply(503, "{}"), reply(200, R"({"idpToken":"kim.1"})")},
         {},
         LoginOutcome::ok("kim", "kim.1", viaUnified),
         3,
         0},
        {"congested three times", "kim2026", {reply(503, "{}")}, {}, LoginOutcome::fail(kServer), 3, 0},
        {"throttled three times",
         "kim2026",
         {reply(429, "{}")},
         {},
         LoginOutcome::fail(friendly("rate")),
         3,
         0},
        {"server error is not retried", "kim2026", {reply(500, "{}")}, {}, LoginOutcome::fail(kServer), 1, 0},
        {"refused, owner-form id: memo account",
         "sticky_test-01",
         {reply(401, "{}")},
         reply(200, R"({"ok":true,"token":"m1"})"),
         LoginOutcome::ok("sticky_test-01", "m1", viaMemoAccount),
         1,
         1},
        {"no token, owner-form id: memo refuses too",
         "stickytest01",
         {reply(200, R"({"idpToken":""})")},
         reply(200, R"({"ok":"true","token":"m1"})"),
         LoginOutcome::fail(kCred),
         1,
         1},
        {"memo fallback throttled",
         "stickytest01",
         {reply(200, "{}")},
         reply(429, "{}"),
         LoginOutcome::fail(friendly("rate")),
         1,
         1},
        {"refused, Hangul id",
         QStringLiteral("김루모라"),
         {reply(401, "{}")},
         reply(200, R"({"ok":true,"token":"m"})"),
         LoginOutcome::fail(kCred),
         1,
         0},
        {"no token, email id",
         "kim@mail.com",
         {reply(200, R"({"idpToken":3})")},
         reply(200, R"({"ok":true,"token":"m"})"),
         LoginOutcome::fail(kCred),
         1,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeServiceServer server;
        server.route("idp", "POST", "/api/auth/login", c.idp);
        if (c.memo) server.route("memo", "POST", "/api/auth/login", {*c.memo});
        EXPECT_EQ(loginAt(endpoint(server), c.id, "pw1234"), c.expected);
        const auto idp = server.requests("idp", "/api/auth/login");
        const auto memo = server.requests("memo", "/api/auth/login");
        ASSERT_EQ(idp.size(), c.idpRequests);
        EXPECT_EQ(memo.size(), c.memoRequests);
        const QString key = c.id.contains('@') ? "email" : "id";
        for (const ReceivedRequest& r : idp) {
            EXPECT_EQ(r.jsonBody(), (QJsonObject{{key, c.id}, {"password", "pw1234"}}));
            EXPECT_FALSE(r.hasHeader("Authorization"));
        }
        for (const ReceivedRequest& r : memo) {
            EXPECT_EQ(r.jsonBody(), (QJsonObject{{"owner", c.id}, {"password", "pw1234"}}));
            EXPECT_FALSE(r.hasHeader("Authorization"));
        }
    }
}

TEST(LumoraIdentity, RetriesWaitTheBackOffAndTransportFailuresAreNet) {
    FakeServiceServer server;
    server.route("idp", "POST", "/api/auth/login",
                 {reply(503, "{}"), reply(502, "{}"), reply(200, R"({"idpToken":"kim.1"})")});
    // A tenth of the real waits: 0.08-0.12 s, then 0.25-0.29 s.
    EXPECT_TRUE(loginAt(endpoint(server, 0.1), "kim2026", "pw1234").isOk());
    const auto r = server.requests("idp", "/api/auth/login");
    ASSERT_EQ(r.size(), 3);
    EXPECT_GE(r[1].receivedAtMs - r[0].receivedAtMs, 80);
    EXPECT_GE(r[2].receivedAtMs - r[1].receivedAtMs, 250);

    IdentityEndpoint closed{"http://127.0.0.1:" + QString::number(closedPort()), "", "",
                            [](int) { return 0.01; }};
    EXPECT_EQ(loginAt(closed, "kim2026", "pw1234"), LoginOutcome::fail(friendly("net")));
    IdentityEndpoint noUrl{"not a url", "", "", [](int) { return 0.01; }};
    EXPECT_EQ(loginAt(noUrl, "kim2026", "pw1234"), LoginOutcome::fail(friendly("net")));
}

TEST(LumoraIdentity, SignUpChecksBeforeSendingThenReadsTheServersCode) {
    struct Check {
        const char* name;
        QString id, pw, group, referrer;
        QString code;
    };
    const Check checks[] = {
        {"id with underscore", "kim_2026", "secret1", "일반", "lee", "id"},
        {"short password", "kim2026", "abcde", "일반", "lee", "pw"},
        {"password of five characters in six units", "kim2026", QString::fromUtf16(u"abcde\u0301"), "일반",
         "lee", "pw"},
        {"no group", "kim2026", "secret1", "", "lee", "group_required"},
        {"no referrer", "kim2026", "secret1", "일반", "", "referrer_required"},
        {"referrer is the id in other case", "kim2026", "secret1", "일반", "KIM2026", "referrer_self"},
    };
    FakeServiceServer server;
    for (const Check& c : checks) {
        SCOPED_TRACE(c.name);
        std::optional<LoginOutcome> outcome;
        signupAndLogin(endpoint(server), c.id, c.pw, "", c.group, c.referrer,
                       [&](const LoginOutcome& o) { outcome = o; });
        ASSERT_TRUE(outcome) << "completes at once";
        EXPECT_EQ(*outcome, LoginOutcome::fail(friendly(c.code)));
    }
    EXPECT_EQ(server.requestCount(), 0);

    struct Reply {
        const char* name;
        FakeReply signup;
        LoginOutcome expected;
        int logins;
    };
    const Reply replies[] = {
        {"taken", reply(409, R"({"ok":false,"error":"dup"})"),
         LoginOutcome::fail("이미 사용 중인 아이디입니다"), 0},
        {"unknown code shown", reply(400, R"({"err":"zzz_new"})"), LoginOutcome::fail("처리 실패(zzz_new)"),
         0},
        {"no code, 400", reply(400, "{}"), LoginOutcome::fail(friendly("idp_reject")), 0},
        {"no code, 502", reply(502, "{}"), LoginOutcome::fail(kServer), 0},
        {"throttled", reply(429, R"({"err":"dup"})"), LoginOutcome::fail(friendly("rate")), 0},
        {"not JSON", FakeReply::html(500, "<h1>oops</h1>"), LoginOutcome::fail(kServer), 0},
        {"ok whatever the status", reply(201, R"({"ok":true})"), LoginOutcome::ok("kim", "kim.1", viaUnified),
         1},
        {"genesis_fail still logs in", reply(500, R"({"ok":false,"err":"genesis_fail"})"),
         LoginOutcome::ok("kim", "kim.1", viaUnified), 1},
    };
    for (const Reply& c : replies) {
        SCOPED_TRACE(c.name);
        FakeServiceServer s;
        s.route("vesk", "POST", "/api/auth/signup", {c.signup});
        s.route("idp", "POST", "/api/auth/login", {reply(200, R"({"idpToken":"kim.1"})")});
        Probe<LoginOutcome> done;
        signupAndLogin(endpoint(s), "kim2026", "secret1", "", "일반", "lee", done.completion());
        ASSERT_TRUE(done.wait());
        EXPECT_EQ(done.first(), c.expected);
        const auto sent = s.requests("vesk", "/api/auth/signup");
        ASSERT_EQ(sent.size(), 1);
        EXPECT_EQ(sent[0].jsonBody(), (QJsonObject{{"id", "kim2026"},
                                                   {"pw", "secret1"},
                                                   {"name", "kim2026"}, // an empty name sends the id
                                                   {"group", "일반"},
                                                   {"referrer", "lee"}}));
        EXPECT_FALSE(sent[0].hasHeader("Authorization"));
        EXPECT_EQ(s.requests("idp", "/api/auth/login").size(), c.logins);
    }
}

TEST(LumoraIdentity, GroupsNeverFail) {
    struct Case {
        const char* name;
        FakeReply served;
        QList<Group> expected;
    };
    const Case cases[] = {
        {"listed",
         reply(200, R"({"groups":[{"id":"g1","name":"일반"},{"id":"g2"},{"name":"no id"},{"id":3}]})"),
         {{"g1", "일반"}, {"g2", "g2"}}},
        {"listed with an error status",
         reply(500, R"({"groups":[{"id":"g1","name":"일반"}]})"),
         {{"g1", "일반"}}},
        {"an element not an object", reply(200, R"({"groups":[{"id":"g1"},"g2"]})"), {}},
        {"groups not an array", reply(200, R"({"groups":{"id":"g1"}})"), {}},
        {"no groups", reply(200, R"({"ok":true})"), {}},
        {"not JSON", FakeReply::html(200, "<p>groups</p>"), {}},
        {"closed connection", FakeReply::closeConnection(), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeServiceServer server;
        server.route("vesk", "GET", "/api/auth/groups", {c.served});
        Probe<QList<Group>> done;
        groups(endpoint(server), done.completion());
        ASSERT_TRUE(done.wait());
        EXPECT_EQ(done.first(), c.expected);
    }
    std::optional<QList<Group>> none;
    groups({"", "", "bad url", {}}, [&](const QList<Group>& g) { none = g; });
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->isEmpty());
}

TEST(LumoraIdentity, TokenOwnerSignUpIdAndMessages) {
    const std::pair<QString, QString> owners[] = {
        {"kps.4052.3.qhvtnm", "kps"},
        {".kps.4052", "kps"},
        {"..a..b", "a"},
        {"plain", "plain"},
        {"", ""},
        {"...", ""},
    };
    for (const auto& [token, owner] : owners)
        EXPECT_EQ(tokenOwner(token), owner) << token.toStdString();

    const std::pair<QString, bool> ids[] = {
        {"kim2026", true},
        {"abc", true},
        {"ab", false},
        {"kim_2026", false},
        {QStringLiteral("김루모"), false},
        {QString(20, 'a'), true},
        {QString(21, 'a'), false},
        {"kim 2026", false},
    };
    for (const auto& [id, valid] : ids)
        EXPECT_EQ(signupIdValid(id), valid) << id.toStdString();

    EXPECT_EQ(friendly("dup"), "이미 사용 중인 아이디입니다");
    EXPECT_EQ(friendly("net"), "서버에 연결할 수 없습니다 — 인터넷 연결을 확인하세요");
    EXPECT_EQ(friendly("zzz"), "처리 실패(zzz)");
    EXPECT_EQ(friendly(""), "처리 실패()");
    EXPECT_EQ(friendly("DUP"), "처리 실패(DUP)");
}
