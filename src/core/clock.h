#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>

// A handle on scheduled work. Copies share the work; cancelling any of them stops it for good.
// An empty handle (nothing scheduled) cancels nothing and is never active.
class ClockJob {
public:
    ClockJob() = default;
    void cancel();
    // Scheduled and neither cancelled, run to its end (one-shot) nor dropped with its owner.
    bool active() const;

private:
    friend class Clock;
    struct State {
        bool cancelled = false;
        bool finished = false;
        QPointer<QObject> owner;
        std::function<void()> stop; // lets the clock free what holds the work
    };
    explicit ClockJob(std::shared_ptr<State> s) : s_(std::move(s)) {}
    std::shared_ptr<State> s_;
};

// What one piece of work asks of the clock.
struct ClockPlan {
    QString what;         // a name for logs and recording clocks
    double seconds = 0;   // delay, or interval when repeating
    double tolerance = 0; // repeating only: how late a wake-up may come to fold in with others
    bool repeating = false;
};

// The one source of time and of delayed and repeating work: start-up steps, sync debounces and
// retries, polls, watches and update checks. Work runs on the main thread and is dropped when its
// owner is gone. Tests pass a VirtualClock. now() may be read from any thread.
class Clock {
public:
    virtual ~Clock() = default;
    // Seconds since 1970, with fraction.
    virtual double now() const = 0;
    virtual ClockJob schedule(const ClockPlan& plan, QObject* owner, std::function<void()> work) = 0;

    ClockJob after(double seconds, QObject* owner, std::function<void()> work) {
        return schedule({{}, seconds, 0, false}, owner, std::move(work));
    }
    ClockJob after(const QString& what, double seconds, QObject* owner, std::function<void()> work) {
        return schedule({what, seconds, 0, false}, owner, std::move(work));
    }
    ClockJob every(const QString& what, double seconds, double tolerance, QObject* owner,
                   std::function<void()> work) {
        return schedule({what, seconds, tolerance, true}, owner, std::move(work));
    }

    // The wall clock and Qt's timers.
    static Clock& real();
    // The clock every "now" of the application reads (nowSeconds, nowDateTime): real() unless a
    // test made another one current.
    static Clock& current();

protected:
    // For implementations: a handle bound to the owner, and whether its work may run now.
    static ClockJob makeJob(QObject* owner, std::function<void()> stop = {});
    static bool mayRun(const ClockJob& job);
    static void finish(const ClockJob& job);
};

// The current time in seconds since 1970, with fraction: every time stamp of a note and every
// expiry check reads it, so a test moves them all at once.
double nowSeconds();
// The same moment as a local date and time.
QDateTime nowDateTime();

// Makes a clock the current one for its own lifetime, then puts the previous one back.
class CurrentClockScope {
public:
    explicit CurrentClockScope(Clock& clock);
    ~CurrentClockScope();
    CurrentClockScope(const CurrentClockScope&) = delete;
    CurrentClockScope& operator=(const CurrentClockScope&) = delete;

private:
    Clock* previous_;
};

// Virtual time: work runs when a test advances the clock past it, in order of its time (ties in the
// order it was scheduled); a repeating job comes back one interval after each run.
class VirtualClock : public Clock {
public:
    explicit VirtualClock(double start = 1.8e9) : now_(start) {}
    double now() const override { return now_.load(); }
    ClockJob schedule(const ClockPlan& plan, QObject* owner, std::function<void()> work) override;
    // Runs everything due up to now + seconds, moving the clock to each job's time.
    void advance(double seconds);
    // Jobs still waiting: not cancelled and their owner alive.
    qsizetype pending() const;

private:
    struct Entry {
        double due;
        quint64 seq;
        ClockPlan plan;
        ClockJob job;
        std::function<void()> work;
    };
    std::atomic<double> now_;
    quint64 seq_ = 0;
    QList<Entry> entries_;
};
