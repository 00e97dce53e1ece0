#include "selftest/checks_notices.h"

#include "app/notices.h"
#include "selftest/self_test.h"

void selfTestGroup19(SelfTest& t) {
    t.check(notifyThrottleDecision(false, true, 0), QStringLiteral("알림쓰로틀: 사용자동작=항상 표시"));
    t.check(notifyThrottleDecision(true, false, 0), QStringLiteral("알림쓰로틀: 배경+다른메시지=표시"));
    t.check(!notifyThrottleDecision(true, true, 59.9),
            QStringLiteral("알림쓰로틀: 배경+같은메시지+임계미만=억제"));
    t.check(notifyThrottleDecision(true, true, 60),
            QStringLiteral("알림쓰로틀: 배경+같은메시지+임계경과=재표시"));

    NotifyThrottleStore store;
    const QDateTime t0 = QDateTime::currentDateTime();
    const QString failed = QStringLiteral("연결 실패");
    const QString other = QStringLiteral("다른 실패");
    const QString user = QStringLiteral("사용자 첨부실패");
    t.check(store.shouldShow(failed, true, t0), QStringLiteral("알림쓰로틀store: 첫 배경알림=표시"));
    t.check(!store.shouldShow(failed, true, t0.addSecs(1)),
            QStringLiteral("알림쓰로틀store: 1초후 같은메시지=억제"));
    t.check(store.shouldShow(failed, true, t0.addSecs(61)),
            QStringLiteral("알림쓰로틀store: 61초후 같은메시지=재표시"));
    t.check(store.shouldShow(other, true, t0.addSecs(61)),
            QStringLiteral("알림쓰로틀store: 다른메시지=즉시표시"));
    t.check(store.shouldShow(user, false, t0.addSecs(61)),
            QStringLiteral("알림쓰로틀store: 사용자동작=쓰로틀무시 항상표시"));
    t.check(store.shouldShow(user, false, t0.addMSecs(61100)),
            QStringLiteral("알림쓰로틀store: 사용자동작 연속=계속표시"));
}
