#include "selftest/checks_keychain.h"
#include "selftest/self_test.h"

#include <gtest/gtest.h>

TEST(SelfTestGroup26, PrintsItsChecksAndPasses) {
    SelfTest t(nullptr);
    testing::internal::CaptureStdout();
    selfTestGroup26(t);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "PASS KCWriter.failed: 성공만 false\n"
                   "PASS KCWriter: 8초·토스트 문구\n"
                   "PASS MsgErr.code 기본값·보존\n"
                   "PASS wallet_readonly 만 정본 지갑 안내\n");
    EXPECT_TRUE(t.allPass());
}
