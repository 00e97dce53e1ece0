#include "net/lumora_messenger_api.h"
#include "net_probe.h"
#include "service_cases.h"

namespace LumoraAPI {
QString shown(const LoginRecord& r) {
    return r.id + "|" + r.token + "|" + r.name + "|" + r.role;
}
} // namespace LumoraAPI

namespace {
using namespace LumoraAPI;

QString login(const JsonObjectResult& r) {
    return outcome(readLogin(r, "kim"));
}
QString signup(const JsonObjectResult& r) {
    return outcome(readSignup(r));
}
QString request(const JsonObjectResult& r) {
    return outcome(readFriendRequest(r));
}
QString accept(const JsonObjectResult& r) {
    return outcome(readFriendAccept(r));
}
QString isFriend(const JsonObjectResult& r) {
    return outcome(readFriendIs(r));
}
QString friends(const JsonArrayResult& r) {
    return outcome(readUsers(r, "친구목록 조회 실패"));
}

const QString accountNet = "✗ 네트워크 오류(루모라벡 :9619 연결 실패)";
} // namespace

TEST(LumoraMessengerAccount, ReplyToOutcome) {
    const ReadCase<JsonObjectResult> cases[] = {
        {"log-in with only ok and token", login, R"({"ok":true,"token":"t"})", "= kim|t|kim|user"},
        {"log-in names from the reply", login,
         R"({"ok":true,"token":"t","id":"K","name":"김","role":"admin"})", "= K|t|김|admin"},
        {"log-in without token, with error", login, R"({"ok":true,"error":"bad"})", "✗ bad"},
        {"log-in without token", login, R"({"ok":true})", "✗ 로그인 실패"},
        {"log-in refused", login, R"({"ok":false,"error":"x"})", "✗ x"},
        {"log-in ok as 1 is no success", login, R"({"ok":1,"token":"t"})", "✗ 로그인 실패"},
        {"log-in token of the wrong type", login, R"({"ok":true,"token":7,"name":3})", "✗ 로그인 실패"},
        {"log-in transport", login, nullptr, accountNet},
        {"log-in unreadable body", login, "<html>", accountNet},
        {"sign-up", signup, R"({"ok":true})", "="},
        {"sign-up refused", signup, R"({"error":"dup"})", "✗ dup"},
        {"sign-up without a word", signup, "{}", "✗ 회원가입 실패"},
        {"sign-up transport", signup, nullptr, accountNet},
        {"request accepted", request, R"({"ok":true})", "="},
        {"request already friends", request, R"({"error":"already_friends"})", "✗ 이미 친구입니다"},
        {"request err self", request, R"({"err":"self"})", "✗ 자기 자신에게는 친구 요청을 보낼 수 없습니다"},
        {"request error wins over err", request, R"({"error":"target","err":"self"})",
         "✗ 존재하지 않는 사용자입니다"},
        {"request error not a string", request, R"({"error":5,"err":"self"})",
         "✗ 자기 자신에게는 친구 요청을 보낼 수 없습니다"},
        {"request auth unchanged", request, R"({"ok":false,"error":"auth"})", "✗ auth"},
        {"request empty error", request, R"({"error":""})", "✗ "},
        {"request empty object", request, "{}", "✗ 친구 요청 실패"},
        {"request ok false alone", request, R"({"ok":false})", "✗ 친구 요청 실패"},
        {"request transport", request, nullptr, "✗ 네트워크 오류"},
        {"accept without room", accept, R"({"ok":true})", "="},
        {"accept with room", accept, R"({"ok":true,"room":"dm_ab"})", "= dm_ab"},
        {"accept target", accept, R"({"error":"target"})", "✗ 존재하지 않는 사용자입니다"},
        {"accept without a word", accept, R"({"room":"dm_ab"})", "✗ 친구 수락 실패"},
        {"accept transport", accept, "[]", "✗ 네트워크 오류"},
        {"is without friend", isFriend, R"({"ok":true})", "= false"},
        {"is friend", isFriend, R"({"ok":true,"friend":true})", "= true"},
        {"is friend not a boolean", isFriend, R"({"ok":true,"friend":"yes"})", "= false"},
        {"is refused, own error not read", isFriend, R"({"error":"auth"})", "✗ 친구여부 조회 실패"},
        {"is transport", isFriend, nullptr, "✗ 네트워크 오류"},
    };
    checkReading(cases, reply);

    const ReadCase<JsonArrayResult> lists[] = {
        {"users without id left out, names and colours kept", friends,
         R"([{"id":"a"},{"name":"no id"},{"id":"b","name":"비","아바타색":"#c05b2e"},{"id":"c","아바타색":7}])",
         "= a/a/- b/비/#c05b2e c/c/-"},
        {"empty array", friends, "[]", "="},
        {"error object instead of the array", friends, R"({"error":"auth"})", "✗ 친구목록 조회 실패"},
        {"array holding a number", friends, R"([{"id":"a"},1])", "✗ 친구목록 조회 실패"},
        {"transport", friends, nullptr, "✗ 친구목록 조회 실패"},
    };
    checkReading(lists, arrayReply);
}

// The requests as the server received them, and each call wired to its own reading.
TEST(LumoraMessengerAccount, RequestsAsReceived) {
    FakeServiceServer server;
    // A readable body under an error status is read like any other.
    server.route("vesk", "POST", "/api/auth/login", {FakeReply::json(500, R"({"ok":true,"token":"t1"})")});
    server.route("vesk", "POST", "/api/auth/signup", {FakeReply::json(200, R"({"ok":true})")});
    server.route("vesk", "GET", "/api/friend/list", {FakeReply::json(200, R"([{"id":"a"}])")});
    server.route("vesk", "GET", "/api/user/search", {FakeReply::json(200, R"([{"id":"s","name":"S"}])")});
    server.route("vesk", "GET", "/api/friend/pending", {FakeReply::json(200, R"([])")});
    server.route("vesk", "POST", "/api/friend/request", {FakeReply::json(200, R"({"ok":true})")});
    server.route("vesk", "POST", "/api/friend/accept", {FakeReply::json(200, R"({"ok":true,"room":"r"})")});
    server.route("vesk", "GET", "/api/friend/is", {FakeReply::json(200, R"({"ok":true,"friend":true})")});
    const ServiceEndpoint at{server.serviceBase("vesk")};

    Probe<LoginResult> login;
    Probe<DoneResult> signup, request;
    Probe<UsersResult> list, search, emptySearch, pending;
    Probe<TextResult> accept;
    Probe<FlagResult> is;
    LumoraAPI::login(at, "kim", " p w ", login.completion());
    LumoraAPI::signup(at, "kim", "pw", "김", signup.completion());
    friendList(at, "tok-1", list.completion());
    userSearch(at, "tok-1", "a&b=c+d 가/?", search.completion());
    userSearch(at, "tok-1", "", emptySearch.completion());
    friendPending(at, "tok-1", pending.completion());
    friendRequest(at, "tok-1", "b", request.completion());
    friendAccept(at, "tok-1", "c", accept.completion());
    friendIs(at, "tok-1", "x&y=z", is.completion());
    for (auto* p : {&signup, &request})
        ASSERT_TRUE(p->wait());
    for (auto* p : {&list, &search, &emptySearch, &pending})
        ASSERT_TRUE(p->wait());
    ASSERT_TRUE(login.wait() && accept.wait() && is.wait());

    EXPECT_EQ(outcome(login.first()), "= kim|t1|kim|user");
    EXPECT_EQ(outcome(signup.first()), "=");
    EXPECT_EQ(outcome(list.first()), "= a/a/-");
    EXPECT_EQ(outcome(search.first()), "= s/S/-");
    EXPECT_EQ(outcome(pending.first()), "=");
    EXPECT_EQ(outcome(request.first()), "=");
    EXPECT_EQ(outcome(accept.first()), "= r");
    EXPECT_EQ(outcome(is.first()), "= true");

    const auto one = [&](const char* path) {
        const auto got = server.requests("vesk", path);
        EXPECT_FALSE(got.isEmpty()) << path;
        return got.value(0);
    };
    const ReceivedRequest loginReq = one("/api/auth/login");
    EXPECT_EQ(loginReq.method, "POST");
    EXPECT_EQ(loginReq.header("Content-Type"), "application/json");
    EXPECT_FALSE(loginReq.hasHeader("Authorization"));
    EXPECT_EQ(loginReq.jsonBody(), (QJsonObject{{"id", "kim"}, {"pw", " p w "}}));
    EXPECT_EQ(one("/api/auth/signup").jsonBody(), (QJsonObject{{"id", "kim"}, {"pw", "pw"}, {"name", "김"}}));
    EXPECT_EQ(one("/api/friend/request").jsonBody(), (QJsonObject{{"token", "tok-1"}, {"to", "b"}}));
    EXPECT_EQ(one("/api/friend/accept").jsonBody(), (QJsonObject{{"token", "tok-1"}, {"from", "c"}}));

    const ReceivedRequest listReq = one("/api/friend/list");
    EXPECT_EQ(listReq.method, "GET");
    EXPECT_EQ(listReq.query, "token=tok-1");
    EXPECT_TRUE(listReq.body.isEmpty());
    EXPECT_EQ(one("/api/friend/pending").query, "token=tok-1");
    // Free text and ids cannot add parameters or turn into blanks; only unreserved characters stay.
    const auto searches = server.requests("vesk", "/api/user/search");
    ASSERT_EQ(searches.size(), 2);
    QList<QByteArray> queries{searches[0].query, searches[1].query};
    std::sort(queries.begin(), queries.end());
    EXPECT_EQ(queries[0], "token=tok-1&q=");
    EXPECT_EQ(queries[1], "token=tok-1&q=a%26b%3Dc%2Bd%20%EA%B0%80%2F%3F");
    EXPECT_EQ(one("/api/friend/is").query, "token=tok-1&peer=x%26y%3Dz");
}

TEST(LumoraMessengerAccount, TokenThatFormsNoUrlFailsAtOnceAndSendsNothing) {
    FakeServiceServer server;
    const ServiceEndpoint at{server.serviceBase("vesk")};
    Probe<UsersResult> search;
    Probe<FlagResult> is;
    userSearch(at, "bad token", "q", search.completion());
    friendIs(at, "bad token", "p", is.completion());
    ASSERT_EQ(search.count(), 1u);
    EXPECT_EQ(outcome(search.first()), "✗ 유저 검색 실패");
    ASSERT_EQ(is.count(), 1u);
    EXPECT_EQ(outcome(is.first()), "✗ 네트워크 오류");
    EXPECT_EQ(server.requestCount(), 0);
}
