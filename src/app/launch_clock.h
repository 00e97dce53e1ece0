#pragma once

#include <QObject>
#include <QString>
#include <functional>

// Everything the start-up schedules goes through one clock, so a test can see what was scheduled,
// with which delay, in which order, and run it without waiting. Work is dropped once its owner is
// gone (the delegate is held weakly).
class LaunchClock {
public:
    virtual ~LaunchClock() = default;
    // Once, after the delay.
    virtual void after(const QString& what, double seconds, QObject* owner, std::function<void()> work) = 0;
    // Again and again; the tolerance lets the system fold the wake-up in with others.
    virtual void every(const QString& what, double seconds, double toleranceSeconds, QObject* owner,
                       std::function<void()> work) = 0;
    // Stops a repeating one (quit).
    virtual void stop(const QString& what) = 0;
};

// The clock of the running application: Qt timers on the main thread.
LaunchClock& realLaunchClock();
