#pragma once

#include "core/lumora_config.h"
#include "net/service_reply.h"

#include <QJsonObject>
#include <QString>
#include <functional>
#include <optional>

// The phrase of the day and random phrases, from the assistant service. Every failure is a silent
// nothing: the placeholder simply stays as it was.
namespace DailyGreeting {

inline constexpr double timeoutSeconds = 8;
using Completion = std::function<void(const std::optional<QString>&)>;

inline ServiceEndpoint standardEndpoint() {
    return {LumoraConfig::aiBase()};
}

// The "text" when "ok" is the boolean true and "text" a non-empty string.
std::optional<QString> parseDailyGreeting(const QJsonObject& reply);
// A random phrase in `lang`: "en" when asked for and not empty, else "ko" when not empty.
std::optional<QString> randomPhraseFrom(const QJsonObject& reply, const QString& lang);

// GET /api/greeting?lang=...; the owner goes in "x-lumora-owner" when given and not empty. The status
// is not looked at. The completion runs once on the network thread, or at once on the caller's thread
// when nothing is sent (no URL, or an owner that cannot go into a header as it is).
void fetch(const ServiceEndpoint& at, const QString& lang, const std::optional<QString>& owner,
           Completion completion);
// GET /api/greeting/random?lang=..., no owner header; completion as above.
void fetchRandom(const ServiceEndpoint& at, const QString& lang, Completion completion);

} // namespace DailyGreeting
