// The task-order sticker's pages as text.
#include "features/task_page.h"

#include <gtest/gtest.h>

namespace {
const QString noSelect = QStringLiteral("선택: (없음) ▾");
}

TEST(TaskMainPage, RewriteKeepsTheTypedOrder) {
    const QString page =
        taskMainPageText("스코프: 첫 등록 때 확인됩니다", {"(불러오는 중…)"}, noSelect, "", "세션 확인 중");
    QStringList lines = page.split('\n');
    // Title, scope, list heading, one row, selection, order line, two button rows and status make
    // nine, which puts the order line at index 5.
    ASSERT_EQ(lines.size(), 9);
    lines[5] = QStringLiteral("다음 지시: 빌드 돌려줘");

    // Four rows in place of one stretch the page to twelve lines and move the order line to index
    // 8, so the typed text has to be carried along by its label, not by its position.
    const auto four =
        taskRewriteMainLines(lines, "스코프: dev", {"1 ○대기 a", "2 ○대기 b", "3 ✓완료 c", "4 ✓완료 d"},
                             "선택: 1 ○대기 ▾", QString("갱신 완료 · 지시 7건"));
    ASSERT_TRUE(four);
    EXPECT_EQ(four->join('\n'),
              "작업지시\n스코프: dev\n최근 지시:\n1 ○대기 a\n2 ○대기 b\n3 ✓완료 c\n4 ✓완료 d\n"
              "선택: 1 ○대기 ▾\n다음 지시: 빌드 돌려줘\n<등록>  <새로고침>  <로그 보기>\n"
              "<지시 취소>  <벡에서 열기>\n갱신 완료 · 지시 7건");
    // Back to one line, and a nil status keeps the status line.
    const auto one = taskRewriteMainLines(*four, "스코프: dev", {"(지시 없음)"}, noSelect, std::nullopt);
    ASSERT_TRUE(one);
    // The expected page is built from the original nine lines, which shows that growing to four
    // rows and shrinking back leaves no stray row.
    EXPECT_EQ(one->join('\n'), lines.join('\n')
                                   .replace("스코프: 첫 등록 때 확인됩니다", "스코프: dev")
                                   .replace("(불러오는 중…)", "(지시 없음)")
                                   .replace("세션 확인 중", "갱신 완료 · 지시 7건"));
}

TEST(TaskMainPage, DamagedAnchors) {
    const QStringList good = taskMainPageText("스코프:", {"(지시 없음)"}, noSelect, "x", "s").split('\n');
    // The scope line, list heading and selection must be present in this order. Otherwise the
    // rewrite returns nothing, not a half-changed page.
    struct Case {
        const char* name;
        QStringList lines;
    } cases[] = {
        {"no scope line", QStringList(good).replaceInStrings("스코프:", "범위:")},
        {"no list line", QStringList(good).replaceInStrings("최근 지시:", "최근:")},
        {"no noSelect line", QStringList(good).replaceInStrings("선택:", "고름:")},
        {"noSelect before the list", QStringList{"작업지시", "스코프:", "선택: x", "최근 지시:", "y", "s"}},
        {"scope after the list", QStringList{"작업지시", "최근 지시:", "스코프:", "선택: x", "s"}},
        {"list line last", QStringList{"스코프:", "최근 지시:"}},
        {"empty text", QStringList{""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(taskRewriteMainLines(c.lines, "스코프: a", {"r"}, noSelect, QString("st")));
    }
}

TEST(TaskLogTemplate, SixteenLines) {
    const QStringList lines = taskLogPageText("작업 로그 · abc ○대기").split('\n');
    ASSERT_EQ(lines.size(), 16);
    EXPECT_EQ(lines[0], "작업 로그 · abc ○대기");
    EXPECT_EQ(lines[1], "지시 · (불러오는 중…)");
    // Twelve empty lines hold the place of the log between the two lines above and the two below.
    EXPECT_EQ(lines.mid(2, 12), QStringList(12, QString()));
    EXPECT_EQ(lines[14], "<뒤로>");
    EXPECT_EQ(lines[15], "불러오는 중…");
}
