#include "net/lumora_identity_auth.h"

#include "core/lumora_config.h"
#include "core/memo_token.h"
#include "core/text_rules.h"
#include "net/http_exchange.h"
#include "net/json_transport.h"
#include "net/net_retry.h"

#include <QJsonArray>
#include <algorithm>
#include <memory>

IdentityEndpoint IdentityEndpoint::standard() {
    return {LumoraIdentity::idpBase(), LumoraConfig::memoBase(), LumoraConfig::veskBase(), NetRetry::delay};
}

namespace LumoraIdentity {

namespace {

const QString loginPath = QStringLiteral("/api/auth/login");
constexpr double loginTimeout = 12;
constexpr double signupTimeout = 20;
constexpr double groupsTimeout = 8;

bool retryable(const PostReply& r) {
    return r.error.has_value() || NetRetry::congested(r.status);
}

void attempt(const QString& url, const QJsonObject& body, double timeout, const RetryDelay& retryDelay, int n,
             const PostCompletion& completion) {
    post(url, body, timeout, [=](const PostReply& reply) {
        if (n >= NetRetry::maxAttempts || !retryable(reply)) return completion(reply);
        NetThread::after(retryDelay(n), [=] { attempt(url, body, timeout, retryDelay, n + 1, completion); });
    });
}

QString nonEmptyString(const std::optional<QJsonObject>& json, const char* key) {
    if (!json || json->isEmpty()) return {};
    const QJsonValue v = json->value(QLatin1String(key));
    return v.isString() ? v.toString() : QString();
}

void memoFallback(const IdentityEndpoint& at, const QString& id, const QString& pw,
                  LoginCompletion completion) {
    post(at.memoBase + loginPath, QJsonObject{{"owner", id}, {"password", pw}}, loginTimeout,
         [id, completion = std::move(completion)](const PostReply& r) {
             if (r.error) return completion(LoginOutcome::fail(friendly("net")));
             if (r.status == 429) return completion(LoginOutcome::fail(friendly("rate")));
             const QString token = nonEmptyString(r.json, "token");
             if (r.status == 200 && r.json && r.json->value("ok") == QJsonValue(true) && !token.isEmpty())
                 return completion(LoginOutcome::ok(id, token, viaMemoAccount));
             completion(LoginOutcome::fail(friendly("cred")));
         });
}

} // namespace

QString idpBase() {
    return LumoraConfig::idpBase();
}

void postRetry(const QString& url, const QJsonObject& body, double timeout, RetryDelay retryDelay,
               PostCompletion completion) {
    attempt(url, body, timeout, retryDelay, 1, completion);
}

void login(const IdentityEndpoint& at, const QString& id, const QString& pw, LoginCompletion completion) {
    const QString key = id.contains('@') ? QStringLiteral("email") : QStringLiteral("id");
    postRetry(at.idpBase + loginPath, QJsonObject{{key, id}, {"password", pw}}, loginTimeout, at.retryDelay,
              [at, id, pw, completion = std::move(completion)](const PostReply& r) {
                  if (r.error) return completion(LoginOutcome::fail(friendly("net")));
                  if (r.status == 429) return completion(LoginOutcome::fail(friendly("rate")));
                  const QString idpToken = nonEmptyString(r.json, "idpToken");
                  if (r.status == 200 && !idpToken.isEmpty()) {
                      const QString owner = tokenOwner(idpToken);
                      if (owner.isEmpty()) return completion(LoginOutcome::fail(friendly("server")));
                      return completion(LoginOutcome::ok(owner, idpToken, viaUnified));
                  }
                  if (r.status >= 1 && r.status <= 499) {
                      if (isValidMemoOwner(id)) return memoFallback(at, id, pw, completion);
                      return completion(LoginOutcome::fail(friendly("cred")));
                  }
                  completion(LoginOutcome::fail(friendly("server")));
              });
}

void signupAndLogin(const IdentityEndpoint& at, const QString& id, const QString& pw, const QString& name,
                    const QString& group, const QString& referrer, LoginCompletion completion) {
    QString refused;
    if (!signupIdValid(id))
        refused = QStringLiteral("id");
    else if (graphemeCount(pw) < 6)
        refused = QStringLiteral("pw");
    else if (group.isEmpty())
        refused = QStringLiteral("group_required");
    else if (referrer.isEmpty())
        refused = QStringLiteral("referrer_required");
    else if (referrer.toLower() == id.toLower())
        refused = QStringLiteral("referrer_self");
    if (!refused.isEmpty()) return completion(LoginOutcome::fail(friendly(refused)));

    const QJsonObject body{{"id", id},
                           {"pw", pw},
                           {"name", name.isEmpty() ? id : name},
                           {"group", group},
                           {"referrer", referrer}};
    post(at.veskBase + QStringLiteral("/api/auth/signup"), body, signupTimeout,
         [at, id, pw, completion = std::move(completion)](const PostReply& r) {
             if (r.error) return completion(LoginOutcome::fail(friendly("net")));
             const bool ok = r.json && r.json->value("ok").isBool() && r.json->value("ok").toBool();
             QString code;
             if (r.json && r.json->value("err").isString())
                 code = r.json->value("err").toString();
             else if (r.json && r.json->value("error").isString())
                 code = r.json->value("error").toString();
             if (ok || code == QLatin1String("genesis_fail")) return login(at, id, pw, completion);
             if (r.status == 429) return completion(LoginOutcome::fail(friendly("rate")));
             if (code.isEmpty())
                 code = r.status < 500 ? QStringLiteral("idp_reject") : QStringLiteral("server");
             completion(LoginOutcome::fail(friendly(code)));
         });
}

void groups(const IdentityEndpoint& at, GroupsCompletion completion) {
    const std::optional<QUrl> url = parseRequestUrl(at.veskBase + QStringLiteral("/api/auth/groups"));
    if (!url) return completion({});
    HttpRequestSpec spec;
    spec.url = *url;
    spec.timeoutSeconds = groupsTimeout;
    NetThread::send(spec, [completion = std::move(completion)](const HttpOutcome& out) {
        completion(out.error ? QList<Group>{} : groupsFrom(jsonObjectBody(out.body)));
    });
}

void login(const QString& id, const QString& pw, LoginCompletion completion) {
    login(IdentityEndpoint::standard(), id, pw, std::move(completion));
}

void signupAndLogin(const QString& id, const QString& pw, const QString& name, const QString& group,
                    const QString& referrer, LoginCompletion completion) {
    signupAndLogin(IdentityEndpoint::standard(), id, pw, name, group, referrer, std::move(completion));
}

void groups(GroupsCompletion completion) {
    groups(IdentityEndpoint::standard(), std::move(completion));
}

QList<Group> groupsFrom(const std::optional<QJsonObject>& reply) {
    if (!reply || !reply->value("groups").isArray()) return {};
    const QJsonArray list = reply->value("groups").toArray();
    if (!std::all_of(list.begin(), list.end(), [](const QJsonValue& v) { return v.isObject(); })) return {};
    QList<Group> out;
    for (const QJsonValue& v : list) {
        const QJsonObject g = v.toObject();
        if (!g.value("id").isString()) continue;
        const QString id = g.value("id").toString();
        out.append({id, g.value("name").isString() ? g.value("name").toString() : id});
    }
    return out;
}

QString tokenOwner(const QString& token) {
    return token.split('.', Qt::SkipEmptyParts).value(0);
}

bool signupIdValid(const QString& id) {
    if (id.size() < 3 || id.size() > 20) return false;
    return std::all_of(id.cbegin(), id.cend(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
    });
}

QString friendly(const QString& code) {
    static const QList<QPair<QString, QString>> table = {
        {"dup", "이미 사용 중인 아이디입니다"},
        {"id", "아이디는 영문·숫자 3~20자로 입력하세요"},
        {"pw", "비밀번호가 너무 짧습니다(6자 이상)"},
        {"group_required", "그룹을 선택하세요"},
        {"group_invalid", "선택한 그룹을 쓸 수 없습니다 — 다른 그룹을 고르세요"},
        {"referrer_required", "소개자 아이디를 입력하세요(루모라는 소개로 가입합니다)"},
        {"referrer_notfound", "소개자 아이디를 찾을 수 없습니다"},
        {"referrer_self", "자기 자신을 소개자로 넣을 수 없습니다"},
        {"referrer_inactive", "소개자 계정이 활성 상태가 아닙니다"},
        {"idp_unavailable", "계정 서버 점검 중입니다 — 잠시 후 다시 시도하세요"},
        {"idp_reject", "가입이 거절됐습니다 — 아이디·비밀번호를 확인하세요"},
        {"rate", "시도가 너무 많습니다 — 잠시 후 다시 시도하세요"},
        {"net", "서버에 연결할 수 없습니다 — 인터넷 연결을 확인하세요"},
        {"server", "서버가 혼잡합니다 — 잠시 후 다시 시도하세요"},
        {"cred", "아이디 또는 비밀번호가 올바르지 않습니다"},
    };
    for (const auto& [known, message] : table)
        if (known == code) return message;
    return QStringLiteral("처리 실패(") + code + ')';
}

} // namespace LumoraIdentity
