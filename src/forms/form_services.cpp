#include "forms/form_services.h"

#include "core/lumora_config.h"

#include <QDesktopServices>

FormServices FormServices::standard() {
    FormServices s;
    s.identity = IdentityEndpoint::standard();
    s.memo = MemoEndpoint::standard();
    s.vesk = {LumoraConfig::veskBase()};
    s.feed = {LumoraConfig::feedBase()};
    s.clock = &SyncClock::real();
    s.openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    s.identitySiteHost = LumoraConfig::identitySiteHost();
    return s;
}

FormServices& formServices() {
    static FormServices services = FormServices::standard();
    return services;
}
