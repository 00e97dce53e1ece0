/*
 * Builds the live messenger endpoint and real clock once, on first use, and shares them.
 */
#include "social/social_services.h"

#include "core/lumora_config.h"

SocialServices SocialServices::standard() {
    return {{LumoraConfig::veskBase()}, &Clock::real()};
}

SocialServices& socialServices() {
    static SocialServices s = SocialServices::standard();
    return s;
}
