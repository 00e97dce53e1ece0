#include "modes/assistant_chat_rules.h"
#include "modes/terminal_rules.h"

#include <gtest/gtest.h>

namespace {
QStringList shown(const QList<ChatTurn>& turns) {
    QStringList out;
    for (const ChatTurn& t : turns)
        out << t.role + ":" + t.content;
    return out;
}
} // namespace

// The cases beyond the self-test's: where counting, stripping or joining can quietly go wrong.
TEST(AssistantChatRules, HistoryAndCuts) {
    struct Case {
        const char* name;
        QString text;
        QStringList turns;
    } cases[] = {
        {"lines above a trigger join its turn", "장보기\n루모라, 뭐 살까", {"user:장보기\n뭐 살까"}},
        {"an indented trigger keeps its brand", "  루모라, 안녕", {"user:루모라, 안녕"}},
        {"blank trigger strips the brand word", "루모라  안녕  ", {"user:안녕"}},
        {"further answer lines read as a user turn",
         "루모라, 시\n◇ 루모라: 첫줄\n둘째줄",
         {"user:시", "assistant:첫줄", "user:둘째줄"}},
        {"other modes' lines close a turn", "루모라, a\n◇$ 실행 중…\nb", {"user:a", "user:b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shown(루모라이력추출(c.text)), c.turns);
    }
    // Characters as the user sees them: a family emoji or a decomposed syllable is one.
    const QString family = QStringLiteral("👨‍👩‍👧");
    const QString decomposed = QStringLiteral("\u1100\u1161");
    EXPECT_EQ(루모라간략절단(family.repeated(301)), family.repeated(300) + "…");
    EXPECT_EQ(루모라간략절단(decomposed.repeated(300)), decomposed.repeated(300));
    EXPECT_EQ(루모라줄까지자르기("a\nb\nc", 9), "a\nb\nc");
    EXPECT_EQ(루모라줄까지자르기("", 0), "");
    const LineAt at = lineAt("a\nbc\nd", 3);
    EXPECT_EQ(at.line, "bc");
    EXPECT_EQ(at.index, 1);
}

TEST(TerminalRules, GuardScriptAndCut) {
    EXPECT_EQ(터미널대화형판정("/usr/bin/vim a"), "vim" + TerminalText::refusalTail);
    EXPECT_EQ(터미널대화형판정("\tpython"), "python" + TerminalText::refusalTail);
    EXPECT_FALSE(터미널대화형판정("node\t-e 1"));
    EXPECT_FALSE(터미널대화형판정("vimdiff a b"));
    EXPECT_EQ(터미널트리거명령("  $   ls  "), "ls");
    EXPECT_EQ(
        터미널스크립트조립("/a'b", "pwd"),
        "cd '/a'\\''b' 2>/dev/null\npwd\n__lumora_rc=$?\nprintf '\\n__LUMORA_CWD__%s\\n' \"$PWD\"\nexit "
        "$__lumora_rc\n");
    // The last marker line is the folder; an earlier one stays in the output.
    const TerminalParsed p = 터미널CWD파싱("__LUMORA_CWD__/x\n본문\n__LUMORA_CWD__/y\n");
    EXPECT_EQ(p.본문, "__LUMORA_CWD__/x\n본문");
    EXPECT_EQ(p.cwd, "/y");
    const QChar esc(0x1b);
    EXPECT_EQ(
        터미널ANSI제거(esc + QStringLiteral("[?25l") + esc + "]8;;u" + esc + "\\링크" + esc + "M끝\x01"),
        "링크끝");
    // Lines counted in user-perceived characters; dropped lines counted.
    const QString syllables = QStringLiteral("\u1100\u1161").repeated(5);
    EXPECT_EQ(터미널출력절단(syllables + "\nb", 5, 100), syllables + "\nb");
    EXPECT_EQ(터미널출력절단("aaaa\nbbbb\ncccc\ndddd", 3, 9), "aaa…\nbbb…\n…(2줄 생략)");
    EXPECT_EQ(터미널출력절단("toolong", 200, 3), "…(1줄 생략)");
}
