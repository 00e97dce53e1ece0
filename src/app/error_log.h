#pragma once

#include <QString>

// The one error log shared by every subsystem: "errors.log" in the application folder, the last 50
// lines, each an ISO 8601 UTC time, a blank and the message. May be called from any thread.
namespace ErrorLog {
void record(const QString& message);
}
