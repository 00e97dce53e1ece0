#include "app/notices.h"

#include <cstdio>

bool notifyThrottleDecision(bool background, bool sameMessage, double elapsedSec, double thresholdSec) {
    return !(background && sameMessage && elapsedSec < thresholdSec);
}

NotifyThrottleStore& NotifyThrottleStore::shared() {
    static NotifyThrottleStore store;
    return store;
}

bool NotifyThrottleStore::shouldShow(const QString& message, bool background, const QDateTime& now) {
    if (!background)
        return true;
    QMutexLocker guard(&lock);
    const auto it = lastShown.constFind(message);
    const bool same = it != lastShown.cend();
    const double elapsed = same ? double(it->msecsTo(now)) / 1000.0 : 0;
    if (!notifyThrottleDecision(true, same, elapsed))
        return false;
    lastShown.insert(message, now);
    return true;
}

void NotifyThrottleStore::reset() {
    QMutexLocker guard(&lock);
    lastShown.clear();
}

bool NotifyThrottleStore::hasEntry(const QString& message) const {
    QMutexLocker guard(&lock);
    return lastShown.contains(message);
}

void notify(const QString& message, StickyController*, bool background) {
    if (!NotifyThrottleStore::shared().shouldShow(message, background, QDateTime::currentDateTime()))
        return;
    std::fprintf(stderr, "%s\n", message.toUtf8().constData());
}

void showToast(const QString& message, double) { std::fprintf(stderr, "%s\n", message.toUtf8().constData()); }
