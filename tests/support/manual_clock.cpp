#include "support/manual_clock.h"

#include <algorithm>

void ManualClock::after(double seconds, QObject* context, std::function<void()> fn) {
    jobs_.append({now() + std::max(0.0, seconds), seq_++, context, std::move(fn)});
}

void ManualClock::advance(double seconds) {
    const double end = now() + seconds;
    for (;;) {
        auto next = std::min_element(jobs_.begin(), jobs_.end(), [](const Job& a, const Job& b) {
            return a.due != b.due ? a.due < b.due : a.seq < b.seq;
        });
        if (next == jobs_.end() || next->due > end) break;
        Job job = std::move(*next);
        jobs_.erase(next);
        now_ = std::max(now(), job.due);
        if (job.context) job.fn();
    }
    now_ = end;
}
