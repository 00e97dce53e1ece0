#include "platform/wake_observer_linux.h"

#include <QDBusConnectionInterface>
#include <QSocketNotifier>
#include <ctime>
#include <limits>
#include <sys/timerfd.h>
#include <unistd.h>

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

ClockJumpWakeObserver::ClockJumpWakeObserver(QObject* parent)
    : ClockJumpWakeObserver(&ClockJumpWakeObserver::suspendedSeconds, parent) {}

ClockJumpWakeObserver::ClockJumpWakeObserver(SuspendedSeconds suspended, QObject* parent)
    : WakeObserver(parent), suspended_(std::move(suspended)), lastGap_(suspended_()) {
    fd_ = timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    fallback_.setInterval(5000);
    fallback_.setTimerType(Qt::VeryCoarseTimer);
    connect(&fallback_, &QTimer::timeout, this, &ClockJumpWakeObserver::clocksMoved);
    if (fd_ >= 0 && arm()) {
        notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, &ClockJumpWakeObserver::clocksMoved);
        return;
    }
    lookEveryFewSeconds();
}

void ClockJumpWakeObserver::lookEveryFewSeconds() {
    // Called from the notifier's own signal too: it goes once that has returned.
    if (notifier_) {
        notifier_->setEnabled(false);
        notifier_->deleteLater();
    }
    notifier_ = nullptr;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    fallback_.start();
}

ClockJumpWakeObserver::~ClockJumpWakeObserver() {
    delete notifier_;
    if (fd_ >= 0) ::close(fd_);
}

// A deadline that never comes: the timer is only there to be cancelled.
bool ClockJumpWakeObserver::arm() {
    itimerspec never{};
    never.it_value.tv_sec = std::numeric_limits<time_t>::max() / 2;
    return timerfd_settime(fd_, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &never, nullptr) == 0;
}

double ClockJumpWakeObserver::suspendedSeconds() {
    return seconds(CLOCK_BOOTTIME) - seconds(CLOCK_MONOTONIC);
}

void ClockJumpWakeObserver::clocksMoved() {
    if (fd_ >= 0) {
        // A cancelled timer reads ECANCELED once and stays cancelled until it is set again.
        quint64 expirations = 0;
        while (::read(fd_, &expirations, sizeof expirations) > 0) {
        }
        // A timer that cannot be set again would stay readable and spin the event loop.
        if (!arm()) lookEveryFewSeconds();
    }
    const double gap = suspended_();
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
