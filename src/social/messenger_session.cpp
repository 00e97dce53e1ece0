/*
 * Clears the stored session before any notice, so a later refusal still drops the token but
 * returns silently.
 */
#include "social/messenger_session.h"

#include "account/lumora_session.h"
#include "core/keychain_bundle.h"
#include "core/user_notice.h"
#include "notes/sticky_controller.h"

namespace {
bool toldThisRun = false;
} // namespace

void messengerSessionRefused(StickyController* note) {
    LumoraSession::shared().token = std::nullopt;
    KCBundle::remove(QStringLiteral("token"));
    if (toldThisRun) return;
    toldThisRun = true;
    UserNotice::toast(QStringLiteral("☎︎ 루모라벡 세션이 만료됐습니다 — 로그인 스티커에서 다시 로그인"), 5.0);
    // Without a note or its application the toast is all that appears.
    if (note && note->app) note->app->presentLoginWindow();
}
