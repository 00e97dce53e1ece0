#include "net/lumora_ai_api.h"

#include "net/http_exchange.h"
#include "net/json_transport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringDecoder>

namespace LumoraAiAPI {

QJsonObject askBody(const QString& message, const QList<ChatTurn>& history) {
    QJsonArray items;
    for (const ChatTurn& turn : history)
        items.append(QJsonObject{{"role", turn.role}, {"content", turn.content}});
    return {{"agent", agentName}, {"message", message}, {"history", items}};
}

std::optional<QString> answerFromReply(const QByteArray& body) {
    if (body.isEmpty()) return std::nullopt;
    QStringDecoder strict(QStringDecoder::Utf8, QStringConverter::Flag::ConvertInitialBom);
    const QString text = strict(body);
    if (strict.hasError()) return std::nullopt;
    const QStringList lines = text.split(u'\n', Qt::SkipEmptyParts);
    for (QString line : lines) {
        // A reply framed with CRLF reads the same as one framed with LF.
        if (line.endsWith(u'\r')) line.chop(1);
        if (!line.startsWith(QStringLiteral("data: "))) continue;
        const QString payload = line.mid(6);
        if (payload == QStringLiteral("[DONE]")) continue;
        const QJsonDocument doc = QJsonDocument::fromJson(payload.toUtf8());
        if (!doc.isObject()) continue;
        const QJsonValue t = doc.object().value(QStringLiteral("t"));
        if (t.isString()) return t.toString();
    }
    return std::nullopt;
}

void ask(const ServiceEndpoint& at, const QString& message, const QList<ChatTurn>& history,
         const std::optional<QString>& owner, AskCompletion completion, double timeoutSeconds) {
    const auto url = parseRequestUrl(at.base + QStringLiteral("/api/ask"));
    const QByteArray ownerValue = owner ? owner->toUtf8() : QByteArray();
    // An owner with a line break would write headers of its own into the request.
    if (!url || (owner && !isSafeHeaderValue(ownerValue)))
        return completion(AskResult::failure(NetErr::network()));
    HttpRequestSpec spec = postSpec(*url, askBody(message, history), timeoutSeconds);
    if (owner) spec.headers.append(qMakePair(QByteArray("X-Lumora-Owner"), ownerValue));
    NetThread::send(std::move(spec), [completion = std::move(completion)](const HttpOutcome& out) {
        if (out.error) return completion(AskResult::failure(*out.error));
        if (auto answer = answerFromReply(out.body)) return completion(AskResult::success(*answer));
        completion(AskResult::failure(NetErr::decode()));
    });
}

} // namespace LumoraAiAPI
