#include "features/task_call.h"

#include "net/http_exchange.h"
#include "net/json_transport.h"

#include <QStringDecoder>

namespace {

// A leading U+FEFF is part of what the service said, and a sequence cut off at the end is one bad
// character, not nothing.
QString decodeBody(const QByteArray& body) {
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringConverter::Flag::ConvertInitialBom | QStringConverter::Flag::Stateless);
    return utf8.decode(body);
}

} // namespace

void taskSend(const QString& base, const QByteArray& method, const QString& path,
              const std::optional<QJsonObject>& body, TaskReplyCompletion done) {
    const auto url = parseRequestUrl(base + path);
    if (!url) return done(std::nullopt);
    HttpRequestSpec spec;
    spec.url = *url;
    spec.method = method;
    spec.timeoutSeconds = taskRequestTimeout;
    if (body) {
        spec.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
        spec.body = serialiseBody(*body);
    }
    NetThread::send(std::move(spec), [done = std::move(done)](const HttpOutcome& out) {
        TaskReply reply;
        if (!out.error) {
            reply.status = out.status;
            reply.text = decodeBody(out.body);
            reply.object = jsonObjectBody(out.body);
        }
        done(reply);
    });
}
