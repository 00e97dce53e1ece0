#pragma once

#include "net/net_error.h"

#include <QJsonObject>
#include <QString>
#include <functional>
#include <optional>

// The unified identity client: one account for every service of the maker. Callers store what it
// returns through the session; it keeps no state of its own.
namespace LumoraIdentity {

// A POST's reply as the identity calls read it: the HTTP status (0 without one), the body when it is
// a JSON object, and the transport's failure (then status 0 and no body).
struct PostReply {
    int status = 0;
    std::optional<QJsonObject> json;
    std::optional<NetFailure> error;
};
using PostCompletion = std::function<void(const PostReply&)>;

// One JSON POST, one attempt. An address that forms no URL completes at once on the caller's thread
// with NetErr::network; otherwise the completion runs on the network thread.
void post(const QString& url, const QJsonObject& body, double timeout, PostCompletion completion);
inline void post(const QString& url, const QJsonObject& body, PostCompletion completion) {
    post(url, body, 12, std::move(completion));
}

} // namespace LumoraIdentity
