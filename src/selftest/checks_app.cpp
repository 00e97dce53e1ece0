#include "selftest/checks_app.h"

#include "app/app_delegate.h"
#include "app/app_location.h"
#include "app/app_menu.h"
#include "selftest/self_test.h"

#include <QAction>
#include <QDir>

void selfTestGroup25(SelfTest& t) {
    // The combinations of the menu as built, hidden items included, so a new item is checked too.
    t.app()->buildMenu();
    QStringList combos;
    for (QAction* a : t.app()->shortcutActions())
        for (const QKeySequence& k : a->shortcuts())
            combos << keyCombo(k[0]);
    const int duplicates = duplicateCount(combos);
    t.check(!combos.isEmpty() && duplicates == 0,
            QStringLiteral("단축키 무충돌: 전체 %1건 중 중복 %2건").arg(combos.size()).arg(duplicates));
    QStringList planted = combos;
    planted << keyCombo(QStringLiteral("h"), {QStringLiteral("cmd")});
    t.check(duplicateCount(planted) == duplicates + 1,
            QStringLiteral("단축키 무충돌 검사기 반증: 의도적 중복 1건 검출"));
}

void selfTestGroup27(SelfTest& t) {
    using namespace AppLocation;
    const QString h = QDir::homePath();
    const QString name = QStringLiteral("/루모라스티커.app");
    t.check(pathIsInsideApplications(QStringLiteral("/Applications") + name, h),
            QStringLiteral("이동판정: /Applications 하위 = 이동불필요"));
    t.check(pathIsInsideApplications(h + QStringLiteral("/Applications") + name, h),
            QStringLiteral("이동판정: ~/Applications 하위 = 이동불필요"));
    t.check(!pathIsInsideApplications(h + QStringLiteral("/Downloads") + name, h),
            QStringLiteral("이동판정: 다운로드 폴더 = 이동필요"));
    t.check(!pathIsInsideApplications(
                QStringLiteral("/private/var/folders/xx/T/AppTranslocation/abc/d") + name, h),
            QStringLiteral("이동판정: AppTranslocation 격리경로 = 이동필요"));
    t.check(!pathIsInsideApplications(QStringLiteral("/Applications2/가짜.app"), h),
            QStringLiteral(
                "이동판정 반증: '/Applications2/...' 접두어만 같은 경로는 거부(문자열 부분일치 함정)"));
    t.check(pathLooksTranslocatedOrDownloads(h + QStringLiteral("/Downloads") + name),
            QStringLiteral("임시경로판정: 다운로드=true"));
    t.check(!pathLooksTranslocatedOrDownloads(QStringLiteral("/Applications") + name),
            QStringLiteral("임시경로판정: 응용프로그램=false"));
}
