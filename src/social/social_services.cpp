#include "social/social_services.h"

#include "core/lumora_config.h"

#include <QDateTime>

SocialServices SocialServices::standard() {
    return {{LumoraConfig::veskBase()}, [] { return QDateTime::currentMSecsSinceEpoch() / 1000.0; }};
}

SocialServices& socialServices() {
    static SocialServices s = SocialServices::standard();
    return s;
}
