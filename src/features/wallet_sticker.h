#pragma once

#include "features/feature_engine.h"
#include "notes/feature_state.h"

#include <QPointF>
#include <QString>
#include <utility>

// The wallet sticker: balances of the four assets and transfers that are never paid twice. Every key is
// kept in `UnsettledTransfers` until the service has settled its transfer; a retry on the unchanged form
// resends the key the sticker sent with, a press matching an unsettled transfer from elsewhere (a closed
// sticker, the send-money window, a restart) asks whether it repeats it, and a transfer just confirmed
// is not sent again until the form changes. A press pays only from the account whose wallet it shows.

FeatureKindHooks walletKindHooks();
QString walletTemplate();

bool walletHandleClick(StickyController* note, QPointF point);
void walletRefresh(StickyController* note);
void walletSubmit(StickyController* note);
// Why a press pays nothing while the sticker shows no balances of `account` (the one logged in): the
// last balance request failed, the account changed since the balances shown last, or they are loading.
QString walletNotShownText(const StickerFeatureState& s, const std::optional<QString>& account);
// The log-out reset: balances and status ask for a log-in; the pending transfer stays.
void walletReset(StickyController* note);

inline const QString walletLoginLine = QStringLiteral("잔액: 로그인 필요 — <로그인>");

// The amount typed: digits with optional thousands commas and blanks around; -1 for anything else
// (zero, a sign, a decimal point, a unit, other scripts' digits, beyond the 64-bit range).
qint64 featureParseAmount(const QString& text);
// (1, "") when the form may be sent, else (-1, the message to show); a blank recipient comes first.
std::pair<int, QString> featureWalletSubmitJudge(const QString& to, const QString& amount);
int featureNextAsset(int index);
// 1 when sending is possible only on the canonical wallet page, else -1.
int featureNeedCanonLink(const QString& code);
QString featurePickCode(const QString& a, const QString& b, const QString& c);
// Whether the service's refusal settles the transfer (a code it names); anything else (an empty or
// unknown code) leaves it unsettled, so a repeat keeps the key.
bool walletRefusalSettles(const QString& code);
