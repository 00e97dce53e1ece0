#include "core/app_paths.h"
#include "net/tls_check.h"
#include "selftest/checks_network.h"
#include "selftest/self_test.h"

#include <QFile>
#include <gtest/gtest.h>

// The machine the application is built on has what HTTPS needs; nothing goes to the error log then.
TEST(TlsBackend, AvailableAndNotLogged) {
    EXPECT_TRUE(checkTlsBackend());
    EXPECT_FALSE(QFile::exists(AppPaths::errorLogPath()));
}

TEST(SelfTestNetwork, GroupsPass) {
    SelfTest t(nullptr);
    testing::internal::CaptureStdout();
    selfTestGroup3(t);
    selfTestGroup30(t);
    selfTestGroup31(t);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(t.allPass()) << out;
    int lines = 0;
    for (std::size_t at = out.find("PASS "); at != std::string::npos; at = out.find("PASS ", at + 1))
        ++lines;
    EXPECT_EQ(lines, 10) << out;
    EXPECT_NE(
        out.find("PASS merge 페이로드 왕복(한글/개행/따옴표): '제목\n본문 \"인용\" 줄바꿈\n한글 테스트 🍀'"),
        std::string::npos)
        << out;
}
