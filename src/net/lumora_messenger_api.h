#pragma once

#include "core/exchange_records.h"
#include "core/lumora_config.h"
#include "net/net_error.h"
#include "net/service_reply.h"

#include <QList>
#include <QString>
#include <functional>

// The messenger service's account, friend and user calls. Each sends one request through the plain
// JSON transport (8 s, no retry, no Authorization header) and completes exactly once: on the network
// thread, or on the caller's thread before it returns when the URL does not form (a token holding a
// blank, say). Failures are MsgErr with an empty code; the HTTP status plays no part.
namespace LumoraAPI {

struct LoginRecord {
    QString id;
    QString token;
    QString name;
    QString role;
    friend bool operator==(const LoginRecord&, const LoginRecord&) = default;
};

using LoginResult = Result<LoginRecord, MsgErr>;
using DoneResult = Result<Done, MsgErr>;
using UsersResult = Result<QList<LumoraUser>, MsgErr>;
using TextResult = Result<QString, MsgErr>;
using FlagResult = Result<bool, MsgErr>;

using LoginCompletion = std::function<void(const LoginResult&)>;
using DoneCompletion = std::function<void(const DoneResult&)>;
using UsersCompletion = std::function<void(const UsersResult&)>;
using TextCompletion = std::function<void(const TextResult&)>;
using FlagCompletion = std::function<void(const FlagResult&)>;

inline ServiceEndpoint standardEndpoint() {
    return {LumoraConfig::veskBase()};
}

void login(const ServiceEndpoint& at, const QString& id, const QString& pw, LoginCompletion completion);
void signup(const ServiceEndpoint& at, const QString& id, const QString& pw, const QString& name,
            DoneCompletion completion);
void friendList(const ServiceEndpoint& at, const QString& token, UsersCompletion completion);
// The term goes out percent-encoded; the token as it is.
void userSearch(const ServiceEndpoint& at, const QString& token, const QString& q,
                UsersCompletion completion);
// The users whose friend requests wait for this user's acceptance.
void friendPending(const ServiceEndpoint& at, const QString& token, UsersCompletion completion);
void friendRequest(const ServiceEndpoint& at, const QString& token, const QString& to,
                   DoneCompletion completion);
// Success carries the room id the reply names ("" when none).
void friendAccept(const ServiceEndpoint& at, const QString& token, const QString& from,
                  TextCompletion completion);
void friendIs(const ServiceEndpoint& at, const QString& token, const QString& peer,
              FlagCompletion completion);

inline void login(const QString& id, const QString& pw, LoginCompletion c) {
    login(standardEndpoint(), id, pw, std::move(c));
}
inline void signup(const QString& id, const QString& pw, const QString& name, DoneCompletion c) {
    signup(standardEndpoint(), id, pw, name, std::move(c));
}
inline void friendList(const QString& token, UsersCompletion c) {
    friendList(standardEndpoint(), token, std::move(c));
}
inline void userSearch(const QString& token, const QString& q, UsersCompletion c) {
    userSearch(standardEndpoint(), token, q, std::move(c));
}
inline void friendPending(const QString& token, UsersCompletion c) {
    friendPending(standardEndpoint(), token, std::move(c));
}
inline void friendRequest(const QString& token, const QString& to, DoneCompletion c) {
    friendRequest(standardEndpoint(), token, to, std::move(c));
}
inline void friendAccept(const QString& token, const QString& from, TextCompletion c) {
    friendAccept(standardEndpoint(), token, from, std::move(c));
}
inline void friendIs(const QString& token, const QString& peer, FlagCompletion c) {
    friendIs(standardEndpoint(), token, peer, std::move(c));
}

// The reading rules, over what the transport handed over.
LoginResult readLogin(const JsonObjectResult& r, const QString& givenId);
DoneResult readSignup(const JsonObjectResult& r);
// Every readable array succeeds; objects without a string "id" are left out.
UsersResult readUsers(const JsonArrayResult& r, const QString& failureText);
DoneResult readFriendRequest(const JsonObjectResult& r);
TextResult readFriendAccept(const JsonObjectResult& r);
FlagResult readFriendIs(const JsonObjectResult& r);
// The text of a refused friend request or acceptance: "error", else "err", mapped where the service's
// code has a sentence; the fallback when the reply names no code.
QString serverErr(const QJsonObject& reply, const QString& fallback);

} // namespace LumoraAPI
