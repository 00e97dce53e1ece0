#include "account/cloud_link_state.h"

#include "core/error_log.h"
#include "core/user_notice.h"

#include <QLocale>

CloudLinkState& CloudLinkState::shared() {
    static CloudLinkState state;
    return state;
}

void CloudLinkState::markUp(const QDateTime& now) {
    lastOK = now;
    if (!down) return;
    down = false;
    UserNotice::toast(linkUpToast, 3);
}

void CloudLinkState::markDown(const QString& reason, const QDateTime& now) {
    const bool wasDown = down;
    down = true;
    lastReason = reason;
    ErrorLog::record(QStringLiteral("동기화 실패: ") + reason);
    if (wasDown && lastDownToast_ && lastDownToast_->msecsTo(now) <= downToastInterval * 1000) return;
    lastDownToast_ = now;
    UserNotice::toast(QStringLiteral("☁︎ 루모라 클라우드 연결 안 됨 — ") + reason +
                          QStringLiteral(". 로컬 저장 계속, 20초마다 자동 재시도"),
                      5);
}

QString CloudLinkState::summaryForReport() const {
    const QString broken = QStringLiteral("동기화 끊김(") + lastReason + ')';
    if (!lastOK) return down ? broken : QStringLiteral("아직 동기화한 적 없음(로그인 전)");
    // The short date of the user's locale and the time to the second (Qt has no medium time style).
    const QDateTime local = lastOK->toLocalTime();
    const QString when = QStringLiteral("마지막 동기화 ") +
                         QLocale().toString(local.date(), QLocale::ShortFormat) + ' ' +
                         local.time().toString(QStringLiteral("hh:mm:ss"));
    return (down ? broken : QStringLiteral("동기화 정상")) + QStringLiteral(" · ") + when;
}
