#pragma once

#include "core/lumora_config.h"
#include "net/http_exchange.h"
#include "net/service_reply.h"

#include <QByteArray>
#include <QString>
#include <functional>

// The translation service: plain-text bodies in its own line format, POSTed with the messenger
// session's bearer token. The body's format belongs to the caller (modes/translation_rules).
namespace LumoraTrAPI {

inline constexpr double timeoutSeconds = 6;

inline ServiceEndpoint standardEndpoint() {
    return {LumoraConfig::trBase()};
}

// Whether a request went out; when it did not, its completion never runs.
enum class Sent { yes, noUrl, unsafeToken };

// POST /api/tr/batch and /api/tr/vocab: "text/plain; charset=utf-8", "Connection: close", the UTF-8
// length and "Bearer " + token (an empty token still sends "Bearer "). `done` runs once, on the network
// thread. Nothing is sent without a URL, or with a token that cannot go into a header as it is.
Sent lookup(const ServiceEndpoint& at, const QString& token, const QString& body,
            std::function<void(const HttpOutcome&)> done);
Sent addToVocab(const ServiceEndpoint& at, const QString& token, const QString& body,
                std::function<void(const HttpOutcome&)> done);

} // namespace LumoraTrAPI
