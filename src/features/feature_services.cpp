/*
 * Builds the endpoints, clock and browser opener on first use and hands out one shared, mutable
 * set, so a replacement is seen by each later call.
 */
#include "features/feature_services.h"

#include "core/lumora_config.h"

#include <QDesktopServices>

FeatureServices FeatureServices::standard() {
    FeatureServices s;
    s.vesk = {LumoraConfig::veskBase()};
    s.remote = {LumoraConfig::remoteBase()};
    s.village = {LumoraConfig::villageBase()};
    s.clock = &Clock::real();
    s.openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    return s;
}

FeatureServices& featureServices() {
    static FeatureServices services = FeatureServices::standard();
    return services;
}
