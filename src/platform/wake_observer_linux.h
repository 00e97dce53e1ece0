#pragma once

#include "platform/wake_observer.h"

#include <QDBusConnection>
#include <QTimer>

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

// Without a system bus: looks every few seconds whether the machine was suspended in between.
class ClockJumpWakeObserver : public WakeObserver {
    Q_OBJECT
public:
    explicit ClockJumpWakeObserver(int intervalMs = 5000, QObject* parent = nullptr);
    // Seconds the machine has spent suspended since boot.
    static double suspendedSeconds();

private:
    void look();
    QTimer timer_;
    double lastGap_;
};
