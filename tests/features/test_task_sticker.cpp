// The task-order sticker against the fake messenger: main page, submit, cancel, log page and reset.
#include "task_fixture.h"

#include "features/feature_logout_watch.h"
#include "features/task_rules.h"
#include "net/json_transport.h"

namespace {

// Seven rows are more than the four order lines the page shows, so the tests can tell the rows
// held from the rows displayed.
QList<QJsonObject> seven() {
    QList<QJsonObject> rows;
    for (int i = 1; i <= 7; ++i)
        rows << FakeTask::row(QStringLiteral("t%1").arg(i), "대기", QStringLiteral("지시 %1").arg(i), "dev");
    return rows;
}

} // namespace

// The empty subclass only gives the tests their own group name; set-up and helpers come from
// TaskStickerTest.
class TaskMain : public TaskStickerTest {};

TEST_F(TaskMain, SevenOrdersShowFourLinesAndTheTotal) {
    // The first reply answers the opening, the other three one refresh each. A usable "합계"
    // replaces the row count in the status; the string "x" and 1e300, which fits no integer type,
    // fall back to the 7 rows received.
    open({FakeTask::list(seven()), FakeTask::list(seven(), {{"합계", 12}}),
          FakeTask::list(seven(), {{"합계", "x"}}), FakeTask::list(seven(), {{"합계", 1e300}})});
    // Only four of the seven rows get a line, while the first row is selected from the start.
    EXPECT_EQ(lines().mid(0, 9),
              (QStringList{"작업지시", "스코프: dev", "최근 지시:", "t1 ○대기 지시 1", "t2 ○대기 지시 2",
                           "t3 ○대기 지시 3", "t4 ○대기 지시 4", "선택: t1 ○대기 ▾", "다음 지시: "}));
    EXPECT_EQ(status(), "갱신 완료 · 지시 7건");
    for (const char* expected : {"갱신 완료 · 지시 12건", "갱신 완료 · 지시 7건", "갱신 완료 · 지시 7건"}) {
        ASSERT_TRUE(click("<새로고침>"));
        settle();
        EXPECT_EQ(status(), QString::fromUtf8(expected));
    }
    // Every list request carries the token as one encoded query value.
    const auto gets = sent("/api/tasks");
    // One request comes from opening and three from the clicks. In the token t+k/=1 the plus,
    // slash and equals sign have to be escaped, since a bare "+" in a query is often read as a
    // space.
    ASSERT_EQ(gets.size(), 4);
    for (const auto& r : gets)
        EXPECT_EQ(r.query, "token=t%2Bk%2F%3D1");
}

TEST_F(TaskMain, ScopeLines) {
    // Replies are used up in order: opening, first refresh, the list fetched after the submit,
    // then two more refreshes. Adding a request anywhere in this test shifts all later replies.
    open({FakeTask::list({FakeTask::row("a", "대기", "", "dev")}, {{"전체열람", 1}}),
          FakeTask::list({FakeTask::row("a", "대기", "", "")}),
          FakeTask::list({FakeTask::row("a", "대기", "", "dev")}),
          FakeTask::list({FakeTask::row("a", "대기", "", "ops\nx")}), FakeTask::list({})});
    EXPECT_EQ(lines()[1], "스코프: 전체(관리자)");
    ASSERT_TRUE(click("<새로고침>"));
    settle();
    // The administrator's mark lasts only as long as a reply carries it; the next list has none
    // and no row scope, so the line returns to its starting text.
    EXPECT_EQ(lines()[1], "스코프: 첫 등록 때 확인됩니다") << "no row names a scope";

    // A submit names the scope and the allowed list; the same scope keeps the list, another empties it.
    server.route("vesk", "POST", "/api/task",
                 {FakeTask::ok({{"id", "b"}, {"스코프", "dev"}, {"허용", QJsonArray{"dev", "ops"}}})});
    typeOrder("빌드");
    ASSERT_TRUE(click("<등록>"));
    settle();
    // The submit reply sets scope and allowed list, and the list fetched right after it has a row
    // with the same scope "dev", so the allowed part survives.
    EXPECT_EQ(lines()[1], "스코프: dev (허용: dev, ops)");
    ASSERT_TRUE(click("<새로고침>"));
    settle();
    EXPECT_EQ(lines()[1], "스코프: ops x") << "a change of scope empties the allowed list; one line";
    ASSERT_TRUE(click("<새로고침>"));
    settle();
    // An empty list names no scope and therefore does not overwrite the one known from the reply
    // before.
    EXPECT_EQ(lines()[1], "스코프: ops x") << "no row scope: the fields stay";
    EXPECT_EQ(lines()[3], "(지시 없음)");
    EXPECT_EQ(lines()[4], "선택: (없음) ▾");
}

TEST_F(TaskMain, SelectionFollowsTheIdAndTheTypedOrderStays) {
    const auto a = FakeTask::row("a", "대기"), b = FakeTask::row("b", "진행"), c = FakeTask::row(7, "완료");
    // The replies reorder the rows, then drop the selected one, then fail, then come back empty,
    // so each refresh below meets a different threat to the selection and the typed text.
    open({FakeTask::list({a, b, c}), FakeTask::list({c, a, b}), FakeTask::list({a, b}),
          FakeReply::html(500, "x"), FakeTask::list({})});
    typeOrder("테스트 돌려 😀");
    EXPECT_EQ(lines()[6], "선택: a ○대기 ▾");
    ASSERT_TRUE(click("▾"));
    ASSERT_TRUE(click("▾"));
    EXPECT_EQ(lines()[6], "선택: 7 ✓완료 ▾") << "a number id in decimal";
    ASSERT_TRUE(click("<새로고침>"));
    settle();
    EXPECT_EQ(lines()[6], "선택: 7 ✓완료 ▾") << "the selection follows the id to its new row";
    // The row with id 7 moved from the last place to the first, so the index had to be worked out
    // anew from the id. Keeping the old index 2 would have selected b.
    EXPECT_EQ(note->feature->taskIndex, 0);
    // Three steps over three rows lead back to the starting row.
    ASSERT_TRUE(click("▾"));
    ASSERT_TRUE(click("▾"));
    ASSERT_TRUE(click("▾"));
    EXPECT_EQ(lines()[6], "선택: 7 ✓완료 ▾") << "▾ wraps";
    ASSERT_TRUE(click("<새로고침>"));
    settle();
    // With two rows left the selection line moves up from index 6 to 5.
    EXPECT_EQ(lines()[5], "선택: a ○대기 ▾") << "the order gone: back to the first row";
    ASSERT_TRUE(click("<새로고침>"));
    settle();
    EXPECT_EQ(status(), "연결 실패 — 잠시 후 <새로고침>");
    EXPECT_EQ(lines()[3], "a ○대기 ") << "a failure keeps the rows";
    EXPECT_EQ(orderLine(), "다음 지시: 테스트 돌려 😀");
    // Only the button line's "<새로고침>" reacts, not the one in the status line.
    const auto second = featureTokenRect(note, "<새로고침>", 1);
    // Index 1 asks for the second occurrence, which exists here only because the failure text in
    // the status line names the button.
    ASSERT_TRUE(second);
    EXPECT_FALSE(featureHandleClick(note, second->center()));
    ASSERT_TRUE(click("<새로고침>"));
    settle();
    EXPECT_EQ(lines()[3], "(지시 없음)");
    // With no rows the selector has nothing to step to, so it only writes a hint into the status
    // line.
    ASSERT_TRUE(click("▾"));
    EXPECT_EQ(status(), "지시가 없습니다 — <새로고침>");
    EXPECT_EQ(orderLine(), "다음 지시: 테스트 돌려 😀");
}

TEST_F(TaskMain, OrderTextFromTheServiceIsNoButtonAndNoLine) {
    // The order text holds a line break and two button names. The break becomes a space; otherwise
    // one order would take two lines and push every anchor below it down.
    open({FakeTask::list({FakeTask::row("x1", "대기", "<등록>\n<지시 취소>"), FakeTask::row("x2", "대기")})});
    EXPECT_EQ(lines()[3], "x1 ○대기 <등록> <지시 취소>");
    // Title, scope, heading, two orders, selection, input, two button lines and the status make
    // ten.
    EXPECT_EQ(lines().size(), 10);
    // The first "<지시 취소>" that reacts is the button's, below the order lines.
    const auto button = featureTokenRect(note, "<지시 취소>");
    // The lookup must return the button and not the same words in the order text. Its position is
    // compared with the selector, which sits below the order rows.
    ASSERT_TRUE(button);
    EXPECT_GT(button->top(), featureTokenRect(note, "▾")->top());
}

TEST_F(TaskMain, DamagedAnchorTouchesOnlyTheStatus) {
    open({FakeTask::list({FakeTask::row("a", "대기")})});
    QStringList damaged = lines();
    // With one row, index 4 is the selection line. Changing its label removes an anchor the page
    // needs in order to find its sections.
    damaged[4] = "고름: a ▾";
    note->setApplicationText(damaged.join('\n'));
    ASSERT_TRUE(click("<새로고침>"));
    settle();
    QStringList expected = damaged;
    // The list reply arrives normally but is not drawn: the user's edited lines stay exactly as
    // they are and only the last line changes.
    expected.last() = "양식 손상 — 스티커를 새로 여세요";
    EXPECT_EQ(lines(), expected);
}

TEST_F(TaskMain, CallLayerOutcomesOnTheList) {
    // A challenge header can send a 401 through the network layer's own authentication handling,
    // so this case checks that it ends like the plain 401.
    FakeReply www = FakeReply::json(401, QByteArray(R"({"err":"auth"})"));
    www.headers << qMakePair(QByteArray("WWW-Authenticate"), QByteArray("Bearer realm=\"vesk\""));
    struct Case {
        const char* name;
        FakeReply reply;
        const char* status;
        bool tokenKept;
    } cases[] = {
        {"401 without a challenge", FakeReply::json(401, QByteArray("")),
         "벡 세션 만료 — 다시 로그인하면 지갑·채팅이 복구됩니다", false},
        {"401 with WWW-Authenticate", www, "벡 세션 만료 — 다시 로그인하면 지갑·채팅이 복구됩니다", false},
        {"403 with a notice", FakeReply::json(403, QByteArray(R"({"안내":"다른 사람의 작업"})")),
         "다른 사람의 작업", true},
        {"429", FakeReply::html(429, "slow"), "연결 실패 — 잠시 후 <새로고침>", true},
        {"503 with scope", FakeReply::json(503, QByteArray(R"({"error":"scope"})")),
         "스코프 범위 밖 지시입니다 — 이 계정은 작업지시 범위가 없습니다 — 관리자에게 범위 등록을 요청하세요",
         true},
        {"200 ok false", FakeReply::json(200, QByteArray(R"({"ok":false})")), "응답을 해석하지 못했습니다",
         true},
        {"200 not JSON", FakeReply::html(200, "<html>"), "응답을 해석하지 못했습니다", true},
        {"201", FakeReply::html(201, "<p>made\nit</p>"), "오류: <p>made it</p>", true},
        {"200 unknown code", FakeReply::json(200, QByteArray(R"({"오류":"boom"})")), "오류: boom", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The 401 cases remove the token from the shared session, so it is set again for each
        // case; without it the next case would have no token to ask with.
        LumoraSession::shared().token = QStringLiteral("tok");
        open({c.reply});
        EXPECT_EQ(status(), QString::fromUtf8(c.status));
        EXPECT_EQ(LumoraSession::shared().token.has_value(), c.tokenKept);
        // The recorded class follows status and error code alone, not the status text. A 200 with
        // "ok":false has no code and is recorded as 성공 although the page says the reply could not
        // be interpreted.
        EXPECT_EQ(note->feature->taskLastClass,
                  featureTaskClassify(c.reply.status, taskErrCode(jsonObjectBody(c.reply.body))));
    }
}

TEST_F(TaskMain, ExpiredTokenIsNotUsedAgainButANewOneIs) {
    open({FakeReply::json(401, QByteArray("")), FakeTask::list({})});
    EXPECT_EQ(note->feature->taskLastClass, "만료");
    LumoraSession::shared().token = QStringLiteral("t+k/=1"); // the same token comes back from somewhere
    // The 만료 class is tied to the token that earned it. Finding the same value in the session
    // again does not make it usable.
    EXPECT_FALSE(taskToken(note));
    ASSERT_TRUE(click("<새로고침>"));
    EXPECT_EQ(status(), "로그인 필요 — <로그인>");
    // The refused token stops the click before any request, so the count stays at the one sent on
    // opening.
    EXPECT_EQ(sent("/api/tasks").size(), 1);
    const int shown = app.loginShown;
    ASSERT_TRUE(click("<로그인>"));
    EXPECT_EQ(app.loginShown, shown + 1);
    // A different value is accepted at once, before any request has succeeded with it and while
    // the recorded class is still the old one.
    LumoraSession::shared().token = QStringLiteral("new");
    EXPECT_EQ(taskToken(note), QString("new"));
    ASSERT_TRUE(click("<새로고침>"));
    settle();
    EXPECT_EQ(status(), "갱신 완료 · 지시 0건");
}

TEST_F(TaskMain, BadBaseFailsInTheSameTurn) {
    // The waiting row and the typed text let cancel and submit pass their own checks, so all three
    // clicks get as far as the broken address.
    open({FakeTask::list({FakeTask::row("a", "대기")})});
    typeOrder("x");
    // A space in the host makes the URL invalid, so the call fails without reaching the network.
    // The result arrives inside the click, which is why nothing here waits.
    featureServices().vesk = {QStringLiteral("http://exa mple")};
    for (const char* token : {"<새로고침>", "<등록>", "<지시 취소>"}) {
        SCOPED_TRACE(token);
        ASSERT_TRUE(click(QString::fromUtf8(token)));
        EXPECT_FALSE(note->feature->busy) << "busy comes off before the click returns";
        EXPECT_EQ(status(), "오류: 응답 없음");
        // No reply arrived, so the class from the successful opening stays and the token is not
        // affected.
        EXPECT_EQ(note->feature->taskLastClass, "성공") << "no class recorded";
    }
    EXPECT_EQ(orderLine(), "다음 지시: x");
}

class TaskSubmit : public TaskStickerTest {};

TEST_F(TaskSubmit, LengthLimitInScalars) {
    // The second list answers the fetch that follows an accepted submit. The blanks around the id
    // in the submit reply are trimmed before it appears in the status.
    open({FakeTask::list({}), FakeTask::list({FakeTask::row("n1", "대기")})});
    server.route("vesk", "POST", "/api/task", {FakeTask::ok({{"id", " n1 "}})});
    typeOrder("  " + QString("😀").repeated(1201));
    ASSERT_TRUE(click("<등록>"));
    EXPECT_EQ(status(), "지시는 1200자까지입니다");
    EXPECT_TRUE(sent("/api/task").isEmpty());

    // The whole line is replaced, because typeOrder adds to what is already there and the 1201
    // characters would remain.
    ASSERT_TRUE(featureSetLine(note, "다음 지시:", "다음 지시:   " + QString("😀").repeated(1200) + " \t"));
    ASSERT_TRUE(click("<등록>"));
    EXPECT_EQ(status(), "등록 중…");
    settle();
    const auto posts = sent("/api/task");
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(posts[0].header("Content-Type"), "application/json");
    // The order goes out trimmed, and the body holds only the token and the text.
    EXPECT_EQ(posts[0].jsonBody(), (QJsonObject{{"token", "t+k/=1"}, {"지시", QString("😀").repeated(1200)}}));
    EXPECT_EQ(status(), "지시 등록 ✓ id=n1");
    EXPECT_EQ(orderLine(), "다음 지시: ");
    EXPECT_EQ(lines()[3], "n1 ○대기 ");
}

TEST_F(TaskSubmit, BlanksOnlyIsEmpty) {
    open({FakeTask::list({})});
    typeOrder(" \t ");
    // The check runs on the trimmed text before any request, so the answer is in the status line
    // without waiting.
    ASSERT_TRUE(click("<등록>"));
    EXPECT_EQ(status(), "다음 지시를 입력하세요");
    EXPECT_TRUE(sent("/api/task").isEmpty());
}

// The input line is emptied only after a confirmed success, which needs "ok" to be the JSON value
// true. In the other outcomes the order stays, so the user can send it again without retyping. A
// refusal may still update the scope line if it names a scope.
TEST_F(TaskSubmit, OutcomesAndTexts) {
    struct Case {
        const char* name;
        FakeReply reply;
        const char* status;
        const char* scopeLine;
        bool lineEmptied;
    } cases[] = {
        {"ok without id", FakeTask::ok(), "지시 등록 ✓ id=", "스코프: 첫 등록 때 확인됩니다", true},
        {"ok true as 1 is no success", FakeReply::json(200, QByteArray(R"({"ok":1,"id":"z"})")),
         "등록 응답을 해석하지 못했습니다", "스코프: 첫 등록 때 확인됩니다", false},
        {"not JSON", FakeReply::html(200, "done"), "등록 응답을 해석하지 못했습니다",
         "스코프: 첫 등록 때 확인됩니다", false},
        {"empty", FakeReply::json(400, QByteArray(R"({"err":"empty"})")), "다음 지시를 입력하세요",
         "스코프: 첫 등록 때 확인됩니다", false},
        {"scope with allowed",
         FakeReply::json(403, QByteArray(R"({"err":"scope","스코프":"dev","허용":["dev"]})")),
         "스코프 범위 밖 지시입니다 — 허용: dev", "스코프: dev (허용: dev)", false},
        {"scope_none",
         FakeReply::json(200, QByteArray(R"({"err":"scope_none","안내":"관리자에게 문의하세요"})")),
         "관리자에게 문의하세요", "스코프: 없음 — 관리자에게 범위 등록 요청", false},
        {"500", FakeReply::html(500, "<h1>x</h1>"), "연결 실패 — 잠시 후 <새로고침>",
         "스코프: 첫 등록 때 확인됩니다", false},
        {"lost connection", FakeReply::closeConnection(), "연결 실패 — 잠시 후 <새로고침>",
         "스코프: 첫 등록 때 확인됩니다", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.route("vesk", "POST", "/api/task", {c.reply});
        // Each case opens the sticker again, so a scope learned in one case does not show in the
        // next: after the dev case the 500 case starts from the first text.
        open({FakeTask::list({})});
        typeOrder("배포");
        ASSERT_TRUE(click("<등록>"));
        settle();
        EXPECT_EQ(status(), QString::fromUtf8(c.status));
        EXPECT_EQ(lines()[1], QString::fromUtf8(c.scopeLine));
        EXPECT_EQ(orderLine(), c.lineEmptied ? QString("다음 지시: ") : QString("다음 지시: 배포"));
    }
}

TEST_F(TaskSubmit, AnOrderTypedDuringTheSubmitStaysOnItsLine) {
    open({FakeTask::list({}), FakeTask::list({FakeTask::row("n1", "대기", "첫째")})});
    // The delay keeps the submit under way long enough to click again and go on typing.
    server.route("vesk", "POST", "/api/task", {FakeTask::ok({{"id", "n1"}}).delayed(400)});
    typeOrder("첫째");
    ASSERT_TRUE(click("<등록>"));
    ASSERT_TRUE(note->feature->busy);
    EXPECT_FALSE(click("<등록>")) << "a second submit cannot start";
    typeOrder(" 그리고 둘째");
    settle();
    EXPECT_EQ(sent("/api/task").size(), 1);
    EXPECT_EQ(status(), "지시 등록 ✓ id=n1");
    // The line no longer equals what was sent, so it is not emptied. It is kept whole, with the
    // submitted part still in front, and not cut down to the new words.
    EXPECT_EQ(orderLine(), "다음 지시: 첫째 그리고 둘째");
}

TEST_F(TaskSubmit, CancelOnlyWhatWaits) {
    // The id is a number in the list but goes back as the text "12345678". Its eight digits are
    // shortened only for display; the request needs the full id.
    open({FakeTask::list({FakeTask::row(12345678, "대기"), FakeTask::row("p", "진행")}),
          FakeTask::list({FakeTask::row(12345678, "취소"), FakeTask::row("p", "진행")})});
    server.route("vesk", "POST", "/api/cancel", {FakeTask::ok()});
    // One step selects the row in progress, where cancel is refused on the page itself and nothing
    // is sent. The second step wraps around to the waiting row.
    ASSERT_TRUE(click("▾"));
    ASSERT_TRUE(click("<지시 취소>"));
    EXPECT_EQ(status(), "대기 상태만 취소할 수 있습니다");
    EXPECT_TRUE(sent("/api/cancel").isEmpty());
    ASSERT_TRUE(click("▾"));
    ASSERT_TRUE(click("<지시 취소>"));
    EXPECT_EQ(status(), "취소 중…");
    settle();
    const auto posts = sent("/api/cancel");
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(posts[0].jsonBody(), (QJsonObject{{"token", "t+k/=1"}, {"id", "12345678"}}))
        << "the id as text";
    // The state shown is 취소 and not 대기, because the status is written from the list fetched after
    // the cancel.
    EXPECT_EQ(status(), "지시 취소 ✓ 123…678 ⊘취소");
    EXPECT_EQ(lines()[3], "123…678 ⊘취소 ");
}

// With no row selected both buttons stop at a hint, each with its own wording; the log button does
// not leave the main page.
TEST_F(TaskSubmit, CancelWithoutSelection) {
    open({FakeTask::list({})});
    ASSERT_TRUE(click("<지시 취소>"));
    EXPECT_EQ(status(), "취소할 지시를 먼저 선택하세요");
    ASSERT_TRUE(click("<로그 보기>"));
    EXPECT_EQ(status(), "로그를 볼 지시를 먼저 선택하세요");
    EXPECT_TRUE(sent("/api/cancel").isEmpty());
}

class TaskLogPage : public TaskStickerTest {};

TEST_F(TaskLogPage, ShowsTheOrderAndTheLastLines) {
    QStringList twenty;
    for (int i = 1; i <= 20; ++i)
        twenty << QStringLiteral("단계 %1").arg(i);
    open({FakeTask::list({FakeTask::row("a+b&c", "진행", "s")})});
    // One reply for each of three visits. The second is broken JSON, with bare quotes around hi
    // and real line breaks inside a string, so it has to go through the lenient reader.
    server.route(
        "vesk", "GET", "/api/tasklog",
        {FakeTask::log("[루모라 스코프 제한: dev]\n지킬 것\n\n  빌드하고 <등록>\r\n다음", twenty.join("\n")),
         FakeReply::html(200, R"({"지시":"say "hi"","로그":"줄 \"1\")"
                              "\n\n"
                              R"(줄 2"})"),
         FakeReply::json(200, QByteArray(R"({"지시":"x","로그":""})"))});
    typeOrder("남길 지시");
    ASSERT_TRUE(click("<로그 보기>"));
    // The heading comes from the selected row and is there before the reply.
    EXPECT_EQ(lines()[0], "작업 로그 · a+b&c ▶진행");
    // The log request sets no busy mark, so the test waits for the status text to change.
    ASSERT_TRUE(QTest::qWaitFor([this] { return status().startsWith("로그 "); }, 5000));
    // Heading, order, twelve log lines, the back button and the status make sixteen.
    EXPECT_EQ(lines().size(), 16);
    // The two guard lines and the blank line are gone; the first line with content is shown
    // trimmed.
    EXPECT_EQ(lines()[1], "지시 · 빌드하고 <등록>");
    EXPECT_EQ(lines().mid(2, 12), twenty.mid(8));
    EXPECT_EQ(lines()[14], "<뒤로>");
    EXPECT_EQ(status(), "로그 12줄 · 방금 갱신");
    const auto gets = sent("/api/tasklog");
    ASSERT_EQ(gets.size(), 1);
    // An unescaped "&" in the id would end the value early and start a new parameter.
    EXPECT_EQ(gets[0].query, "token=t%2Bk%2F%3D1&id=a%2Bb%26c");

    // Only "<뒤로>" reacts: the order's own "<등록>" is text.
    EXPECT_FALSE(featureTokenRect(note, "<등록>"));
    // Forty pixels above the button lies log text, and a click there has to go unhandled.
    EXPECT_FALSE(featureHandleClick(note, featureTokenRect(note, "<뒤로>")->center() - QPointF(0, 40)));
    ASSERT_TRUE(click("<뒤로>"));
    // Returning to the main page asks for the list again, so the test waits before it reads the
    // lines.
    settle();
    EXPECT_EQ(orderLine(), "다음 지시: 남길 지시") << "the typed order comes back with the main page";

    ASSERT_TRUE(click("<로그 보기>"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return status().startsWith("로그 "); }, 5000));
    EXPECT_EQ(lines()[1], "지시 · say \"hi\"");
    EXPECT_EQ(lines().mid(2, 2), (QStringList{"줄 \"1\"", "줄 2"}));
    // The blank line between the two log lines is not counted, and the ending tells the user that
    // the reply had to be repaired.
    EXPECT_EQ(status(), "로그 2줄 · 서버 응답 보정 표시");
    ASSERT_TRUE(click("<뒤로>"));
    settle();
    ASSERT_TRUE(click("<로그 보기>"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return status().startsWith("로그 "); }, 5000));
    EXPECT_EQ(lines().mid(1, 2), (QStringList{"지시 · x", "(로그 없음)"}));
    // The placeholder for an empty log counts as one line.
    EXPECT_EQ(status(), "로그 1줄 · 방금 갱신");

    // A failure points at nothing the page lacks: it has no "<새로고침>".
    server.route("vesk", "GET", "/api/tasklog", {FakeReply::html(500, "<h1>x</h1>")});
    ASSERT_TRUE(click("<뒤로>"));
    settle();
    ASSERT_TRUE(click("<로그 보기>"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return status().startsWith("연결 실패"); }, 5000));
    EXPECT_EQ(status(), "연결 실패 — 잠시 후 다시 열어 보세요");
}

TEST_F(TaskLogPage, AReplyLandsOnlyOnTheVisitThatAskedForIt) {
    open({FakeTask::list({FakeTask::row("first", "대기"), FakeTask::row("second", "대기")})});
    // The first visit's reply is held for 1.2 seconds while the second visit's comes at once, so
    // they arrive in reverse order.
    server.route(
        "vesk", "GET", "/api/tasklog",
        {FakeTask::log("첫 지시", "첫 로그").delayed(1200), FakeTask::log("둘째 지시", "둘째 로그")});
    ASSERT_TRUE(click("<로그 보기>"));
    ASSERT_TRUE(click("<뒤로>")) << "the log request sets no busy mark";
    settle();
    ASSERT_TRUE(click("▾"));
    ASSERT_TRUE(click("<로그 보기>"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return status().startsWith("로그 "); }, 5000));
    EXPECT_EQ(lines()[0], "작업 로그 · second ○대기");
    EXPECT_EQ(lines()[1], "지시 · 둘째 지시");
    // The wait is longer than the 1.2 second delay, so the first reply has had time to arrive and
    // would show if it were applied.
    QTest::qWait(1500);
    EXPECT_EQ(lines()[1], "지시 · 둘째 지시") << "the first visit's late reply changes nothing";
    EXPECT_EQ(lines()[2], "둘째 로그");

    // A reply after leaving the page changes nothing either.
    server.route("vesk", "GET", "/api/tasklog", {FakeTask::log("late", "late").delayed(600)});
    ASSERT_TRUE(click("<뒤로>"));
    settle();
    ASSERT_TRUE(click("<로그 보기>"));
    ASSERT_TRUE(click("<뒤로>"));
    settle();
    // The page is copied only after its own list has settled, so any later difference would have
    // to come from the log reply.
    const QString mainPage = note->textView->text();
    QTest::qWait(900);
    EXPECT_EQ(note->textView->text(), mainPage);
}

class TaskReset : public TaskStickerTest {};

TEST_F(TaskReset, FromTheLogPageAndALateListReply) {
    // The second list belongs to the return from the log page. Its delay keeps it under way while
    // the logout happens.
    open({FakeTask::list({FakeTask::row("a", "대기", "비밀 작업", "dev")}),
          FakeTask::list({FakeTask::row("a", "대기", "비밀 작업", "dev")}).delayed(600)});
    server.route("vesk", "GET", "/api/tasklog", {FakeTask::log("o", "l")});
    ASSERT_TRUE(click("<로그 보기>"));
    ASSERT_TRUE(click("<뒤로>"));
    ASSERT_TRUE(note->feature->busy) << "the list is asked for again";
    // Id and token are cleared before the reset, so the reset finds a session that is already
    // logged out.
    LumoraSession::shared().lumoraId = LumoraSession::shared().token = std::nullopt;
    featureResetOnLogout(note);
    const QString loggedOut =
        "작업지시\n스코프: 첫 등록 때 확인됩니다\n최근 지시:\n(로그인하면 보입니다)\n선택: (없음) ▾\n다음 "
        "지시: \n"
        "<등록>  <새로고침>  <로그 보기>\n<지시 취소>  <벡에서 열기>\n로그아웃됨 — <로그인>";
    EXPECT_EQ(note->textView->text(), loggedOut);
    // The busy mark has to come off here, although the list request has not been answered; the
    // buttons would otherwise stay blocked for the next user.
    EXPECT_FALSE(note->feature->busy);
    // This outlasts the 600 ms delay, so the old account's list has had time to come in.
    QTest::qWait(900);
    EXPECT_EQ(note->textView->text(), loggedOut) << "the old account's list shows nowhere";
    // The stored rows are checked as well as the text, since rows left behind could appear the
    // next time the page is drawn.
    EXPECT_TRUE(note->feature->taskRows.isEmpty());
}
