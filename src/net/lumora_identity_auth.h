#pragma once

#include "net/auth_transport.h"
#include "net/lumora_identity.h"

#include <QList>
#include <QPair>
#include <QString>
#include <functional>
#include <optional>

// Where the identity calls go and how long a log-in retry waits; the application uses standard(),
// tests their own server and short waits.
struct IdentityEndpoint {
    QString idpBase;  // log-in
    QString memoBase; // the memo service's own log-in, the fallback
    QString veskBase; // sign-up and its groups
    RetryDelay retryDelay;
    static IdentityEndpoint standard(); // LumoraConfig's bases, NetRetry::delay
};

namespace LumoraIdentity {

// LUMORA_IDP_BASE when set and not empty, else the built-in identity server; fixed for the run.
QString idpBase();

// How a log-in or sign-up ended: the memo owner, its token and the account system that took the
// log-in ("통합계정" or "기존메모계정"), or the Korean message the user sees.
struct LoginOutcome {
    std::optional<QString> failure;
    QString owner;
    QString memoToken;
    QString via;

    bool isOk() const { return !failure; }
    static LoginOutcome ok(const QString& owner, const QString& memoToken, const QString& via) {
        return {std::nullopt, owner, memoToken, via};
    }
    static LoginOutcome fail(const QString& text) { return {text, {}, {}, {}}; }
    friend bool operator==(const LoginOutcome&, const LoginOutcome&) = default;
};
using LoginCompletion = std::function<void(const LoginOutcome&)>;

inline const QString viaUnified = QStringLiteral("통합계정");
inline const QString viaMemoAccount = QStringLiteral("기존메모계정");

using Group = QPair<QString, QString>; // id, name
using GroupsCompletion = std::function<void(const QList<Group>&)>;

// post() up to three times: after a transport failure (an address that forms no URL included) or a
// congested status (429, 502-504), wait retryDelay(attempt) and try again. The third result is
// delivered as it is; the completion runs once.
void postRetry(const QString& url, const QJsonObject& body, double timeout, RetryDelay retryDelay,
               PostCompletion completion);
inline void postRetry(const QString& url, const QJsonObject& body, double timeout,
                      PostCompletion completion) {
    postRetry(url, body, timeout, IdentityEndpoint::standard().retryDelay, std::move(completion));
}

// The unified log-in ("email" for an id with "@", else "id"), with a fallback to the memo service's
// own accounts for ids of the memo owner form that the identity server refused.
void login(const QString& id, const QString& pw, LoginCompletion completion);
// Client checks first (a failing one completes at once on the caller's thread, nothing sent), then the
// sign-up and, when it went through (or the server reports "genesis_fail"), the log-in.
void signupAndLogin(const QString& id, const QString& pw, const QString& name, const QString& group,
                    const QString& referrer, LoginCompletion completion);
// The sign-up groups; every problem gives an empty list.
void groups(GroupsCompletion completion);

void login(const IdentityEndpoint& at, const QString& id, const QString& pw, LoginCompletion completion);
void signupAndLogin(const IdentityEndpoint& at, const QString& id, const QString& pw, const QString& name,
                    const QString& group, const QString& referrer, LoginCompletion completion);
void groups(const IdentityEndpoint& at, GroupsCompletion completion);

// The owner inside a unified token: its first non-empty "."-separated piece; "" when there is none.
QString tokenOwner(const QString& token);
// 3 to 20 characters, each an ASCII letter or digit.
bool signupIdValid(const QString& id);
// The message for an error code; a code outside the table is shown inside "처리 실패(…)".
QString friendly(const QString& code);
// The group list rule over a reply body.
QList<Group> groupsFrom(const std::optional<QJsonObject>& reply);

} // namespace LumoraIdentity
