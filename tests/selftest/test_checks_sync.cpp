#include "selftest/checks_sync.h"
#include "selftest/self_test.h"

#include <gtest/gtest.h>

TEST(SelfTestGroups28And29, PrintTheirChecksInOrderAndPass) {
    SelfTest t(nullptr);
    testing::internal::CaptureStdout();
    selfTestGroup28(t);
    selfTestGroup29(t);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "PASS 원장판정: 서버 무변화 → skip\n"
                   "PASS 원장판정: 서버만 변경 → 원격 채택\n"
                   "PASS 원장판정: 양쪽 변경 → 덮지 않음(서버 충돌병합 유도)\n"
                   "PASS 원장판정: 첫대면·같은 내용 → skip\n"
                   "PASS 원장판정: 첫대면·원격이 더 새것 → 로컬 유지(서버가 두 글을 병합)\n"
                   "PASS 원장판정: 첫대면·로컬이 더 새것 → 로컬 유지\n"
                   "PASS 원장판정 반증: 서버ts가 원장보다 과거면 로컬 변경 있어도 skip\n"
                   "PASS 서명: ts·baseTs 변화는 무시(내용 무변화 = 보낼 필요 없음)\n"
                   "PASS 서명: 글 줄임 편집은 변경으로 감지\n"
                   "PASS 서명 반증: 세트 이동은 toDict에 없어도 변경으로 감지\n"
                   "PASS 가입규칙: 영문+숫자 허용\n"
                   "PASS 가입규칙 반증: 2자 거부\n"
                   "PASS 가입규칙 반증: 밑줄 거부(벡·IdP 규칙)\n"
                   "PASS 가입규칙 반증: 한글 아이디 거부\n"
                   "PASS 통합토큰: 소유자 = 첫 조각\n"
                   "PASS 오류문구: dup → 사용자 문구\n"
                   "PASS 오류문구 반증: 모르는 코드는 원문 노출(숨기지 않음)\n");
    EXPECT_TRUE(t.allPass());
}
