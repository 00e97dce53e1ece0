/*
 * Handles a refused messenger token in two stages: the sticker's own text is rewritten at each
 * refusal of the current token, while the toast and the log-in window are held behind a flag
 * shared by the whole process.
 */
#include "features/feature_expiry.h"

#include "account/messenger_expiry.h"
#include "core/user_notice.h"
#include "features/feature_engine.h"
#include "features/wallet_sticker.h"
#include "notes/feature_state.h"
#include "notes/sticky_controller.h"

namespace {
bool noticeShown = false;
} // namespace

namespace VeskExpiryNotice {
bool shown() {
    return noticeShown;
}
void setShown(bool shown) {
    noticeShown = shown;
}
} // namespace VeskExpiryNotice

void veskSessionExpired(StickyController* note, const QString& refusedToken) {
    // A late refusal of an earlier token: the session the user has now is not expired.
    if (!expireMessengerToken(refusedToken)) return;
    // A confirm sticker keeps its text, but the notice below still runs for it.
    if (note && note->feature && note->feature->kind != StickerFeatureKind::confirm) {
        featureSetStatus(note, veskExpiredStatus);
        if (note->feature->kind == StickerFeatureKind::wallet)
            featureSetLine(note, QStringLiteral("잔액:"), walletLoginLine);
    }
    if (VeskExpiryNotice::shown()) return;
    // Set before anything is shown, so a nested call stops at the check above.
    VeskExpiryNotice::setShown(true);
    UserNotice::toast(veskExpiredToast, 5.0);
    if (note && note->app) note->app->presentLoginWindow();
}
