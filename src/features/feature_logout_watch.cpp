#include "features/feature_logout_watch.h"

#include "account/lumora_session.h"
#include "features/feature_engine.h"
#include "notes/feature_state.h"
#include "notes/sticky_controller.h"

#include <QPointer>

FeatureLogoutWatch::FeatureLogoutWatch() = default;
FeatureLogoutWatch::~FeatureLogoutWatch() = default;

void FeatureLogoutWatch::start(Clock& clock, QObject* owner, std::function<void()> gone,
                               std::function<void()> came) {
    if (listening_) {
        // A change not looked at yet belongs to what was open before; the window opening now is
        // the present account's.
        if (look_.active()) {
            look_.cancel();
            tick();
        }
        return;
    }
    clock_ = &clock;
    owner_ = owner;
    gone_ = std::move(gone);
    came_ = std::move(came);
    // A log-out before the first sticker opened is not reported.
    lastId_ = LumoraSession::shared().lumoraId;
    lastToken_ = LumoraSession::shared().token;
    listening_ = std::make_unique<QObject>();
    LumoraSession::shared().onChange(listening_.get(), [this] {
        // One look after the turn that changed the session: its callers finish their own step first.
        if (!look_.active())
            look_ = clock_->after(QStringLiteral("featureLogoutWatch"), 0, owner_, [this] { tick(); });
    });
}

void FeatureLogoutWatch::stop() {
    listening_.reset();
    look_.cancel();
    look_ = {};
}

void FeatureLogoutWatch::tick() {
    const LumoraSession& session = LumoraSession::shared();
    const std::optional<QString> now = session.lumoraId;
    const bool gone = lastId_ && (!now || *now != *lastId_);
    // A log-in comes with its messenger token, often a turn after the id: each new token is one, the
    // same account's included.
    const bool came = now && session.token && (gone || !lastId_ || session.token != lastToken_);
    lastId_ = now;
    lastToken_ = session.token;
    if (gone && gone_) gone_();
    if (came && came_) came_();
}

void featureResetOnLogout(StickyController* note) {
    if (!note || !note->feature) return;
    // Replies to requests made before now belong to the account that is gone.
    ++note->feature->generation;
    if (const auto& reset = featureKindHooks(note->feature->kind).reset) reset(note);
}

void featureResetAllOnLogout(const QList<StickyController*>& notes) {
    QList<QPointer<StickyController>> snapshot;
    for (StickyController* n : notes)
        snapshot << n;
    for (const QPointer<StickyController>& n : snapshot)
        if (n && n->feature) featureResetOnLogout(n);
}

void featureShowAllOnLogIn(const QList<StickyController*>& notes) {
    QList<QPointer<StickyController>> snapshot;
    for (StickyController* n : notes)
        snapshot << n;
    for (const QPointer<StickyController>& n : snapshot)
        if (n && n->feature)
            if (const auto& shown = featureKindHooks(n->feature->kind).loggedIn) shown(n);
}
