#pragma once

#include "core/clock.h"

#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class StickyController;

// Tells the application when the logged-in account goes away or becomes another one (it resets every
// feature sticker and ends the social windows), and when a log-in comes (a sticker then shows that
// account's data), while a feature sticker or social window is open.
// Being logged in means holding a messenger id; the same id again resets nothing. A log-in is a new
// messenger token under an id, the same account's again included: the token may come a turn after
// the id it belongs to. It looks at the
// session when the session announces a change, once the current turn of the event loop is over, so a
// log-out and log-in within one turn is no change; no timer runs in between.
class FeatureLogoutWatch {
public:
    FeatureLogoutWatch();
    ~FeatureLogoutWatch();

    // Starts listening; a later call while running takes the look still due at once, before
    // whatever calls it opens. `gone` runs at each look that sees the account go, then `came` at each
    // that sees a log-in (both for another account). A change before the start is not reported.
    void start(Clock& clock, QObject* owner, std::function<void()> gone, std::function<void()> came);
    void stop();
    bool running() const { return listening_ != nullptr; }
    void tick();

private:
    Clock* clock_ = nullptr;
    QObject* owner_ = nullptr;
    std::unique_ptr<QObject> listening_; // the session's listener goes with it
    ClockJob look_;
    std::function<void()> gone_;
    std::function<void()> came_;
    std::optional<QString> lastId_;
    std::optional<QString> lastToken_;
};

// One sticker into its logged-out form (its kind's reset; nothing for kinds without one).
void featureResetOnLogout(StickyController* note);
// The same on every feature sticker of the list, in order.
void featureResetAllOnLogout(const QList<StickyController*>& notes);
// Every feature sticker of the list whose kind shows the account's data fetches it again.
void featureShowAllOnLogIn(const QList<StickyController*>& notes);
