#include "net/daily_greeting.h"

#include "net/http_exchange.h"

#include <QJsonDocument>

namespace DailyGreeting {

namespace {

std::optional<QJsonObject> objectOf(const HttpOutcome& out) {
    if (out.error || out.body.isEmpty()) return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(out.body);
    if (!doc.isObject()) return std::nullopt;
    return doc.object();
}

std::optional<QString> nonEmpty(const std::optional<QString>& s) {
    return s && !s->isEmpty() ? s : std::nullopt;
}

void get(const ServiceEndpoint& at, const QString& path, const QString& lang,
         const std::optional<QString>& owner, std::function<void(const HttpOutcome&)> done,
         const Completion& failed) {
    const auto url =
        parseRequestUrl(at.base + path + QStringLiteral("?lang=") + ServiceReply::queryValue(lang));
    const QByteArray ownerValue = owner.value_or(QString()).toUtf8();
    // An owner with a line break would write header lines of its own into the request.
    if (!url || !isSafeHeaderValue(ownerValue)) return failed(std::nullopt);
    HttpRequestSpec spec;
    spec.url = *url;
    spec.timeoutSeconds = timeoutSeconds;
    if (!ownerValue.isEmpty()) spec.headers.append(qMakePair(QByteArray("x-lumora-owner"), ownerValue));
    NetThread::send(std::move(spec), std::move(done));
}

} // namespace

std::optional<QString> parseDailyGreeting(const QJsonObject& reply) {
    if (!ServiceReply::okTrue(reply)) return std::nullopt;
    return nonEmpty(ServiceReply::string(reply, QStringLiteral("text")));
}

std::optional<QString> randomPhraseFrom(const QJsonObject& reply, const QString& lang) {
    if (!ServiceReply::okTrue(reply)) return std::nullopt;
    if (lang == QLatin1String("en"))
        if (auto en = nonEmpty(ServiceReply::string(reply, QStringLiteral("en")))) return en;
    return nonEmpty(ServiceReply::string(reply, QStringLiteral("ko")));
}

void fetch(const ServiceEndpoint& at, const QString& lang, const std::optional<QString>& owner,
           Completion completion) {
    get(
        at, QStringLiteral("/api/greeting"), lang, owner,
        [completion](const HttpOutcome& out) {
            const auto reply = objectOf(out);
            completion(reply ? parseDailyGreeting(*reply) : std::nullopt);
        },
        completion);
}

void fetchRandom(const ServiceEndpoint& at, const QString& lang, Completion completion) {
    get(
        at, QStringLiteral("/api/greeting/random"), lang, std::nullopt,
        [completion, lang](const HttpOutcome& out) {
            const auto reply = objectOf(out);
            completion(reply ? randomPhraseFrom(*reply, lang) : std::nullopt);
        },
        completion);
}

} // namespace DailyGreeting
