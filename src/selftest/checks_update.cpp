#include "selftest/checks_update.h"

#include "selftest/self_test.h"
#include "update/update_policy.h"

void selfTestGroup32(SelfTest& t) {
    using namespace UpdatePolicy;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QDateTime later = now.addSecs(3600);
    const QDateTime earlier = now.addSecs(-3600);
    const QString v210 = QStringLiteral("2.1.0");
    t.check(compare(QStringLiteral("2.0.1"), QStringLiteral("2.0.0")) >= 1 &&
                compare(QStringLiteral("1.10.0"), QStringLiteral("1.9.9")) >= 1 &&
                compare(QStringLiteral("2.0.0"), QStringLiteral("2.0.0")) == 0,
            QStringLiteral("버전비교: 숫자 단위 비교(1.10.0 > 1.9.9 — 문자열 비교 함정 회피)"));
    t.check(shouldPrompt(v210, QStringLiteral("2.0.0"), std::nullopt, std::nullopt, now),
            QStringLiteral("업데이트 안내: 새 버전이면 묻는다"));
    t.check(!shouldPrompt(QStringLiteral("2.0.0"), QStringLiteral("2.0.0"), std::nullopt, std::nullopt, now),
            QStringLiteral("업데이트 안내 반증: 같은 버전이면 안 묻는다"));
    t.check(!shouldPrompt(v210, QStringLiteral("2.0.0"), v210, later, now),
            QStringLiteral("업데이트 안내 반증: '나중에' 누른 버전은 하루 동안 다시 안 묻는다"));
    t.check(shouldPrompt(v210, QStringLiteral("2.0.0"), v210, earlier, now),
            QStringLiteral("업데이트 안내: 보류가 지나면 다시 묻는다"));
    t.check(shouldPrompt(QStringLiteral("2.2.0"), QStringLiteral("2.0.0"), v210, later, now),
            QStringLiteral("업데이트 안내: 보류한 버전보다 더 새 버전이 나오면 즉시 묻는다"));
    const QString inApplications = QStringLiteral("/Applications/루모라스티커.app");
    t.check(canSelfInstall(inApplications, true, true),
            QStringLiteral("자기교체: /Applications·쓰기가능·같은 번들ID면 가능"));
    t.check(!canSelfInstall(QStringLiteral("/Users/x/Downloads/루모라스티커.app"), true, true),
            QStringLiteral("자기교체 반증: 다운로드 폴더면 불가(설치 창 폴백)"));
    t.check(!canSelfInstall(inApplications, false, true), QStringLiteral("자기교체 반증: 쓰기 불가면 불가"));
    t.check(!canSelfInstall(inApplications, true, false),
            QStringLiteral("자기교체 반증: 번들ID가 다르면 불가(다른 앱 덮어쓰기 방지)"));
}
