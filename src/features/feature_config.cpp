/*
 * Supplies the addresses the feature stickers use: the two service bases are passed on from
 * LumoraConfig, and the page addresses are put together from ZR_SERVICE_DOMAIN, which a build may
 * define itself.
 */
#include "features/feature_config.h"

#include "core/lumora_config.h"

#ifndef ZR_SERVICE_DOMAIN
#define ZR_SERVICE_DOMAIN "lumora.example"
#endif

namespace FeatureConfig {

QString remoteBase() {
    return LumoraConfig::remoteBase();
}

QString villageBase() {
    return LumoraConfig::villageBase();
}

QString veskWeb() {
    return QStringLiteral("https://vesk.%1/app").arg(QStringLiteral(ZR_SERVICE_DOMAIN));
}

QString villageWeb() {
    return QStringLiteral("https://village.%1/village.html").arg(QStringLiteral(ZR_SERVICE_DOMAIN));
}

QString canonWalletURL() {
    return QStringLiteral("https://wallet.%1/").arg(QStringLiteral(ZR_SERVICE_DOMAIN));
}

} // namespace FeatureConfig
