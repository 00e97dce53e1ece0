#pragma once

#include <QObject>

// Tells when the machine has woken from sleep. Main thread only.
class WakeObserver : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void woke();
};

// The process's wake source, made at first use: logind's PrepareForSleep signal on the system bus
// where there is one, else a check for time that passed while the clocks stood still. A test may
// install its own for its lifetime.
WakeObserver& wakeObserver();
void setWakeObserver(WakeObserver* observer); // nullptr restores the real one

// The clock-jump rule: the gap between the boot-time clock (which runs through suspend) and the
// monotonic clock (which does not) grew by more than the slack since the last look.
bool sleptBetween(double gapBefore, double gapNow, double slackSeconds = 2.0);
