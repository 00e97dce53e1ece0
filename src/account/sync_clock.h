#pragma once

#include <QObject>
#include <functional>

// The time and the delayed work of cloud sync (debounces, retries, the pull timer, the log-in
// limiter) from one source, so tests can run hours of it in virtual time. Main thread only.
class SyncClock {
public:
    virtual ~SyncClock() = default;
    // Seconds since 1970, with fraction.
    virtual double now() const = 0;
    // Runs `fn` on the main thread `seconds` from now, unless `context` is gone by then.
    virtual void after(double seconds, QObject* context, std::function<void()> fn) = 0;

    // The wall clock and Qt's timers.
    static SyncClock& real();
};
