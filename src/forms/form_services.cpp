#include "forms/form_services.h"

#include "core/lumora_config.h"

#include <QDesktopServices>
#include <QFileDialog>

FormServices FormServices::standard() {
    FormServices s;
    s.identity = IdentityEndpoint::standard();
    s.memo = MemoEndpoint::standard();
    s.vesk = {LumoraConfig::veskBase()};
    s.feed = {LumoraConfig::feedBase()};
    s.clock = &SyncClock::real();
    s.openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    s.identitySiteHost = LumoraConfig::identitySiteHost();
    s.appServer = {LumoraConfig::appBase()};
    s.pickOpenFile = [](QWidget* parent, const QString& caption,
                        const QString& filter) -> std::optional<QString> {
        const QString path = QFileDialog::getOpenFileName(parent, caption, QString(), filter);
        if (path.isEmpty()) return std::nullopt;
        return path;
    };
    return s;
}

FormServices& formServices() {
    static FormServices services = FormServices::standard();
    return services;
}
