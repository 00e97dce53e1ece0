#pragma once

#include "platform/wake_observer.h"

#include <QDBusConnection>
#include <QTimer>
#include <functional>

class QSocketNotifier;

// logind announces PrepareForSleep(true) before a suspend and PrepareForSleep(false) after it.
class LogindWakeObserver : public WakeObserver {
    Q_OBJECT
public:
    // False from listening() when the bus has no logind to listen to.
    explicit LogindWakeObserver(const QDBusConnection& bus, QObject* parent = nullptr);
    bool listening() const { return listening_; }

private slots:
    void prepareForSleep(bool starting);

private:
    bool listening_ = false;
};

// Without a system bus: the kernel cancels a wall-clock timer set to cancel on a clock change when the
// wall clock is set and when the machine resumes, so nothing wakes the process until one of those
// happens; the suspended time then tells a resume from a clock set. Where no such timer can be made,
// it looks every few seconds instead.
class ClockJumpWakeObserver : public WakeObserver {
    Q_OBJECT
public:
    using SuspendedSeconds = std::function<double()>;
    explicit ClockJumpWakeObserver(QObject* parent = nullptr);
    // Tests pass their own reading of the suspended time.
    explicit ClockJumpWakeObserver(SuspendedSeconds suspended, QObject* parent = nullptr);
    ~ClockJumpWakeObserver() override;
    // Seconds the machine has spent suspended since boot.
    static double suspendedSeconds();
    // True while the kernel's timer stands in for the look every few seconds.
    bool watchingClockChanges() const { return fd_ >= 0; }
    // What the kernel's cancel (or the fallback look) runs: emits woke() when suspended time grew.
    void clocksMoved();

private:
    bool arm();
    void lookEveryFewSeconds();
    SuspendedSeconds suspended_;
    double lastGap_;
    int fd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    QTimer fallback_;
};
