#include "net/lumora_identity.h"

#include "net/http_exchange.h"
#include "net/json_transport.h"

namespace LumoraIdentity {

void post(const QString& url, const QJsonObject& body, double timeout, PostCompletion completion) {
    const std::optional<QUrl> target = parseRequestUrl(url);
    if (!target) {
        completion(PostReply{0, std::nullopt, NetFailure(NetErr::network())});
        return;
    }
    NetThread::send(postSpec(*target, body, timeout),
                    [completion = std::move(completion)](const HttpOutcome& out) {
                        if (out.error) return completion(PostReply{0, std::nullopt, NetFailure(*out.error)});
                        completion(PostReply{out.status, jsonObjectBody(out.body), std::nullopt});
                    });
}

} // namespace LumoraIdentity
