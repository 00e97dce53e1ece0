#pragma once

#include "account/sync_clock.h"

#include <QList>
#include <QPointer>
#include <atomic>

// Virtual time for cloud sync: delayed work runs when a test advances the clock past it, in order
// of its time. now() may be read from any thread (the fake cloud stamps with it).
class ManualClock final : public SyncClock {
public:
    explicit ManualClock(double start = 1.8e9) : now_(start) {}
    double now() const override { return now_.load(); }
    void after(double seconds, QObject* context, std::function<void()> fn) override;
    // Runs everything due up to now + seconds, moving the clock to each job's time.
    void advance(double seconds);
    qsizetype pending() const { return jobs_.size(); }

private:
    struct Job {
        double due;
        quint64 seq;
        QPointer<QObject> context;
        std::function<void()> fn;
    };
    std::atomic<double> now_;
    quint64 seq_ = 0;
    QList<Job> jobs_;
};
