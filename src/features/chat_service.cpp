#include "features/chat_service.h"

#include "net/http_exchange.h"
#include "net/json_transport.h"

namespace ChatAPI {

void list(const QString& base, const QString& token, const QString& room, qint64 since,
          std::function<void(const ChatListResult&)> done) {
    const auto url = parseRequestUrl(chatListUrl(base, token, room, since));
    if (!url) return done(chatListResultOf(std::nullopt));
    HttpRequestSpec spec;
    spec.url = *url;
    spec.timeoutSeconds = defaultRequestTimeout;
    NetThread::send(std::move(spec), [done = std::move(done)](const HttpOutcome& out) {
        done(chatListResultOf(out.error ? std::nullopt : std::optional<QByteArray>(out.body)));
    });
}

} // namespace ChatAPI
