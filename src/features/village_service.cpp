/*
 * Posts one village action as JSON under the given base address and reduces the outcome to an
 * optional object, so the caller learns that a call failed but not why.
 */
#include "features/village_service.h"

#include "features/village_rules.h"
#include "net/json_transport.h"

namespace VillageAPI {

void act(const QString& base, const QString& owner, const QString& sentText,
         std::function<void(const std::optional<QJsonObject>&)> done) {
    postJSON(base + QStringLiteral("/village/api/action"), villageRequestBody(owner, sentText),
             defaultRequestTimeout, [done = std::move(done)](const JsonObjectResult& r) {
                 done(r.ok() ? std::optional<QJsonObject>(r.value()) : std::nullopt);
             });
}

} // namespace VillageAPI
