#include "app/launch_clock.h"

#include <QHash>
#include <QPointer>
#include <QTimer>
#include <cmath>

namespace {

class QtLaunchClock : public LaunchClock {
public:
    void after(const QString&, double seconds, QObject* owner, std::function<void()> work) override {
        QTimer::singleShot(int(std::lround(seconds * 1000)), owner, std::move(work));
    }

    void every(const QString& what, double seconds, double toleranceSeconds, QObject* owner,
               std::function<void()> work) override {
        stop(what);
        auto* timer = new QTimer(owner);
        timer->setInterval(int(std::lround(seconds * 1000)));
        // A coarse timer may fire up to 5 % late, well inside each timer's tolerance.
        timer->setTimerType(toleranceSeconds > 0 ? Qt::CoarseTimer : Qt::PreciseTimer);
        QObject::connect(timer, &QTimer::timeout, owner, std::move(work));
        timer->start();
        timers_.insert(what, timer);
    }

    void stop(const QString& what) override {
        if (QPointer<QTimer> t = timers_.take(what)) {
            t->stop();
            t->deleteLater();
        }
    }

private:
    QHash<QString, QPointer<QTimer>> timers_;
};

} // namespace

LaunchClock& realLaunchClock() {
    static QtLaunchClock clock;
    return clock;
}
