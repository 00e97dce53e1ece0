#include "selftest/checks_services.h"
#include "selftest/self_test.h"

#include <QStringList>
#include <gtest/gtest.h>

// Each group prints its checks, every one passing, in the order the runner expects.
TEST(SelfTestServiceGroups, PrintOnlyPassingChecks) {
    struct Case {
        const char* name;
        void (*group)(SelfTest&);
        int lines;
        const char* first;
    } cases[] = {
        {"5 amount", selfTestGroup5, 6, "PASS 금액 유효 정수: 10"},
        {"6 reply fields", selfTestGroup6, 2, "PASS JSON 파싱: ok/token 필드"},
        {"7 user arrays", selfTestGroup7, 5, "PASS 한글키 배열 파싱: 2건 → 2"},
        {"8 sticker body", selfTestGroup8, 4, "PASS 스티커body 왕복: 한글/이모지/개행 보존"},
        {"9 inbox", selfTestGroup9, 9, "PASS 인박스 파싱: 2건 → 2"},
        {"10 open", selfTestGroup10, 2, "PASS 2단계: open 응답에서 from 복원"},
        {"33 report", selfTestGroup33, 2, "PASS 신고 진단: 버전·OS 포함"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SelfTest t(nullptr);
        testing::internal::CaptureStdout();
        c.group(t);
        const QStringList lines =
            QString::fromStdString(testing::internal::GetCapturedStdout()).split('\n', Qt::SkipEmptyParts);
        EXPECT_TRUE(t.allPass());
        ASSERT_EQ(lines.size(), c.lines);
        EXPECT_EQ(lines.first(), QString(c.first));
        for (const QString& line : lines)
            EXPECT_TRUE(line.startsWith("PASS ")) << line.toStdString();
    }
}
