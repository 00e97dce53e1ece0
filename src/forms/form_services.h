#pragma once

#include "account/sync_clock.h"
#include "net/lumora_identity_auth.h"
#include "net/lumora_memo_api.h"
#include "net/service_reply.h"

#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

class QWidget;

// Where the forms' requests go, the clock of their timed steps, and how a web link is opened. The
// application uses the standard ones; tests point them at their own server, clock and opener.
struct FormServices {
    IdentityEndpoint identity;
    MemoEndpoint memo;
    ServiceEndpoint vesk;
    ServiceEndpoint feed;
    SyncClock* clock = nullptr;
    std::function<void(const QUrl&)> openUrl;
    // The identity service's web site, named on the legacy-account line and by the log-in window's
    // sign-up link.
    QString identitySiteHost;
    // The app server of the problem report and the add-on upload.
    ServiceEndpoint appServer;
    // The open-file dialog of the upload sticker: the chosen path, or nothing when cancelled.
    std::function<std::optional<QString>(QWidget* parent, const QString& caption, const QString& filter)>
        pickOpenFile;

    static FormServices standard();
};

// The process's form services; replaced whole by tests and restored after.
FormServices& formServices();
