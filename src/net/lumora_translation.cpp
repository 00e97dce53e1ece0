#include "net/lumora_translation.h"

namespace LumoraTrAPI {

namespace {

Sent post(const ServiceEndpoint& at, const QString& path, const QString& token, const QString& body,
          std::function<void(const HttpOutcome&)> done) {
    const auto url = parseRequestUrl(at.base + path);
    const QByteArray authorization = bearer(token);
    if (!url) return Sent::noUrl;
    // A token with a line break would write header lines of its own into the request.
    if (!isSafeHeaderValue(authorization)) return Sent::unsafeToken;
    HttpRequestSpec spec;
    spec.url = *url;
    spec.method = "POST";
    spec.body = body.toUtf8();
    spec.timeoutSeconds = timeoutSeconds;
    // The transport writes Content-Length from the body's UTF-8 bytes.
    spec.headers = {{"Content-Type", "text/plain; charset=utf-8"},
                    {"Connection", "close"},
                    {"Authorization", authorization}};
    NetThread::send(std::move(spec), std::move(done));
    return Sent::yes;
}

} // namespace

Sent lookup(const ServiceEndpoint& at, const QString& token, const QString& body,
            std::function<void(const HttpOutcome&)> done) {
    return post(at, QStringLiteral("/api/tr/batch"), token, body, std::move(done));
}

Sent addToVocab(const ServiceEndpoint& at, const QString& token, const QString& body,
                std::function<void(const HttpOutcome&)> done) {
    return post(at, QStringLiteral("/api/tr/vocab"), token, body, std::move(done));
}

} // namespace LumoraTrAPI
