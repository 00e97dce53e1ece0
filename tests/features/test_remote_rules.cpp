// The remote sticker's reading rules: keys, request texts, status, log and order replies.
#include "features/remote_rules.h"

#include <QJsonDocument>
#include <QUrlQuery>
#include <gtest/gtest.h>

namespace {

// JSON that does not parse, or is no object, comes back as an empty object, so a slip in a literal
// shows up as absent keys.
QJsonObject obj(const char* json) {
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

} // namespace

// Blank means nothing but whitespace: the space-and-tab third value spoils the set, while " a "
// counts because it holds a real character.
TEST(RemoteRules, KeysNeedThreeNonBlankValues) {
    struct Case {
        const char* name;
        RemoteKeys keys;
        bool valid;
    } cases[] = {
        {"all three", {"a", "b", "c"}, true},
        {"blank third", {"a", "b", " \t"}, false},
        {"empty first", {"", "b", "c"}, false},
        {"padded values count", {" a ", "b", "c"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.keys.valid(), c.valid);
    }
}

// The first key and the session id carry their own "&k2=" and "&k1=". Unescaped, they would split
// into further pairs, and the query would have more than four items.
TEST(RemoteRules, KeysAndSessionIdStayInsideTheirParameters) {
    const RemoteKeys keys{"a&k2=evil", "b+c d", "한=글"};
    const QString url = remoteLogUrl("http://h", keys, "s1&k1=x");
    // The query is taken encoded so that QUrlQuery splits it while "%26" is still escaped; decoded
    // first, the ampersand inside k1 would act as a separator.
    const QUrlQuery q(QUrl(url).query(QUrl::FullyEncoded));
    EXPECT_EQ(q.queryItemValue("k1", QUrl::FullyDecoded), "a&k2=evil");
    EXPECT_EQ(q.queryItemValue("k2", QUrl::FullyDecoded), "b+c d");
    EXPECT_EQ(q.queryItemValue("k3", QUrl::FullyDecoded), "한=글");
    EXPECT_EQ(q.queryItemValue("작업id", QUrl::FullyDecoded), "s1&k1=x");
    EXPECT_EQ(q.queryItems().size(), 4);
    EXPECT_TRUE(remoteStatusUrl("http://h", keys).startsWith("http://h/api/status?k1=a%26k2%3Devil&k2="));
}

// The status code is judged before the body: a 401 or 500 yields no sessions even when its body is
// a good list. In a 200 body a key whose value is no list is passed over, so "rows":"x" gives way
// to "list"; one non-object element rejects the whole array; an empty list is an answer with its
// own text, not a failure.
TEST(RemoteRules, StatusRepliesGiveSessionsAndStatusLines) {
    struct Case {
        const char* name;
        bool transportFailed;
        int status;
        QByteArray body;
        int sessions;
        QString line;
    } cases[] = {
        {"bare array", false, 200, R"([{"id":"a"},{"id":"b"}])", 2, "세션 2건 갱신"},
        {"items", false, 200, R"({"items":[{"id":7,"state":"x"}]})", 1, "세션 1건 갱신"},
        {"rows not a list, list taken", false, 200, R"({"rows":"x","list":[{"id":1}]})", 1, "세션 1건 갱신"},
        {"목록 before items", false, 200, R"({"items":[{"id":1},{"id":2}],"목록":[{"id":3}]})", 1,
         "세션 1건 갱신"},
        {"empty list", false, 200, R"({"목록":[]})", 0, "세션 0건 (HTTP 200)"},
        {"array with a non-object", false, 200, R"([{"id":1},2])", 0, "상태 조회 실패 (응답을 읽을 수 없음)"},
        {"401", false, 401, R"([{"id":1}])", 0, "키 불일치(401)"},
        {"403 any body", false, 403, "<html>", 0, "키 불일치(403)"},
        {"500 html", false, 500, "<html>oops</html>", 0, "상태 조회 실패 (HTTP 500)"},
        {"500 with a list", false, 500, R"([{"id":1}])", 0, "상태 조회 실패 (HTTP 500)"},
        {"closed connection", true, 0, "", 0, "연결 실패"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RemoteStatusOutcome out = remoteStatusOutcome(c.transportFailed, c.status, c.body);
        EXPECT_EQ(out.sessions.size(), c.sessions);
        EXPECT_EQ(out.statusText(), c.line);
    }
}

TEST(RemoteRules, SessionRecordShowsAsOneLine) {
    struct Case {
        const char* name;
        const char* record;
        QString line, summary;
    } cases[] = {
        {"number id, no state", R"({"id":7,"state":"x"})", "세션: 7 [] ▾", "(조회 중…)"},
        {"Korean keys first", R"({"id":"s","상태":"run","status":"x","요약":"짧음","summary":"y"})",
         "세션: s [run] ▾", "짧음"},
        {"line breaks in server text", R"({"id":"a\nb","status":"r\u2028un","summary":"x\ny"})",
         "세션: a b [r un] ▾", "x y"},
        {"absent id", R"({"status":"idle"})", "세션:  [idle] ▾", "(조회 중…)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RemoteSessionView v = remoteSessionView(obj(c.record));
        EXPECT_EQ(remoteSessionLine(v), c.line);
        EXPECT_EQ(v.summary, c.summary);
    }
    // 120 characters, never half of one: a flag made of two code points stays whole.
    const QString flag = QString::fromUtf8("🇰🇷");
    // The flag takes four UTF-16 units, so the kept text is 119 + 4 = 123 units long though it
    // counts as 120 characters. A cut at 120 units would split a surrogate pair.
    QJsonObject longOne{{"summary", QString(119, 'x') + flag + "tail"}};
    EXPECT_EQ(remoteSessionView(longOne).summary, QString(119, 'x') + flag);
    EXPECT_EQ(remoteSessionId(obj(R"({"id":7})")), "7");
    EXPECT_EQ(remoteSessionId(obj(R"({"x":7})")), std::nullopt);
}

TEST(RemoteRules, LogTailKeepsTheLastNonBlankLinesCut) {
    QStringList ten;
    for (int i = 1; i <= 10; ++i)
        ten << QString::number(i) + QString(70, 'a');
    // Whitespace decides whether a piece is dropped but is not trimmed from those kept, hence " a
    // ". A carriage return or U+2029 does not split the log; it becomes a space inside its line.
    struct Case {
        const char* name;
        QJsonObject reply;
        int count, width;
        QStringList tail;
    } cases[] = {
        {"last four of ten, 40 wide",
         {{"log", ten.join('\n')}},
         4,
         40,
         {("7" + QString(39, 'a')), ("8" + QString(39, 'a')), ("9" + QString(39, 'a')),
          ("10" + QString(38, 'a'))}},
        {"blank pieces dropped, kept untrimmed",
         {{"로그", "  \n a \n\t\n\nb"}, {"log", "no"}},
         4,
         40,
         {" a ", "b"}},
        {"blank only", {{"log", " \n\t\n"}}, 12, 60, {}},
        {"no log key", {{"x", "y"}}, 12, 60, {}},
        {"carriage return and separators", {{"log", "a\rb\u2029c"}}, 4, 40, {"a b c"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(remoteLogTail(c.reply, c.count, c.width), c.tail);
    }
    // The expected text is 41 UTF-16 units but 40 visible characters. Counting units would strip
    // the accent from the last "e".
    const QString combining = QString(39, 'e') + QString::fromUtf8("e\u0301") + "z";
    EXPECT_EQ(remoteLogTail({{"log", combining}}, 4, 40),
              QStringList{QString(39, 'e') + QString::fromUtf8("e\u0301")});
}

TEST(RemoteRules, OrderBodyAndReplies) {
    const RemoteKeys keys{"1", "2", "3"};
    // Without a session the key is left out of the body, not sent empty.
    EXPECT_FALSE(remoteOrderBody(keys, "go", std::nullopt).contains("세션"));
    EXPECT_EQ(remoteOrderBody(keys, "go", QString("7")).value("세션"), "7");
    EXPECT_EQ(remoteOrderBody(keys, "go", QString("7")).value("지시"), "go");

    // "ok" may be true or 1; a reply without it is a refusal. The reason is taken from a string
    // value: the number under "err" is skipped in favour of "사유", and "안내" goes before "error".
    struct Case {
        const char* name;
        std::optional<QJsonObject> reply;
        bool accepted;
        QString line;
    } cases[] = {
        {"transport", std::nullopt, false, "전송 실패"},
        {"ok 1", obj(R"({"ok":1,"id":"a1"})"), true, "지시 등록 ✓ id=a1"},
        {"ok true without id", obj(R"({"ok":true})"), true, "지시 등록 ✓ id="},
        {"err", obj(R"({"ok":false,"err":"busy"})"), false, "거부: busy"},
        {"안내 first", obj(R"({"ok":0,"error":"e","안내":"먼저"})"), false, "거부: 먼저"},
        {"non-string reason skipped", obj(R"({"err":5,"사유":"why"})"), false, "거부: why"},
        {"none", obj(R"({"ok":false})"), false, "거부: unknown"},
        {"reason with line break", obj(R"({"err":"a\nb"})"), false, "거부: a b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RemoteOrderOutcome out = remoteOrderOutcome(c.reply);
        EXPECT_EQ(out.accepted, c.accepted);
        EXPECT_EQ(out.statusText, c.line);
    }
}
