#include "platform/wake_observer_linux.h"

#include <QDBusConnectionInterface>
#include <ctime>

namespace {
const QString kLogindService = QStringLiteral("org.freedesktop.login1");

double seconds(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

WakeObserver* installed = nullptr;
} // namespace

bool sleptBetween(double gapBefore, double gapNow, double slackSeconds) {
    return gapNow - gapBefore > slackSeconds;
}

LogindWakeObserver::LogindWakeObserver(const QDBusConnection& bus, QObject* parent) : WakeObserver(parent) {
    if (!bus.isConnected()) return;
    // Listening needs no running logind yet; a bus without one never sends the signal, so only a bus
    // that knows the service counts.
    QDBusConnectionInterface* names = bus.interface();
    if (names && !names->isServiceRegistered(kLogindService).value() &&
        !names->activatableServiceNames().value().contains(kLogindService))
        return;
    QDBusConnection connection(bus);
    listening_ = connection.connect(kLogindService, QStringLiteral("/org/freedesktop/login1"),
                                    QStringLiteral("org.freedesktop.login1.Manager"),
                                    QStringLiteral("PrepareForSleep"), this, SLOT(prepareForSleep(bool)));
}

void LogindWakeObserver::prepareForSleep(bool starting) {
    if (!starting) emit woke();
}

ClockJumpWakeObserver::ClockJumpWakeObserver(int intervalMs, QObject* parent)
    : WakeObserver(parent), lastGap_(suspendedSeconds()) {
    timer_.setInterval(intervalMs);
    timer_.setTimerType(Qt::VeryCoarseTimer);
    connect(&timer_, &QTimer::timeout, this, &ClockJumpWakeObserver::look);
    timer_.start();
}

double ClockJumpWakeObserver::suspendedSeconds() {
    return seconds(CLOCK_BOOTTIME) - seconds(CLOCK_MONOTONIC);
}

void ClockJumpWakeObserver::look() {
    const double gap = suspendedSeconds();
    const bool slept = sleptBetween(lastGap_, gap);
    lastGap_ = gap;
    if (slept) emit woke();
}

WakeObserver& wakeObserver() {
    if (installed) return *installed;
    static WakeObserver* real = []() -> WakeObserver* {
        auto* logind = new LogindWakeObserver(QDBusConnection::systemBus());
        if (logind->listening()) return logind;
        delete logind;
        return new ClockJumpWakeObserver();
    }();
    return *real;
}

void setWakeObserver(WakeObserver* observer) {
    installed = observer;
}
