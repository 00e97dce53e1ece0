#pragma once

#include <QString>

class StickyController;

// The messenger refused the sticker's token ("auth"). While that token is still the session's, it is
// dropped (memory and keychain); then the sticker says so, a wallet asks for a log-in on its balance
// line, and once per run a toast and the log-in sticker appear. A refusal of a token that is no
// longer the session's (a new log-in came since) leaves the session, the keychain and the user alone.
// On a note that is no feature sticker no line is written.
void veskSessionExpired(StickyController* note, const QString& refusedToken);

inline const QString veskExpiredStatus =
    QStringLiteral("벡 세션 만료 — 다시 로그인하면 지갑·채팅이 복구됩니다");
inline const QString veskExpiredToast = QStringLiteral(
    "☎︎ 루모라벡 세션이 만료됐습니다 — 로그인 스티커에서 다시 로그인");

// The toast and log-in window of an expired session have been shown in this run.
namespace VeskExpiryNotice {
bool shown();
void setShown(bool shown); // tests start a "run" again
} // namespace VeskExpiryNotice
