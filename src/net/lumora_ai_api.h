#pragma once

#include "core/lumora_config.h"
#include "core/result.h"
#include "net/net_error.h"
#include "net/service_reply.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

// One turn of a conversation with the assistant: role "user" or "assistant", and its text.
struct ChatTurn {
    QString role;
    QString content;
    friend bool operator==(const ChatTurn&, const ChatTurn&) = default;
};

// The assistant service: one question with the conversation before it, answered in "data: " lines.
namespace LumoraAiAPI {

inline constexpr double askTimeoutSeconds = 25;
inline const QString agentName = QStringLiteral("friends");

using AskResult = Result<QString, NetFailure>;
using AskCompletion = std::function<void(const AskResult&)>;

inline ServiceEndpoint standardEndpoint() {
    return {LumoraConfig::aiBase()};
}

// {"agent": "friends", "message": ..., "history": [{"role", "content"}, ...]}.
QJsonObject askBody(const QString& message, const QList<ChatTurn>& history);

// The answer in a reply body, read whole: the first "data: " line whose payload is a JSON object with
// a string "t". Lines end in LF, a CR before it is dropped; "[DONE]" and other payloads are skipped.
// Nothing for an empty body, a body that is not UTF-8, or a body without such a line.
std::optional<QString> answerFromReply(const QByteArray& body);

// Posts the question; `owner` goes in the owner header when present (also when empty). The status
// code plays no part: the body is read whatever it is. A URL that cannot be formed, or an owner that
// cannot go into a header as it is, completes at once on the caller's thread, nothing sent.
void ask(const ServiceEndpoint& at, const QString& message, const QList<ChatTurn>& history,
         const std::optional<QString>& owner, AskCompletion completion,
         double timeoutSeconds = askTimeoutSeconds);

} // namespace LumoraAiAPI
