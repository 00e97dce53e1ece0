// The chat sticker's pure rules: picks, client ids, message lines, intervals and list replies.
#include "features/messenger_chat_rules.h"

#include <QJsonDocument>
#include <QUrlQuery>
#include <gtest/gtest.h>
#include <limits>

namespace {

// A text that fails to parse gives an empty object here without any error, so a typo in a row
// below would behave like the "missing everything" case and not stop the test.
QJsonObject obj(const char* json) {
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

} // namespace

// These rules answer 1 for yes and -1 for no, so a plain truth test would take both as yes.
// featureAckTarget differs: it returns the number to acknowledge, or -1 when there is none.
TEST(MessengerChatRules, SmallYesNoRules) {
    // Two empty keys are equal, yet that is no reuse: an empty key matches nothing.
    EXPECT_EQ(featureCidReuse("", ""), -1);
    EXPECT_EQ(featureCidReuse("r|a", "r|a"), 1);
    EXPECT_EQ(featureCidReuse("r|a", "r|b"), -1);
    // Blanks are trimmed before the comparison, so " kim\t" counts as the same id as "kim", and a
    // text of blanks alone counts as empty.
    EXPECT_EQ(featurePeerValid(" kim\t", "kim"), -1);
    EXPECT_EQ(featurePeerValid(" \t", "me"), -1);
    EXPECT_EQ(featurePeerValid("lee", "kim"), 1);
    EXPECT_EQ(featureAckable(1, 1), 1);
    EXPECT_EQ(featureAckable(1, 0), -1);
    // 7 is past 5 and comes back as the target; once both are 7 there is nothing new to
    // acknowledge.
    EXPECT_EQ(featureAckTarget(7, 5), 7);
    EXPECT_EQ(featureAckTarget(7, 7), -1);
    // The first argument is the shape of the reply. An array wins outright, an object is "auth"
    // only for that exact error text, and the rest fall to the general error, even "auth" when
    // there was no reply.
    EXPECT_EQ(featureChatClassify("배열", ""), "목록");
    EXPECT_EQ(featureChatClassify("객체", "auth"), "auth");
    EXPECT_EQ(featureChatClassify("객체", "x"), "오류");
    EXPECT_EQ(featureChatClassify("없음", "auth"), "오류");
}

// The text is the time of day after the offset is added, modulo 86400. For example 1700000000
// leaves 80000 s (22:13), and 32400 more wraps to 26000 s, which is 07:13. A zero time stays
// "--:--" whatever the offset.
TEST(MessengerChatRules, TimeTextAndModulus) {
    struct Case {
        const char* name;
        qint64 ts, offset;
        QString text;
    } cases[] = {
        {"59 s", 59, 0, "00:00"},
        {"3661 s", 3661, 0, "01:01"},
        {"negative offset wraps to the previous day", 60, -3600, "23:01"},
        {"zero", 0, 32400, "--:--"},
        {"near the integer limit", std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::max(),
         "07:00"},
        {"seoul", 1700000000, 32400, "07:13"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // In the integer limit case the plain sum of time and offset would overflow. Reducing each
        // part first gives 55807 + 55807 = 111614, then 25214 s, which is 07:00.
        EXPECT_EQ(featureTimeText(c.ts, c.offset), c.text);
    }
    // The % operator of C++ gives -1 here; the rule lifts it into 0 to 59, which is what makes
    // times before midnight come out right.
    EXPECT_EQ(featurePosMod(-1, 60), 59);
    EXPECT_EQ(featurePosMod(5, 0), 0); // no division by zero
    EXPECT_EQ(featurePosMod(5, -3), 0);
    EXPECT_EQ(featureTwoDigits(7), "07");
    EXPECT_EQ(featureTwoDigits(10), "10");
}

TEST(MessengerChatRules, MessageLines) {
    // The author is matched against these ids: "me" shows as 나, "kim" by the display name, and
    // others by their own id. The receipt appears on my lines only.
    const ChatParty party{"me", QString("kim"), "김철수"};
    struct Case {
        const char* name;
        const char* row;
        QString line;
    } cases[] = {
        {"mine: seq text, ms time, two lines, receipt",
         R"({"seq":"12","ts":1700000000123,"author":"me","body":"a\nb","receipt":"✓"})", "22:13 나: a b ✓"},
        {"peer's name", R"({"seq":1,"ts":1700000000,"author":"kim","body":"hi","receipt":"✓"})",
         "22:13 김철수: hi"},
        {"stranger by id", R"({"seq":1,"ts":1700000000,"author":"lee","body":"yo"})", "22:13 lee: yo"},
        {"image label", R"({"seq":1,"ts":0,"author":"kim","kind":"image","body":"x.png"})",
         "--:-- 김철수: [이미지] 벡에서 보기"},
        {"unknown kind", R"({"seq":1,"author":"kim","kind":"poll","body":"q"})",
         "--:-- 김철수: [poll] 벡에서 보기"},
        {"reply kind shows body", R"({"seq":1,"author":"kim","kind":"reply","body":"r"})", "--:-- 김철수: r"},
        {"token and other breaks stay on the line", R"({"author":"kim","body":"<보내기>\u2028입력: x\r"})",
         "--:-- 김철수: <보내기> 입력: x "},
        {"direction marks stay as sent", R"({"author":"kim","body":"\u05E9\u05DC\u200F 1\u200E a\u061C"})",
         "--:-- 김철수: \u05E9\u05DC\u200F 1\u200E a\u061C"},
        {"an override is shown inert", R"({"author":"kim","body":"a\u202Eb"})", "--:-- 김철수: a\uFFFDb"},
        {"missing everything", R"({})", "--:-- : "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // With offset 0 the times are UTC. The first row carries milliseconds, which must be
        // scaled down to seconds to reach the same 22:13 as the others.
        EXPECT_EQ(chatMessageLine(ChatMessage::from(obj(c.row)), party, 0), c.line);
    }
    QJsonObject hundred{{"author", "kim"}, {"body", QString(100, 'x')}};
    // The body is cut at sixty with no ellipsis, and the time and name before it do not count
    // towards the limit.
    EXPECT_EQ(chatMessageLine(ChatMessage::from(hundred), party, 0), "--:-- 김철수: " + QString(60, 'x'));
    // Sixty characters, a combining accent counted with its letter.
    QJsonObject accents{{"author", "kim"}, {"body", QString::fromUtf8("e\u0301").repeated(61)}};
    // Each accented letter is two QChars, so the 61 letters are 122 units and 120 remain. Cutting
    // at 60 units would leave only 30 letters.
    EXPECT_EQ(chatMessageLine(ChatMessage::from(accents), party, 0),
              "--:-- 김철수: " + QString::fromUtf8("e\u0301").repeated(60));
}

// A value that cannot be read exactly as a seq becomes 0. The two fields differ: seq accepts
// digits as text but no fraction, while ts drops a fraction and ignores text.
TEST(MessengerChatRules, SeqAndTimeAreRangeChecked) {
    struct Case {
        const char* name;
        const char* row;
        qint64 seq, ts;
    } cases[] = {
        {"integers", R"({"seq":5,"ts":1700000000})", 5, 1700000000},
        {"signed text", R"({"seq":"-3"})", -3, 0},
        {"text with junk", R"({"seq":"12a"})", 0, 0},
        {"too large", R"({"seq":1e300,"ts":1e300})", 0, 0},
        {"fraction", R"({"seq":5.5,"ts":1700000000.7})", 0, 1700000000},
        {"exact 64-bit", R"({"seq":9007199254740993})", 9007199254740993LL, 0},
        {"ts as text ignored", R"({"ts":"1700000000"})", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ChatMessage m = ChatMessage::from(obj(c.row));
        // 9007199254740993 is 2^53 + 1, which a double cannot hold; reading seq through a double
        // would give a number ending in 992.
        EXPECT_EQ(m.seq, c.seq);
        EXPECT_EQ(m.ts, c.ts);
    }
}

// With key set, the wait doubles for each empty poll, 5, 10, 20, and stops at 20. Without it the
// wait is a flat 15 and the empty count has no effect.
TEST(MessengerChatRules, PollIntervals) {
    struct Case {
        const char* name;
        bool key;
        int empty;
        double seconds;
    } cases[] = {
        {"key, fresh", true, 0, 5},      {"key, one empty", true, 1, 10},
        {"key, two empty", true, 2, 20}, {"key, many empty", true, 9, 20},
        {"background", false, 0, 15},    {"background, empty", false, 2, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(chatNextIntervalSeconds(c.key, c.empty), c.seconds);
    }
}

TEST(MessengerChatRules, ListRequestAndReplies) {
    const QString url = chatListUrl("http://h", "tok", "a&b=c", 4);
    // The query is taken still encoded, because a decoded "a&b=c" would be split into a second
    // parameter before the checks below could see it.
    const QUrlQuery q(QUrl(url).query(QUrl::FullyEncoded));
    EXPECT_EQ(q.queryItemValue("room", QUrl::FullyDecoded), "a&b=c");
    EXPECT_EQ(q.queryItemValue("since"), "4");
    EXPECT_EQ(q.queryItemValue("limit"), "20");
    EXPECT_EQ(q.queryItems().size(), 4);
    EXPECT_TRUE(url.startsWith("http://h/api/msg/list?token=tok&room=a%26b%3Dc&since=4"));

    using K = ChatListResult::Kind;
    struct Case {
        const char* name;
        std::optional<QByteArray> body;
        K kind;
        int rows;
    } cases[] = {
        {"array", QByteArray(R"([{"seq":1},{"seq":2}])"), K::rows, 2},
        {"empty array", QByteArray("[]"), K::rows, 0},
        {"auth under error", QByteArray(R"({"error":"auth"})"), K::auth, 0},
        {"auth under msg after empty err", QByteArray(R"({"err":"","msg":"auth"})"), K::auth, 0},
        {"other error", QByteArray(R"({"err":"x"})"), K::failed, 0},
        {"mixed array", QByteArray(R"([{"seq":1},3])"), K::failed, 0},
        {"not json", QByteArray("<html>"), K::failed, 0},
        {"transport", std::nullopt, K::failed, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A missing body stands for a transport failure. An empty array is still a success, told
        // apart from a failure by its kind alone since both have no rows, and one non-object
        // element rejects the whole array.
        const ChatListResult r = chatListResultOf(c.body);
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(r.rows.size(), c.rows);
    }
}
