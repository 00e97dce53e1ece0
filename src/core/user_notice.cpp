#include "core/user_notice.h"

#include "platform/system_log.h"

#include <QMutex>

namespace {

QMutex sinkLock; // guards both sinks
UserNotice::AlertSink alertSink;
UserNotice::ToastSink toastSink;

} // namespace

namespace UserNotice {

void setAlertSink(AlertSink sink) {
    QMutexLocker guard(&sinkLock);
    alertSink = std::move(sink);
}

void setToastSink(ToastSink sink) {
    QMutexLocker guard(&sinkLock);
    toastSink = std::move(sink);
}

void alert(const QString& message) {
    AlertSink sink;
    {
        QMutexLocker guard(&sinkLock);
        sink = alertSink;
    }
    if (sink)
        sink(message);
    else
        systemLog(message);
}

void toast(const QString& message, double seconds) {
    ToastSink sink;
    {
        QMutexLocker guard(&sinkLock);
        sink = toastSink;
    }
    if (sink)
        sink(message, seconds);
    else
        systemLog(message);
}

} // namespace UserNotice
