#include "core/clock.h"
#include "core/memo_token.h"
#include "net/lumora_memo_api.h"
#include "net/net_retry.h"
#include "net_probe.h"
#include "support/fake_service_server.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {

using ItemsResult = Result<QList<MemoMergeItem>, MsgErr>;
using DoneResult = Result<Done, MsgErr>;
using NamesResult = Result<QStringList, MsgErr>;
using TokenResult = Result<QString, MsgErr>;

MemoEndpoint endpoint(const FakeServiceServer& server) {
    // Real back-off, a twentieth of the time.
    return {server.serviceBase("memo"), [](int attempt) { return NetRetry::delay(attempt) * 0.05; }};
}

FakeReply object(int status, const char* json) {
    return FakeReply::json(status, QByteArray(json));
}

} // namespace

TEST(LumoraMemoAPI, MergeKeyOfASet) {
    const std::pair<std::optional<QString>, QString> cases[] = {
        {std::nullopt, "sticky"},
        {QString(), "sticky"},
        {QStringLiteral(" "), "sticky-0020"},
        {QStringLiteral("Mac"), "sticky-004d00610063"},
        {QString::fromUtf16(u"\uB9E5\uBD81"), "sticky-b9e5bd81"},
        {QString::fromUcs4(U"\U0001F600"), "sticky-f600"},
        {QString::fromUtf16(u"e\u0301x"), "sticky-00650078"},
        {QString::fromUcs4(U"\U0001F44D\U0001F3FD"), "sticky-f44d"},       // skin-tone modifier
        {QString::fromUcs4(U"\U0001F469\u200D\U0001F4BB"), "sticky-f469"}, // joined sequence
        {QString::fromUtf16(u"\u1100\u1161\u11A8"), "sticky-1100"},        // conjoining jamo
        {QStringLiteral(" a "), "sticky-002000610020"},                    // no trimming
    };
    for (const auto& [name, key] : cases)
        EXPECT_EQ(LumoraMemoAPI::mergeKeyFor(name), key) << name.value_or("<absent>").toStdString();
}

TEST(LumoraSetsAPI, SetListRule) {
    const auto items = [](std::initializer_list<QJsonValue> ids) {
        QList<QJsonObject> out;
        for (const QJsonValue& id : ids)
            out.append(id.isUndefined() ? QJsonObject{{"ts", 1}} : QJsonObject{{"id", id}, {"ts", 1}});
        return out;
    };
    EXPECT_EQ(LumoraSetsAPI::setNamesFrom(items({"home", "sticky", "", "home", "work"})),
              (QStringList{"home", "work"}));
    const QString composed = QString::fromUtf16(u"caf\u00E9"), decomposed = QString::fromUtf16(u"cafe\u0301");
    EXPECT_EQ(LumoraSetsAPI::setNamesFrom(
                  items({decomposed, composed, QJsonValue(3), QJsonValue::Undefined, " home"})),
              (QStringList{decomposed, " home"}));
}

// What the server receives from push, pull and the set calls.
TEST(LumoraMemoAPI, RequestShapesAsReceived) {
    FakeServiceServer server;
    server.route("memo", "POST", "/api/merge", {object(200, R"({"ok":true,"items":[]})")});
    server.route("memo", "GET", "/api/merge", {object(200, R"({"items":[]})")});
    server.route("memo", "POST", "/api/auth/login", {object(200, R"({"ok":true,"token":"t"})")});
    const MemoEndpoint at = endpoint(server);

    MemoMergeItem a;
    a.id = "A";
    a.ts = 1785890000.5;
    a.text = "첫 줄\n둘째";
    a.links = {"B"};
    a.collapsed = false;
    MemoMergeItem b;
    b.id = "B";
    b.ts = 2;

    Probe<ItemsResult> push, emptyPush, pull;
    Probe<DoneResult> upsert;
    Probe<NamesResult> list;
    Probe<TokenResult> login;
    const double before = nowSeconds();
    LumoraMemoAPI::mergePush(at, "tok", "sticky-0061", {a, b}, {{"gone", 1700000000.75}}, push.completion());
    ASSERT_TRUE(push.wait());
    LumoraMemoAPI::mergePush(at, "tok", LumoraMemoAPI::mergeKey, {}, {}, emptyPush.completion());
    ASSERT_TRUE(emptyPush.wait());
    LumoraMemoAPI::mergePull(at, "tok", "sticky-0061", pull.completion());
    ASSERT_TRUE(pull.wait());
    LumoraSetsAPI::upsert(at, "tok", QStringLiteral(" 집 "), upsert.completion());
    ASSERT_TRUE(upsert.wait());
    LumoraSetsAPI::list(at, "tok", list.completion());
    ASSERT_TRUE(list.wait());
    LumoraMemoAPI::login(at, "kim", "pw", login.completion());
    ASSERT_TRUE(login.wait());
    const double after = nowSeconds();

    const auto posts = server.requests("memo", "/api/merge");
    ASSERT_EQ(posts.size(), 5);

    const QJsonObject pushBody = posts[0].jsonBody();
    EXPECT_EQ(posts[0].method, "POST");
    EXPECT_EQ(posts[0].header("Authorization"), "Bearer tok");
    EXPECT_EQ(pushBody.keys().size(), 3);
    EXPECT_EQ(pushBody.value("key"), QJsonValue("sticky-0061"));
    const QJsonArray items = pushBody.value("items").toArray();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].toObject(), a.toDict());
    EXPECT_EQ(items[1].toObject().value("id"), QJsonValue("B"));
    EXPECT_EQ(pushBody.value("deleted").toArray(),
              (QJsonArray{QJsonObject{{"id", "gone"}, {"ts", 1700000000.75}}}));

    const QJsonObject emptyBody = posts[1].jsonBody();
    EXPECT_EQ(emptyBody.value("key"), QJsonValue("sticky"));
    EXPECT_TRUE(emptyBody.value("items").isArray() && emptyBody.value("items").toArray().isEmpty());
    EXPECT_TRUE(emptyBody.value("deleted").isArray() && emptyBody.value("deleted").toArray().isEmpty());

    EXPECT_EQ(posts[2].method, "GET");
    EXPECT_EQ(posts[2].query, "key=sticky-0061");
    EXPECT_TRUE(posts[2].body.isEmpty());

    const QJsonObject upsertBody = posts[3].jsonBody();
    EXPECT_EQ(upsertBody.keys(), (QStringList{"deleted", "items", "key"}));
    EXPECT_EQ(upsertBody.value("key"), QJsonValue("sticky_sets"));
    EXPECT_EQ(upsertBody.value("deleted").toArray(), QJsonArray());
    const QJsonArray entries = upsertBody.value("items").toArray();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].toObject().keys(), (QStringList{"id", "ts"}));
    EXPECT_EQ(entries[0].toObject().value("id"), QJsonValue(" 집 "));
    EXPECT_GE(entries[0].toObject().value("ts").toDouble(), before - 0.001);
    EXPECT_LE(entries[0].toObject().value("ts").toDouble(), after + 0.001);

    EXPECT_EQ(posts[4].method, "GET");
    EXPECT_EQ(posts[4].query, "key=sticky_sets");

    const auto logins = server.requests("memo", "/api/auth/login");
    ASSERT_EQ(logins.size(), 1);
    EXPECT_EQ(logins[0].jsonBody(), (QJsonObject{{"owner", "kim"}, {"password", "pw"}}));
    EXPECT_FALSE(logins[0].hasHeader("Authorization"));
    ASSERT_TRUE(login.first().ok());
    EXPECT_EQ(login.first().value(), "t");
}

// Success keys, refusals and transport failures, call by call.
TEST(LumoraMemoAPI, ReplyReading) {
    enum Api { Push, Pull, Upsert, List, Login, Register };
    struct Case {
        Api api;
        QList<FakeReply> replies;
        QString error; // empty: success
        int itemCount = -1;
    } cases[] = {
        {Push, {object(200, R"({"ok":true})")}, "동기화 저장 실패"},
        {Push, {object(200, R"({"ok":true,"items":[]})")}, "", 0},
        {Push, {object(200, R"({"items":[{"id":"a"}]})")}, "동기화 저장 실패"},
        {Push, {object(200, R"({"ok":1,"items":[]})")}, "동기화 저장 실패"},
        {Push, {object(200, R"({"ok":true,"items":[{"id":"a"},3]})")}, "동기화 저장 실패"},
        {Push, {object(401, R"({"error":"토큰 만료"})")}, "토큰 만료"},
        {Push, {FakeReply::html(503, "<html/>")}, "서버가 혼잡합니다 — 잠시 후 자동으로 다시 시도합니다"},
        {Push, {FakeReply::html(500, "<html/>")}, "루모라 클라우드 연결 실패"},
        {Pull, {object(200, R"({"items":[{"id":"a","text":"x"},{"text":"no id"}]})")}, "", 1},
        {Pull, {object(200, R"({"ok":true})")}, "동기화 조회 실패"},
        {Pull, {object(401, R"({"items":[]})")}, "", 0},
        {Pull, {object(200, R"({"ok":false,"error":5})")}, "동기화 조회 실패"},
        {Pull, {FakeReply::html(503, "<html/>")}, "서버가 혼잡합니다 — 잠시 후 자동으로 다시 시도합니다"},
        {Pull, {object(503, "{}"), object(200, R"({"items":[{"id":"z"}]})")}, "", 1},
        {Upsert, {object(200, R"({"ok":true})")}, ""},
        {Upsert, {object(200, R"({})")}, "세트 등록 실패"},
        {Upsert, {object(200, R"({"error":"bad set"})")}, "bad set"},
        {Upsert, {FakeReply::html(503, "<html/>")}, "루모라 클라우드 연결 실패"},
        {List, {object(200, R"({"items":[{"id":"home"},{"id":"sticky"},{"id":"work"}]})")}, "", 2},
        {List, {object(200, R"({"ok":true,"items":{}})")}, "세트 목록 조회 실패"},
        {List, {FakeReply::html(502, "bad gateway")}, "서버가 혼잡합니다 — 잠시 후 자동으로 다시 시도합니다"},
        {Login, {object(200, R"({"ok":true})")}, "루모라 클라우드 로그인 실패"},
        {Login, {object(200, R"({"ok":true,"token":7})")}, "루모라 클라우드 로그인 실패"},
        {Login, {object(401, R"({"error":"비밀번호가 틀립니다"})")}, "비밀번호가 틀립니다"},
        {Login, {FakeReply::html(503, "<html/>")}, "루모라 클라우드 연결 실패"},
        {Register, {object(200, R"({"ok":true})")}, ""},
        {Register, {object(200, R"({"ok":false})")}, "루모라 클라우드 가입 실패"},
        {Register, {object(409, R"({"error":"dup"})")}, "dup"},
    };

    struct Running {
        FakeServiceServer server;
        const Case* c;
        Probe<ItemsResult> items;
        Probe<DoneResult> done;
        Probe<NamesResult> names;
        Probe<TokenResult> token;
    };
    std::vector<std::unique_ptr<Running>> running;
    for (const Case& c : cases) {
        auto r = std::make_unique<Running>();
        r->c = &c;
        const QByteArray path = c.api == Login      ? "/api/auth/login"
                                : c.api == Register ? "/api/auth/register"
                                                    : "/api/merge";
        const QByteArray method = (c.api == Pull || c.api == List) ? "GET" : "POST";
        r->server.route("memo", method, path, c.replies);
        const MemoEndpoint at = endpoint(r->server);
        switch (c.api) {
        case Push:
            LumoraMemoAPI::mergePush(at, "t", "sticky", {}, {}, r->items.completion());
            break;
        case Pull:
            LumoraMemoAPI::mergePull(at, "t", "sticky", r->items.completion());
            break;
        case Upsert:
            LumoraSetsAPI::upsert(at, "t", "home", r->done.completion());
            break;
        case List:
            LumoraSetsAPI::list(at, "t", r->names.completion());
            break;
        case Login:
            LumoraMemoAPI::login(at, "o", "p", r->token.completion());
            break;
        case Register:
            LumoraMemoAPI::registerAccount(at, "o", "p", r->done.completion());
            break;
        }
        running.push_back(std::move(r));
    }
    int index = 0;
    for (const auto& r : running) {
        const Case& c = *r->c;
        const std::string label = "case " + std::to_string(index++);
        const auto check = [&](const auto& probe, auto sizeOf) {
            ASSERT_TRUE(probe.wait(15000)) << label;
            const auto res = probe.first();
            if (c.error.isEmpty()) {
                ASSERT_TRUE(res.ok()) << label << ": " << res.error().text.toStdString();
                if (c.itemCount >= 0) {
                    EXPECT_EQ(sizeOf(res.value()), c.itemCount) << label;
                }
            } else {
                ASSERT_FALSE(res.ok()) << label;
                EXPECT_EQ(res.error().text, c.error) << label;
                EXPECT_EQ(res.error().code, "") << label;
            }
        };
        const auto size = [](const auto& v) { return int(v.size()); };
        const auto none = [](const auto&) { return 0; };
        switch (c.api) {
        case Push:
        case Pull:
            check(r->items, size);
            break;
        case Upsert:
        case Register:
            check(r->done, none);
            break;
        case List:
            check(r->names, size);
            break;
        case Login:
            check(r->token, none);
            break;
        }
    }
    // A 503 to the un-retried log-in is sent once; to the merge calls three times.
    EXPECT_EQ(running[24]->server.requestCount(), 1);
    EXPECT_EQ(running[6]->server.requestCount(), 3);
    EXPECT_EQ(running[17]->server.requestCount(), 3);
}

TEST(LumoraMemoAPI, BadBaseFailsAtOnceWithTheConnectionText) {
    const MemoEndpoint at{"http://127.0.0.1:9/a b", NetRetry::delay};
    Probe<ItemsResult> pull;
    Probe<DoneResult> upsert;
    LumoraMemoAPI::mergePull(at, "t", "sticky", pull.completion());
    LumoraSetsAPI::upsert(at, "t", "home", upsert.completion());
    ASSERT_EQ(pull.count(), 1u);
    EXPECT_EQ(pull.first().error().text, "루모라 클라우드 연결 실패");
    ASSERT_EQ(upsert.count(), 1u);
    EXPECT_EQ(upsert.first().error().text, "루모라 클라우드 연결 실패");
    // Without a completion the outcome is simply dropped.
    LumoraSetsAPI::upsert(at, "t", "home", {});
}
