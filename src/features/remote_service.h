#pragma once

#include "features/remote_rules.h"

#include <QJsonObject>
#include <QString>
#include <functional>
#include <optional>

// The remote-session server's three requests. Completions run on the network thread, exactly once;
// callers hop to the main thread themselves. The keys travel only in the request, never in a log.
namespace RemoteAPI {

// Qt sets no time-out of its own; the GETs wait as long as a URL session would by default.
inline constexpr double getTimeout = 60;
inline constexpr double orderTimeout = 8;

// The session list. False, and no completion, when the URL does not form.
bool status(const QString& base, const RemoteKeys& keys,
            std::function<void(const RemoteStatusOutcome&)> done);
// A session's log; the reply object, or nothing for every failure. False when the URL does not form.
bool log(const QString& base, const RemoteKeys& keys, const QString& sessionId,
         std::function<void(const std::optional<QJsonObject>&)> done);
// The order POST.
void order(const QString& base, const QJsonObject& body, std::function<void(const RemoteOrderOutcome&)> done);

} // namespace RemoteAPI
