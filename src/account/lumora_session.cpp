#include "account/lumora_session.h"

#include "core/memo_token.h"

LumoraSession& LumoraSession::shared() {
    static LumoraSession session;
    return session;
}

bool LumoraSession::hasUsableMemoToken(double now) const {
    return memoToken && !memoToken->isEmpty() && !memoTokenExpired(*memoToken, now);
}
