#pragma once

#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QString>

class StickyController;

// The throttle rule: a background message repeated within the threshold is suppressed.
bool notifyThrottleDecision(bool background, bool sameMessage, double elapsedSec, double thresholdSec = 60);

// Remembers when each background message was last shown, so the same one shows at most once a minute.
class NotifyThrottleStore {
public:
    static NotifyThrottleStore& shared();
    NotifyThrottleStore() = default;

    bool shouldShow(const QString& message, bool background, const QDateTime& now);
    void reset();
    bool hasEntry(const QString& message) const;

private:
    mutable QMutex lock;
    QHash<QString, QDateTime> lastShown;
};

// Tells the user something: a title flash in the note, a modal alert, or a toast for background news.
// Callable from any thread; the display happens later on the main thread.
void notify(const QString& message, StickyController* note = nullptr, bool background = false);

// A small panel at the top right of the main screen that goes away by itself. Main thread only.
void showToast(const QString& message, double seconds = 4.0);
