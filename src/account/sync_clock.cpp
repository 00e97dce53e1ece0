#include "account/sync_clock.h"

#include "core/memo_token.h"

#include <QTimer>
#include <cmath>

namespace {
class RealSyncClock final : public SyncClock {
public:
    double now() const override { return nowSeconds(); }
    void after(double seconds, QObject* context, std::function<void()> fn) override {
        const int ms = int(std::lround(std::max(0.0, seconds) * 1000));
        QTimer::singleShot(ms, context, std::move(fn));
    }
};
} // namespace

SyncClock& SyncClock::real() {
    static RealSyncClock clock;
    return clock;
}
