#pragma once

#include "core/clock.h"

#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class StickyController;

// Watches the session every 1.5 s once the first feature sticker or social window of the run has
// opened, and tells the application when the logged-in account goes away or becomes another one (it
// resets every feature sticker and ends the social windows). Being logged in
// means holding a messenger id; the same id again resets nothing, and a log-out and log-in within one
// tick is no change.
class FeatureLogoutWatch {
public:
    static constexpr double interval = 1.5;

    // Once per watch; later calls do nothing. `gone` runs at each tick that sees the change.
    void install(Clock& clock, QObject* owner, std::function<void()> gone);
    bool installed() const { return job_.active(); }
    void tick();

private:
    ClockJob job_;
    std::function<void()> gone_;
    std::optional<QString> lastId_;
};

// One sticker into its logged-out form (its kind's reset; nothing for kinds without one).
void featureResetOnLogout(StickyController* note);
// The same on every feature sticker of the list, in order.
void featureResetAllOnLogout(const QList<StickyController*>& notes);
