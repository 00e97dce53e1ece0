#include "net/lumora_messenger_api.h"

#include "net/json_transport.h"

namespace {

using namespace ServiceReply;
using namespace LumoraAPI;

constexpr double timeout = 8;

const QString accountNetworkFailed = QStringLiteral("네트워크 오류(루모라벡 :9619 연결 실패)");
const QString networkFailed = QStringLiteral("네트워크 오류");

} // namespace

namespace LumoraAPI {

LoginResult readLogin(const JsonObjectResult& r, const QString& givenId) {
    if (!r.ok()) return LoginResult::failure(MsgErr(accountNetworkFailed));
    const QJsonObject& reply = r.value();
    const auto token = string(reply, "token");
    if (!okTrue(reply) || !token)
        return LoginResult::failure(MsgErr(stringOr(reply, "error", QStringLiteral("로그인 실패"))));
    return LoginResult::success({stringOr(reply, "id", givenId), *token, stringOr(reply, "name", givenId),
                                 stringOr(reply, "role", QStringLiteral("user"))});
}

DoneResult readSignup(const JsonObjectResult& r) {
    if (!r.ok()) return DoneResult::failure(MsgErr(accountNetworkFailed));
    if (okTrue(r.value())) return DoneResult::success({});
    return DoneResult::failure(MsgErr(stringOr(r.value(), "error", QStringLiteral("회원가입 실패"))));
}

UsersResult readUsers(const JsonArrayResult& r, const QString& failureText) {
    // An error object in place of the array is unreadable here: the caller sees only its own text.
    if (!r.ok()) return UsersResult::failure(MsgErr(failureText));
    QList<LumoraUser> users;
    for (const QJsonObject& o : r.value())
        if (auto user = LumoraUser::from(o)) users.append(*user);
    return UsersResult::success(users);
}

QString serverErr(const QJsonObject& reply, const QString& fallback) {
    auto code = string(reply, "error");
    if (!code) code = string(reply, "err");
    if (!code) return fallback;
    if (*code == QLatin1String("self")) return QStringLiteral("자기 자신에게는 친구 요청을 보낼 수 없습니다");
    if (*code == QLatin1String("target")) return QStringLiteral("존재하지 않는 사용자입니다");
    if (*code == QLatin1String("already_friends")) return QStringLiteral("이미 친구입니다");
    return *code;
}

DoneResult readFriendRequest(const JsonObjectResult& r) {
    if (!r.ok()) return DoneResult::failure(MsgErr(networkFailed));
    if (okTrue(r.value())) return DoneResult::success({});
    return DoneResult::failure(MsgErr(serverErr(r.value(), QStringLiteral("친구 요청 실패"))));
}

TextResult readFriendAccept(const JsonObjectResult& r) {
    if (!r.ok()) return TextResult::failure(MsgErr(networkFailed));
    if (okTrue(r.value())) return TextResult::success(stringOr(r.value(), "room", QString()));
    return TextResult::failure(MsgErr(serverErr(r.value(), QStringLiteral("친구 수락 실패"))));
}

FlagResult readFriendIs(const JsonObjectResult& r) {
    if (!r.ok()) return FlagResult::failure(MsgErr(networkFailed));
    if (!okTrue(r.value())) return FlagResult::failure(MsgErr(QStringLiteral("친구여부 조회 실패")));
    const QJsonValue f = r.value().value("friend");
    return FlagResult::success(f.isBool() && f.toBool());
}

void login(const ServiceEndpoint& at, const QString& id, const QString& pw, LoginCompletion completion) {
    postJSON(at.base + "/api/auth/login", QJsonObject{{"id", id}, {"pw", pw}}, timeout,
             [id, completion = std::move(completion)](const JsonObjectResult& r) {
                 completion(readLogin(r, id));
             });
}

void signup(const ServiceEndpoint& at, const QString& id, const QString& pw, const QString& name,
            DoneCompletion completion) {
    postJSON(at.base + "/api/auth/signup", QJsonObject{{"id", id}, {"pw", pw}, {"name", name}}, timeout,
             [completion = std::move(completion)](const JsonObjectResult& r) { completion(readSignup(r)); });
}

namespace {
void getUsers(const QString& url, const QString& failureText, UsersCompletion completion) {
    getJSONArray(url, timeout, [failureText, completion = std::move(completion)](const JsonArrayResult& r) {
        completion(readUsers(r, failureText));
    });
}
} // namespace

void friendList(const ServiceEndpoint& at, const QString& token, UsersCompletion completion) {
    getUsers(at.base + "/api/friend/list?token=" + token, QStringLiteral("친구목록 조회 실패"),
             std::move(completion));
}

void userSearch(const ServiceEndpoint& at, const QString& token, const QString& q,
                UsersCompletion completion) {
    getUsers(at.base + "/api/user/search?token=" + token + "&q=" + queryValue(q),
             QStringLiteral("유저 검색 실패"), std::move(completion));
}

void friendPending(const ServiceEndpoint& at, const QString& token, UsersCompletion completion) {
    getUsers(at.base + "/api/friend/pending?token=" + token, QStringLiteral("대기 요청 조회 실패"),
             std::move(completion));
}

void friendRequest(const ServiceEndpoint& at, const QString& token, const QString& to,
                   DoneCompletion completion) {
    postJSON(at.base + "/api/friend/request", QJsonObject{{"token", token}, {"to", to}}, timeout,
             [completion = std::move(completion)](const JsonObjectResult& r) {
                 completion(readFriendRequest(r));
             });
}

void friendAccept(const ServiceEndpoint& at, const QString& token, const QString& from,
                  TextCompletion completion) {
    postJSON(
        at.base + "/api/friend/accept", QJsonObject{{"token", token}, {"from", from}}, timeout,
        [completion = std::move(completion)](const JsonObjectResult& r) { completion(readFriendAccept(r)); });
}

void friendIs(const ServiceEndpoint& at, const QString& token, const QString& peer,
              FlagCompletion completion) {
    getJSON(at.base + "/api/friend/is?token=" + token + "&peer=" + queryValue(peer), timeout,
            [completion = std::move(completion)](const JsonObjectResult& r) { completion(readFriendIs(r)); });
}

} // namespace LumoraAPI
