#pragma once

#include <QJsonObject>
#include <QString>
#include <functional>
#include <optional>

// The village service's one call. The completion gets the reply object, or nothing for a transport
// failure, a reply that is not a JSON object or a base that forms no URL; the HTTP status plays no part.
namespace VillageAPI {
void act(const QString& base, const QString& owner, const QString& sentText,
         std::function<void(const std::optional<QJsonObject>&)> done);
} // namespace VillageAPI
