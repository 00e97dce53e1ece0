#pragma once

#include "core/clock.h"
#include "net/service_reply.h"

#include <QUrl>
#include <functional>

// Where the feature stickers' requests go, their clock, and how a page is opened in the browser. The
// application uses the standard ones; tests point them at their own server, clock and opener.
struct FeatureServices {
    ServiceEndpoint vesk; // the messenger service: wallet, chat, task orders
    ServiceEndpoint remote;
    ServiceEndpoint village;
    Clock* clock = nullptr;
    std::function<void(const QUrl&)> openUrl;

    static FeatureServices standard();
};

// The process's feature services; replaced whole by tests and restored after.
FeatureServices& featureServices();
