#pragma once

#include <QString>
#include <functional>

// How the floors below the application tell the user something. The application installs its
// notice and toast panels at start-up; until then (tests, the self-test's early steps) a message
// goes to the system log only, so nothing here depends on a window.
namespace UserNotice {

using AlertSink = std::function<void(const QString& message)>;
using ToastSink = std::function<void(const QString& message, double seconds)>;

void setAlertSink(AlertSink sink);
void setToastSink(ToastSink sink);

// Callable from any thread; the sink decides where and when the message shows.
void alert(const QString& message);
void toast(const QString& message, double seconds = 4.0);

} // namespace UserNotice
