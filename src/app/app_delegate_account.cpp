// The log-in session's menu actions.
#include "account/lumora_session.h"
#include "app/app_delegate.h"
#include "platform/system_log.h"

// Ends the session first, then lets cloud sync and the open stickers follow it.
void AppDelegate::logoutAction() {
    LumoraSession::shared().clear();
    cloudSync().loggedOut();
    featureResetAllOnLogout();
    systemLog(QStringLiteral("루모라 로그아웃됨"));
}
