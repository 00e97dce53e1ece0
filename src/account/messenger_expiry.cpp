#include "account/messenger_expiry.h"

#include "account/lumora_session.h"
#include "core/keychain_bundle.h"

bool expireMessengerToken(const QString& refusedToken) {
    LumoraSession& session = LumoraSession::shared();
    if (!session.token) return true;
    if (*session.token != refusedToken) return false;
    session.token.reset();
    KCBundle::remove(QStringLiteral("token"));
    return true;
}
