// The task-order sticker's rules over plain values.
#include "features/task_rules.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {

// Text that is not a JSON object parses to an empty object, and the returned optional still holds
// a value. A missing reply therefore has to be passed as std::nullopt by hand, which the rules may
// treat differently from "{}".
std::optional<QJsonObject> obj(const char* json) {
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

} // namespace

// A known error code decides the class before the status does: 503 with "scope" is 범위밖, not 재시도.
// An unknown code leaves the decision to the status, so 502 with "x" stays 재시도 and 401 with "nope"
// stays 만료, but it does turn a 200 into 오류. Without a code only 200 counts as success; 201 and 204
// are errors.
TEST(TaskClassify, StatusAndCodeTable) {
    struct Case {
        const char* name;
        int status;
        const char* code;
        const char* cls;
    } cases[] = {
        {"200 plain", 200, "", "성공"},
        {"200 with auth", 200, "auth", "만료"},
        {"200 owner", 200, "owner", "남의것"},
        {"200 unknown code", 200, "weird", "오류"},
        {"codes are case exact", 200, "Auth", "오류"},
        {"scope", 200, "scope", "범위밖"},
        {"scope_none", 400, "scope_none", "범위없음"},
        {"scope_bad", 200, "scope_bad", "범위없음"},
        {"empty", 400, "empty", "빈지시"},
        {"201 without code", 201, "", "오류"},
        {"204 without code", 204, "", "오류"},
        {"no status", 0, "", "재시도"},
        {"429", 429, "", "재시도"},
        {"401", 401, "", "만료"},
        {"401 with unknown code", 401, "nope", "만료"},
        {"403", 403, "", "남의것"},
        {"404", 404, "", "오류"},
        {"500", 500, "", "재시도"},
        {"503 with scope: the code wins", 503, "scope", "범위밖"},
        {"502 with unknown code", 502, "x", "재시도"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(featureTaskClassify(c.status, QString::fromUtf8(c.code)), QString::fromUtf8(c.cls));
    }
}

// The keys are tried in order and the first one holding a string ends the search, even if that
// string is empty. A number under "err" is skipped, so "error" gets its turn. The allowed list is
// joined with ", " only when each element is a string; one number in the array empties the whole
// text.
TEST(TaskReplyKeys, ErrorCodeAndAllowedScopes) {
    struct Case {
        const char* name;
        const char* json;
        const char* code;
        const char* allowed;
    } cases[] = {
        {"err first", R"({"err":"scope","error":"auth"})", "scope", ""},
        {"an empty err ends the search", R"({"err":"","error":"auth"})", "", ""},
        {"err not a string", R"({"err":5,"error":"auth"})", "auth", ""},
        {"Korean key last", R"({"오류":"owner"})", "owner", ""},
        {"allowed array", R"({"허용":["a","b"]})", "", "a, b"},
        {"allowed string", R"({"허용":"dev"})", "", "dev"},
        {"allowed number", R"({"허용":3})", "", ""},
        {"allowed array with a number", R"({"허용":["a",1]})", "", ""},
    };
    // Both readers run on each reply, so a case written for one key also proves that the other
    // reader stays empty on it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(taskErrCode(obj(c.json)), QString::fromUtf8(c.code));
        EXPECT_EQ(taskAllowedText(obj(c.json)), QString::fromUtf8(c.allowed));
    }
    // A reply without a JSON object gives empty text from both readers, so callers can pass the
    // optional on without checking it first.
    EXPECT_EQ(taskErrCode(std::nullopt), "");
    EXPECT_EQ(taskAllowedText(std::nullopt), "");
}

// The class picks the wording and the server's "안내" goes before the built-in text where both could
// serve. For 오류 the sources are tried in turn: the notice, the error code, the start of the raw
// body, and last "응답 없음". An empty object has neither notice nor code, so its body "{}" is shown.
TEST(TaskFailureNote, TextsByClass) {
    // This sentence stands alone when a scope_none reply has no notice and is appended to a notice
    // such as "막힘". It is left off when an allowed list can be named instead, or when the notice
    // itself already sends the user to the administrator.
    const QString none =
        QStringLiteral("이 계정은 작업지시 범위가 없습니다 — 관리자에게 범위 등록을 요청하세요");
    // The break after "<html>" becomes one space and counts toward the 40: "<html> " is 7
    // characters, "<head><title>" brings it to 20, "502 Bad Gateway" to 35, and "</tit" fills the
    // rest.
    const QString html =
        QStringLiteral("<html>\n<head><title>502 Bad Gateway</title></head>\r\n<body>nginx</body>");
    struct Case {
        const char* name;
        const char* cls;
        std::optional<QJsonObject> reply;
        QString text;
        QString expected;
    } cases[] = {
        {"owner without notice", "남의것", obj(R"({"err":"owner"})"), "",
         "자신이 등록한 작업만 볼 수 있습니다"},
        {"owner with notice", "남의것", obj(R"({"안내":"남의\n것"})"), "", "남의 것"},
        {"retry", "재시도", std::nullopt, "", "연결 실패 — 잠시 후 <새로고침>"},
        {"empty order", "빈지시", obj(R"({"err":"empty"})"), "", "다음 지시를 입력하세요"},
        {"error: the notice first", "오류", obj(R"({"err":"x","안내":"점검 중"})"), "", "오류: 점검 중"},
        {"error: then the code", "오류", obj(R"({"err":"weird\ncode"})"), "", "오류: weird code"},
        {"error: then 40 graphemes of the body, line breaks neutralised", "오류", std::nullopt, html,
         "오류: <html> <head><title>502 Bad Gateway</tit"},
        {"error: nothing at all", "오류", std::nullopt, "", "오류: 응답 없음"},
        {"error: an empty object", "오류", obj("{}"), "{}", "오류: {}"},
        {"scope without notice or allowed", "범위밖", obj(R"({"err":"scope"})"), "",
         "스코프 범위 밖 지시입니다 — " + none},
        {"scope with allowed", "범위밖", obj(R"({"err":"scope","안내":" 밖입니다 ","허용":["a","b"]})"), "",
         "밖입니다 — 허용: a, b"},
        {"scope_none without notice", "범위없음", obj(R"({"err":"scope_none"})"), "", none},
        {"scope_none asking the administrator", "범위없음",
         obj(R"({"err":"scope_none","안내":" 관리자에게 문의 "})"), "", "관리자에게 문의"},
        {"scope_bad with another notice", "범위없음", obj(R"({"err":"scope_bad","안내":"막힘"})"), "",
         "막힘 — " + none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(featureTaskFailureNote(QString::fromUtf8(c.cls), c.reply, c.text), c.expected);
    }
    // Forty characters, not forty code units: a flag and a family are one character each.
    const QString emoji =
        QStringLiteral("🇰🇷").repeated(39) + QStringLiteral("👨‍👩‍👧") + QStringLiteral("끝");
    // A flag is 4 UTF-16 units and the joined family is 8, so the kept text is 39 * 4 + 8 = 164
    // units but exactly 40 characters. The "끝" is the 41st and drops out, and no ellipsis marks
    // the cut.
    EXPECT_EQ(featureTaskFailureNote("오류", std::nullopt, emoji),
              "오류: " + QStringLiteral("🇰🇷").repeated(39) + QStringLiteral("👨‍👩‍👧"));
    // A code that is not about scope gives an empty note even though the other two arguments are
    // filled.
    EXPECT_EQ(featureTaskScopeNote("owner", "x", "y"), "");
}

// The answer is 1 or -1, not a bool. Since -1 converts to true, a caller has to compare the
// number. A 재시도 class keeps the token usable, so a passing outage does not force a new login; only
// 만료 or a blank token rules it out.
TEST(TaskToken, ReusableUnlessBlankOrExpired) {
    EXPECT_EQ(featureTaskTokenReusable("tok", "성공"), 1);
    EXPECT_EQ(featureTaskTokenReusable("tok", "재시도"), 1);
    EXPECT_EQ(featureTaskTokenReusable("tok", "만료"), -1);
    EXPECT_EQ(featureTaskTokenReusable(" \t\r", "성공"), -1);
    EXPECT_EQ(featureTaskTokenReusable("", "성공"), -1);
}

// Ids longer than 6 scalars shrink to the first three, "…" and the last three. The limit then
// applies to the whole line and includes the closing "…": "12 ○대기 " takes 7 scalars, so 18 more
// and the "…" make 26, while a text of 19 fits uncut. The space before an empty text stays.
TEST(TaskSummaryLine, IdsStatesAndTheCut) {
    struct Case {
        const char* name;
        QString id, state, text;
        int max;
        QString expected;
    } cases[] = {
        {"short id", "ab12", "대기", "빌드 돌려줘", 26, "ab12 ○대기 빌드 돌려줘"},
        {"id of 7 scalars", "abcdefg", "완료", "x", 26, "abc…efg ✓완료 x"},
        {"id of 6 scalars stays", "abcdef", "진행", "", 26, "abcdef ▶진행 "},
        {"astral id", "😀😀😀😀😀😀😀", "취소", "", 30, "😀😀😀…😀😀😀 ⊘취소 "},
        {"running is progress", "1", "실행중", "", 26, "1 ▶진행 "},
        {"failed", "1", "실패", "", 26, "1 ✗실패 "},
        {"unknown state", "1", "", "t", 26, "1 ? t"},
        {"other state", "1", "보류", "t", 26, "1 ?보류 t"},
        {"Hangul cut at 26", "12", "대기", QString("가").repeated(30), 26,
         "12 ○대기 " + QString("가").repeated(18) + "…"},
        {"emoji at the cut stays whole", "12", "대기", QString("😀").repeated(30), 26,
         "12 ○대기 " + QString("😀").repeated(18) + "…"},
        {"exactly 26 is not cut", "12", "대기", QString("가").repeated(19), 26,
         "12 ○대기 " + QString("가").repeated(19)},
        {"text trimmed and one line", "1", "대기", " \t위\n아래\r ", 26, "1 ○대기 위 아래"},
        {"max 0", "1", "대기", "t", 0, ""},
        {"max 1", "1", "대기", "t", 1, "…"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(featureTaskSummaryLine(c.id, c.state, c.text, c.max), c.expected);
        // The limit is counted in scalars, because an emoji takes two UTF-16 units and size()
        // would report too much. The max with 0 keeps the bound meaningful should a case pass a
        // negative limit.
        EXPECT_LE(featureTaskScalarCount(featureTaskSummaryLine(c.id, c.state, c.text, c.max)),
                  std::max(c.max, 0));
    }
}

// The text is trimmed before it is counted, so 1200 characters with two blanks on either side
// pass. Counting scalars matters as well: 1200 emoji are 2400 UTF-16 units and are still accepted.
TEST(TaskSubmitJudge, LimitsInScalars) {
    const QString astral = QStringLiteral("😀");
    struct Case {
        const char* name;
        QString text;
        int judge;
    } cases[] = {
        {"empty", "", -1},
        {"blanks only", " \t\r ", -1},
        {"1200 astral scalars", astral.repeated(1200), 1},
        {"1201 astral scalars", astral.repeated(1201), -2},
        {"1200 with blanks around", "  " + QString("가").repeated(1200) + "\t\r", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(featureTaskSubmitJudge(c.text), c.judge);
    }
    // The reason texts belong to the judge's codes: -1 for nothing to send, -2 for too long, and
    // an empty string for 1, where there is nothing to explain.
    EXPECT_EQ(featureTaskSubmitReason(-1), "다음 지시를 입력하세요");
    EXPECT_EQ(featureTaskSubmitReason(-2), "지시는 1200자까지입니다");
    EXPECT_EQ(featureTaskSubmitReason(1), "");
    // Only spaces, tabs and carriage returns are trimmed. A line feed stops the trimming from
    // either end, so the blanks inside the two line feeds survive too.
    EXPECT_EQ(featureTaskTrim(" \t\r\n a \n\r\t "), "\n a \n");
}

// The reader works on markers in the raw text, so it also copes with bodies a JSON parser rejects.
// The last log marker splits the text: what lies before it belongs to the order, and what follows
// up to the closing quote and brace is the log. That is why an order placed after the log ends up
// inside the log text.
TEST(TaskLog, LenientReader) {
    struct Case {
        const char* name;
        QString body;
        QString order, log;
    } cases[] = {
        {"escaped quotes and a trailing brace", R"({"지시":"say \"hi\"","로그":"a \"b\"\nc\\d"})",
         R"(say "hi")", "a \"b\"\nc\\d"},
        {"escaped breaks and tabs are the characters", R"({"지시":"a\tb","로그":"1\r\n2\n3\u00e9"})", "a\tb",
         "1\r\n2\n3é"},
        {"an escaped backslash before n stays", R"({"지시":"","로그":"c:\\new\q"})", "", R"(c:\new\q)"},
        {"no marker: the whole text is the log", "<html>oops</html>", "", "<html>oops</html>"},
        {"no trailing brace", R"({"지시":"x","로그":"tail)", "x", "tail"},
        {"the order after the log", R"({"x":"1","로그":"L","지시":"late"})", "", R"(L","지시":"late)"},
        {"the last log marker counts", R"({"지시":"o","로그":"1","로그":"2"})", R"(o","로그":"1)", "2"},
        {"backslash pairs", R"({"지시":"a\\\\b","로그":"\\\""})", R"(a\\b)", R"(\")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Escapes have to be read as pairs from the left. In c:\\new the two backslashes form one
        // character and the n is a plain letter; replacing \n first would put a line break there.
        // An unknown escape such as \q is kept as written.
        const TaskLenientLog got = taskLenientLog(c.body);
        EXPECT_EQ(got.order, c.order);
        EXPECT_EQ(got.log, c.log);
    }
}

// A guard is recognised only at the very start of the text and covers two lines: the bracketed one
// and the one after it. If the text ends within those two lines, nothing is left.
TEST(TaskLog, GuardStripAndHead) {
    const QString guard = QStringLiteral("[루모라 스코프 제한: dev]\n범위 안에서만 실행\n");
    EXPECT_EQ(featureTaskStripGuard(guard + "빌드\n테스트"), "빌드\n테스트");
    EXPECT_EQ(featureTaskStripGuard("[루모라 스코프 제한 only one\n"), "");
    // Without the word "제한" the opening does not match, so the text comes back unchanged. The
    // leading space in the next case has the same effect.
    EXPECT_EQ(featureTaskStripGuard("[루모라 스코프"), "[루모라 스코프");
    EXPECT_EQ(featureTaskStripGuard(" [루모라 스코프 제한\n\nx"), " [루모라 스코프 제한\n\nx");

    // The guard goes first, then blank lines are skipped, and the first line with content is
    // trimmed and shown. When nothing remains, "(내용 없음)" takes its place.
    EXPECT_EQ(featureTaskLogHead(guard + "\n  \r\n  빌드 돌려\r\n테스트"), "지시 · 빌드 돌려");
    EXPECT_EQ(featureTaskLogHead("[루모라 스코프 제한\n"), "지시 · (내용 없음)");
    EXPECT_EQ(featureTaskLogHead(""), "지시 · (내용 없음)");
    // The thumb with a skin tone is two scalars but one character on screen, so the cut at 30
    // counts whole characters and does not part the thumb from its tone.
    EXPECT_EQ(featureTaskLogHead(QString("👍🏽").repeated(31)),
              "지시 · " + QString("👍🏽").repeated(30));
    // U+2028 does not end the first line here; it turns into a space, so the text after it stays
    // visible and the heading remains one line.
    EXPECT_EQ(featureTaskLogHead("a\u2028b"), "지시 · a b");
}

// Arguments are the log, the most lines to keep and the most characters per line. Blank lines are
// removed before the last lines are counted, and an overlong line keeps 33 characters plus "…" to
// stay within 34.
TEST(TaskLog, Tail) {
    QStringList twenty;
    for (int i = 1; i <= 20; ++i)
        twenty << QStringLiteral("줄 %1").arg(i);
    // Twenty numbered lines with blank ones between them leave the last twelve, "줄 9" to "줄 20".
    // Counting the blank lines would have left far fewer.
    EXPECT_EQ(featureTaskLogTail(twenty.join("\n\n  \n"), 12, 34), twenty.mid(8).join("\n"));
    EXPECT_EQ(featureTaskLogTail(QString("x").repeated(40), 12, 34), QString("x").repeated(33) + "…");
    EXPECT_EQ(featureTaskLogTail(QString("x").repeated(34), 12, 34), QString("x").repeated(34));
    EXPECT_EQ(featureTaskLogTail(QString("😀").repeated(40), 12, 34), QString("😀").repeated(33) + "…");
    EXPECT_EQ(featureTaskLogTail("", 12, 34), "(로그 없음)");
    EXPECT_EQ(featureTaskLogTail(" \t\r\n\r\n  ", 12, 34), "(로그 없음)");
    // A limit of zero lines gives the same placeholder as an empty log, so the result is not empty
    // in either case.
    EXPECT_EQ(featureTaskLogTail("a\nb", 0, 34), "(로그 없음)");
    // A lone carriage return and U+2029 become spaces and do not split the line; the final \r\n
    // adds no empty line.
    EXPECT_EQ(featureTaskLogTail("a\rb\u2029c\r\n", 12, 34), "a b c");
}
