#include "core/clock.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <cmath>

void ClockJob::cancel() {
    if (!s_ || s_->cancelled) return;
    s_->cancelled = true;
    if (auto stop = std::move(s_->stop)) stop();
}

bool ClockJob::active() const {
    return s_ && !s_->cancelled && !s_->finished && s_->owner;
}

ClockJob Clock::makeJob(QObject* owner, std::function<void()> stop) {
    auto s = std::make_shared<ClockJob::State>();
    s->owner = owner;
    s->stop = std::move(stop);
    return ClockJob(std::move(s));
}

bool Clock::mayRun(const ClockJob& job) {
    return job.active();
}

void Clock::finish(const ClockJob& job) {
    if (job.s_) {
        job.s_->finished = true;
        job.s_->stop = nullptr;
    }
}

namespace {

int milliseconds(double seconds) {
    return int(std::lround(std::max(0.0, seconds) * 1000));
}

class QtClock final : public Clock {
public:
    double now() const override { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }

    ClockJob schedule(const ClockPlan& plan, QObject* owner, std::function<void()> work) override {
        // Work without an owner lives as long as the application.
        QObject* context = owner ? owner : QCoreApplication::instance();
        auto* timer = new QTimer(context);
        timer->setSingleShot(!plan.repeating);
        timer->setInterval(milliseconds(plan.seconds));
        // A coarse timer may fire up to 5 % late, well inside each repeating timer's tolerance. Qt
        // keeps coarse timers of 20 s and more to whole seconds, so such work falling due in the
        // same second (the cloud pull and the inbox look) shares one wake-up of the process.
        timer->setTimerType(plan.tolerance > 0 ? Qt::CoarseTimer : Qt::PreciseTimer);
        QPointer<QTimer> weak(timer);
        ClockJob job = makeJob(context, [weak] {
            if (weak) weak->deleteLater();
        });
        QObject::connect(timer, &QTimer::timeout, context, [job, work = std::move(work), weak, plan] {
            if (!mayRun(job)) return;
            if (!plan.repeating) {
                finish(job);
                if (weak) weak->deleteLater();
            }
            work();
        });
        timer->start();
        return job;
    }
};

} // namespace

Clock& Clock::real() {
    static QtClock clock;
    return clock;
}

namespace {
std::atomic<Clock*> installedClock{nullptr}; // null: the real one
} // namespace

Clock& Clock::current() {
    Clock* c = installedClock.load(std::memory_order_acquire);
    return c ? *c : real();
}

double nowSeconds() {
    return Clock::current().now();
}

QDateTime nowDateTime() {
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(nowSeconds() * 1000)));
}

CurrentClockScope::CurrentClockScope(Clock& clock) : previous_(installedClock.exchange(&clock)) {}

CurrentClockScope::~CurrentClockScope() {
    installedClock.store(previous_);
}

ClockJob VirtualClock::schedule(const ClockPlan& plan, QObject* owner, std::function<void()> work) {
    ClockJob job = makeJob(owner ? owner : QCoreApplication::instance());
    entries_.append({now() + std::max(0.0, plan.seconds), seq_++, plan, job, std::move(work)});
    return job;
}

void VirtualClock::advance(double seconds) {
    const double end = now() + seconds;
    for (;;) {
        entries_.removeIf([](const Entry& e) { return !mayRun(e.job); });
        auto next = std::min_element(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
            return a.due != b.due ? a.due < b.due : a.seq < b.seq;
        });
        if (next == entries_.end() || next->due > end) break;
        Entry entry = std::move(*next);
        entries_.erase(next);
        now_ = std::max(now(), entry.due);
        if (entry.plan.repeating) {
            // Back in the queue before it runs, so the work may cancel its own job.
            entries_.append(
                {entry.due + std::max(entry.plan.seconds, 0.001), seq_++, entry.plan, entry.job, entry.work});
        } else {
            finish(entry.job);
        }
        entry.work();
    }
    now_ = end;
}

qsizetype VirtualClock::pending() const {
    return std::count_if(entries_.begin(), entries_.end(), [](const Entry& e) { return mayRun(e.job); });
}
