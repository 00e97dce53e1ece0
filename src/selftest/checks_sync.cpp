#include "selftest/checks_sync.h"

#include "account/sync_ledger.h"
#include "net/lumora_identity_auth.h"
#include "selftest/self_test.h"

void selfTestGroup28(SelfTest& t) {
    using SyncLedger::pullDecision;
    using enum PullDecision;
    t.check(pullDecision(10, 10, false, false, 0) == skip, QStringLiteral("원장판정: 서버 무변화 → skip"));
    t.check(pullDecision(11, 10, false, false, 0) == apply,
            QStringLiteral("원장판정: 서버만 변경 → 원격 채택"));
    t.check(pullDecision(11, 10, true, false, 0) == keepLocal,
            QStringLiteral("원장판정: 양쪽 변경 → 덮지 않음(서버 충돌병합 유도)"));
    t.check(pullDecision(10, std::nullopt, false, true, 0) == skip,
            QStringLiteral("원장판정: 첫대면·같은 내용 → skip"));
    t.check(pullDecision(10, std::nullopt, false, false, 5) == keepLocal,
            QStringLiteral("원장판정: 첫대면·원격이 더 새것 → 로컬 유지(서버가 두 글을 병합)"));
    t.check(pullDecision(10, std::nullopt, false, false, 15) == keepLocal,
            QStringLiteral("원장판정: 첫대면·로컬이 더 새것 → 로컬 유지"));
    t.check(pullDecision(9, 10, true, false, 99) == skip,
            QStringLiteral("원장판정 반증: 서버ts가 원장보다 과거면 로컬 변경 있어도 skip"));

    MemoMergeItem n;
    n.id = QStringLiteral("n1");
    n.ts = 1;
    n.text = QStringLiteral("가나다");
    MemoMergeItem n1 = n;
    n1.ts = 999;
    n1.baseTs = 5;
    MemoMergeItem n2 = n1;
    n2.text = QStringLiteral("가나");
    MemoMergeItem n3 = n1;
    n3.setName = QStringLiteral("맥북");
    const QString sig = SyncLedger::signature(n);
    t.check(SyncLedger::signature(n1) == sig,
            QStringLiteral("서명: ts·baseTs 변화는 무시(내용 무변화 = 보낼 필요 없음)"));
    t.check(SyncLedger::signature(n2) != sig, QStringLiteral("서명: 글 줄임 편집은 변경으로 감지"));
    t.check(SyncLedger::signature(n3) != sig,
            QStringLiteral("서명 반증: 세트 이동은 toDict에 없어도 변경으로 감지"));
}

void selfTestGroup29(SelfTest& t) {
    using namespace LumoraIdentity;
    t.check(signupIdValid(QStringLiteral("kim2026")), QStringLiteral("가입규칙: 영문+숫자 허용"));
    t.check(!signupIdValid(QStringLiteral("ab")), QStringLiteral("가입규칙 반증: 2자 거부"));
    t.check(!signupIdValid(QStringLiteral("kim_2026")),
            QStringLiteral("가입규칙 반증: 밑줄 거부(벡·IdP 규칙)"));
    t.check(!signupIdValid(QStringLiteral("김루모")), QStringLiteral("가입규칙 반증: 한글 아이디 거부"));
    t.check(tokenOwner(QStringLiteral("kps.4052.3.qhvtnm")) == QStringLiteral("kps"),
            QStringLiteral("통합토큰: 소유자 = 첫 조각"));
    t.check(friendly(QStringLiteral("dup")).contains(QStringLiteral("이미")),
            QStringLiteral("오류문구: dup → 사용자 문구"));
    t.check(friendly(QStringLiteral("zzz")).contains(QStringLiteral("zzz")),
            QStringLiteral("오류문구 반증: 모르는 코드는 원문 노출(숨기지 않음)"));
}
