/*
 * Follows the greeting phrase from the HTTP reply through the launch to the label of an empty
 * note, and from there into the note's text. The API tests call DailyGreeting directly and use
 * fetched to turn its callback into a return value. The launch tests check when the request goes
 * out and that its answer reaches dailyGreetingText; the note tests check the label, the history
 * behind the next and previous shortcuts, and adoption. Request counts are taken before an action
 * and compared after it, since the server's record and the session are shared between tests.
 */
#include "account/lumora_session.h"
#include "core/clock.h"
#include "core/lumora_config.h"
#include "core/user_defaults.h"
#include "modes/fake_assistant.h"
#include "net/daily_greeting.h"
#include "notes/note_views.h"
#include "support/fake_screens.h"
#include "support/recording_app.h"

#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The second rectangle starts 25 lower and is 25 less high, so both end at the same bottom edge:
// 25 + 975 = 1000.
const ScreenInfo kMain{"MAIN-UUID", {0, 0, 1600, 1000}, {0, 25, 1600, 975}};

// Waits for a completion that runs on the network thread.
std::optional<QString> fetched(const std::function<void(DailyGreeting::Completion)>& start) {
    std::optional<QString> result;
    std::atomic<bool> done = false;
    start([&](const std::optional<QString>& phrase) {
        // The result is written before the atomic flag is set, and the waiting thread reads it
        // after seeing the flag, so the two threads do not touch it at the same time. An empty
        // result means that the fetch gave no phrase; a timeout is reported separately by the
        // expectation below.
        result = phrase;
        done = true;
    });
    EXPECT_TRUE(waitUntil([&] { return done.load(); }, 5000));
    return result;
}

// Successive requests take the replies in list order, which the history test needs to tell a, b, c
// and d apart.
void randomReplies(QList<FakeReply> replies) {
    assistant().route("ai", "GET", "/api/greeting/random", std::move(replies));
}

// The reply has a Korean phrase and no English one, so the tests that show it set the phrase
// language to "ko".
FakeReply phrase(const char* ko, int delayMs = 0) {
    return FakeReply::json(200, QJsonObject{{"ok", true}, {"ko", QString::fromUtf8(ko)}}).delayed(delayMs);
}

qsizetype randomRequests() {
    return assistant().requests("ai", "/api/greeting/random").size();
}

bool labelShows(StickyController* note, const QString& text) {
    // isVisibleTo asks whether the label would show if the note's window were shown, so the check
    // also works while the window itself is hidden.
    return note->dailyPlaceholderLabel->isVisibleTo(note->window) &&
           note->dailyPlaceholderLabel->text() == text;
}

} // namespace

// The owner goes in the lower-case header as given, and only when there is one; one that could
// write header lines of its own sends nothing.
TEST(DailyGreetingAPI, OwnerHeaderAsReceived) {
    const ServiceEndpoint at{assistant().serviceBase("ai")};
    assistant().route("ai", "GET", "/api/greeting",
                      {FakeReply::json(200, QJsonObject{{"ok", true}, {"text", "문구"}})});
    struct Case {
        const char* name;
        std::optional<QString> owner;
        QByteArray header; // empty: none sent
    } cases[] = {
        {"owner given", QString("kps-7"), "kps-7"},
        {"no owner", std::nullopt, ""},
        {"empty owner", QString(""), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype before = assistant().requests("ai", "/api/greeting").size();
        EXPECT_EQ(fetched([&](auto done) { DailyGreeting::fetch(at, "en", c.owner, done); }), "문구");
        const ReceivedRequest got = assistant().requests("ai", "/api/greeting").value(before);
        EXPECT_EQ(got.method, "GET");
        EXPECT_EQ(got.query, "lang=en");
        QByteArray sentName, sentValue;
        // The name is matched without regard to case so that a header in another spelling is found
        // too; the exact lower-case form is then checked separately.
        for (const auto& [name, value] : got.headers)
            if (name.compare("x-lumora-owner", Qt::CaseInsensitive) == 0) sentName = name, sentValue = value;
        EXPECT_EQ(sentValue, c.header);
        if (!c.header.isEmpty()) {
            EXPECT_EQ(sentName, "x-lumora-owner");
        }
    }
    // The total count is used here, not the count for one path, so a request to a different path
    // would be noticed as well.
    const qsizetype before = assistant().requestCount();
    EXPECT_EQ(fetched([&](auto done) { DailyGreeting::fetch(at, "ko", QString("a\r\nX-Evil: 1"), done); }),
              std::nullopt);
    // Gives a request that did go out time to reach the server before the counts are compared.
    QTest::qWait(100);
    EXPECT_EQ(assistant().requestCount(), before);
}

// Whatever the status, only the body decides; every failure is a silent nothing.
TEST(DailyGreetingAPI, RepliesAndRandomPicks) {
    const ServiceEndpoint at{assistant().serviceBase("ai")};
    struct Case {
        const char* name;
        FakeReply reply;
        std::optional<QString> phrase;
    } cases[] = {
        {"good", FakeReply::json(200, QJsonObject{{"ok", true}, {"text", "좋은 하루"}}), "좋은 하루"},
        {"ok false", FakeReply::json(200, QJsonObject{{"ok", false}, {"text", "x"}}), std::nullopt},
        {"ok as a string", FakeReply::json(200, QJsonObject{{"ok", "true"}, {"text", "x"}}), std::nullopt},
        {"empty text", FakeReply::json(200, QJsonObject{{"ok", true}, {"text", ""}}), std::nullopt},
        {"not JSON", FakeReply::html(200, "<html>oops</html>"), std::nullopt},
        {"500 with a good body", FakeReply::json(500, QJsonObject{{"ok", true}, {"text", "그래도"}}),
         "그래도"},
        {"no answer", FakeReply::closeConnection(), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The route is set again for each case, so the reply belongs to that case and not to the
        // one before it.
        assistant().route("ai", "GET", "/api/greeting", {c.reply});
        EXPECT_EQ(fetched([&](auto done) { DailyGreeting::fetch(at, "ko", std::nullopt, done); }), c.phrase);
    }

    // These cases hand a parsed body straight to the picking rule, without a server. An English
    // request falls back to Korean when "en" is empty, so {"안녕", ""} gives "안녕". A Korean request
    // has no such fallback: with just "hi" in the body it gives nothing.
    struct Pick {
        const char* name;
        QJsonObject reply;
        QString lang;
        std::optional<QString> phrase;
    } picks[] = {
        {"en asked and given", {{"ok", true}, {"ko", "안녕"}, {"en", "hi"}}, "en", "hi"},
        {"en asked, empty: Korean", {{"ok", true}, {"ko", "안녕"}, {"en", ""}}, "en", "안녕"},
        {"ko asked: never English", {{"ok", true}, {"en", "hi"}}, "ko", std::nullopt},
        {"both empty", {{"ok", true}, {"ko", ""}, {"en", ""}}, "en", std::nullopt},
        {"ok missing", {{"ko", "안녕"}}, "ko", std::nullopt},
    };
    for (const Pick& c : picks) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DailyGreeting::randomPhraseFrom(c.reply, c.lang), c.phrase);
    }
    // The same rule seen through a real request: the language goes out in the query and also
    // chooses between the two phrases that come back.
    randomReplies({FakeReply::json(200, QJsonObject{{"ok", true}, {"ko", "안녕"}, {"en", "hi"}})});
    EXPECT_EQ(fetched([&](auto done) { DailyGreeting::fetchRandom(at, "en", done); }), "hi");
    EXPECT_EQ(assistant().requests("ai", "/api/greeting/random").last().query, "lang=en");
}

// The launch asks for the day's phrase with the logged-in id as the owner and keeps it for new notes.
TEST(DailyPhrase, LaunchFetchKeepsTheDaysPhrase) {
    LumoraConfig::setPhraseLang("en");
    assistant().route("ai", "GET", "/api/greeting",
                      {FakeReply::json(200, QJsonObject{{"ok", true}, {"text", "Be kind"}})});
    // This request takes its owner from lumoraId, whereas the chat requests carry memoOwner. It is
    // cleared at the end because the session outlives this test.
    LumoraSession::shared().lumoraId = QStringLiteral("kps");
    const qsizetype before = assistant().requests("ai", "/api/greeting").size();
    RecordingApp app;
    app.fetchDailyGreeting();
    EXPECT_TRUE(waitUntil([&] { return app.dailyGreetingText == QString("Be kind"); }, 5000));
    const ReceivedRequest got = assistant().requests("ai", "/api/greeting").value(before);
    EXPECT_EQ(got.query, "lang=en");
    EXPECT_EQ(got.header("x-lumora-owner"), "kps");
    LumoraSession::shared().lumoraId.reset();
}

// The launch itself asks for the day's phrase and keeps the answer for new notes.
TEST(DailyPhrase, LaunchAsksForTheDaysPhrase) {
    FakeScreens screens({kMain});
    userDefaults()->setValue("lumora.sticker.onboarded", true);
    LumoraConfig::setPhraseLang("ko");
    assistant().route("ai", "GET", "/api/greeting",
                      {FakeReply::json(200, QJsonObject{{"ok", true}, {"text", "오늘도 좋은 하루"}})});
    const qsizetype before = assistant().requests("ai", "/api/greeting").size();
    VirtualClock clock;
    RecordingApp app;
    // The clock has to be in place before the launch, so that timers started there wait on virtual
    // time, which this test leaves standing still.
    app.clock = &clock;
    app.applicationDidFinishLaunching();
    // No timer of the clock runs: the request belongs to the launch itself.
    EXPECT_TRUE(waitUntil([&] { return app.dailyGreetingText == QString("오늘도 좋은 하루"); }, 5000));
    // Asserted rather than expected, because the next line reads the last request and needs one to
    // exist.
    ASSERT_EQ(assistant().requests("ai", "/api/greeting").size(), before + 1);
    EXPECT_EQ(assistant().requests("ai", "/api/greeting").last().query, "lang=ko");
    app.applicationWillTerminate();
}

// The launch's request waits for its last window to be drawn, or for 2 s when that window is never
// drawn; either way it is asked once.
TEST(DailyPhrase, LaunchAsksOnceItsLastWindowIsDrawn) {
    assistant().route("ai", "GET", "/api/greeting",
                      {FakeReply::json(200, QJsonObject{{"ok", true}, {"text", "문구"}})});
    const auto asked = [] { return assistant().requests("ai", "/api/greeting").size(); };
    for (const bool drawn : {true, false}) {
        SCOPED_TRACE(drawn ? "drawn" : "never drawn");
        const qsizetype before = asked();
        VirtualClock clock;
        RecordingApp app;
        app.clock = &clock;
        // A plain label is enough here, as the launch waits for the drawing of whichever window it
        // is given.
        QLabel window(QStringLiteral("창"));
        window.resize(120, 80);
        app.finishLaunchOnceDrawn(&window);
        // Real time passes while the virtual clock stands still and the window is hidden, so
        // neither of the two triggers has happened yet.
        QTest::qWait(300);
        EXPECT_EQ(asked(), before) << "asked before the window was drawn";
        if (drawn) {
            window.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        } else {
            // The limit is approached from below: at 1.9 s nothing may be asked, and the further
            // 0.1 s reaches the 2 s at which the request goes out.
            clock.advance(1.9);
            QTest::qWait(100);
            EXPECT_EQ(asked(), before);
            clock.advance(0.1);
        }
        EXPECT_TRUE(waitUntil([&] { return asked() == before + 1; }, 5000));
        // The other way in comes later and asks nothing more.
        if (drawn) {
            // Moves the clock well past the 2 s limit. The timer must find the request already
            // made and leave it at that.
            clock.advance(5);
        } else {
            window.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
            // Asks for another paint after the late showing, so the drawing trigger gets its
            // chance once the timer has already asked.
            window.update();
        }
        QTest::qWait(300);
        EXPECT_EQ(asked(), before + 1);
    }
}

// A new empty note shows the day's phrase at once, then the random one; the first typed character
// drops it for good, also a late answer and an emptied note.
TEST(DailyPhrase, NewEmptyNoteShowsTheDayThenARandomPhraseUntilTyped) {
    FakeScreens screens({kMain});
    LumoraConfig::setPhraseLang("ko");
    // The 300 ms delay leaves time to see the day's phrase on the label before the random one
    // replaces it.
    randomReplies({phrase("무작위 문구", 300)});
    RecordingApp app;
    app.dailyGreetingText = "오늘의 문구";
    app.newNote(QString());
    StickyController* note = app.notes.last();
    EXPECT_TRUE(labelShows(note, "오늘의 문구"));
    // The phrase lives on the label and not in the document, so the note still counts as empty
    // while it shows.
    EXPECT_TRUE(note->textView->text().isEmpty());
    EXPECT_TRUE(waitUntil([&] { return labelShows(note, "무작위 문구"); }, 5000));
    EXPECT_TRUE(note->phrase.history.isEmpty()) << "the first random phrase is not in the history";

    randomReplies({phrase("늦은 문구", 300)});
    app.newNote(QString());
    StickyController* typed = app.notes.last();
    // Typed while this note's random phrase is still 300 ms away, which makes that answer a late
    // one.
    typed->textView->insertPlainText("가");
    EXPECT_FALSE(typed->dailyPlaceholderLabel->isVisibleTo(typed->window));
    // Emptying the note must not bring the label back. The wait that follows is longer than the
    // reply's delay, so the late answer has come and been ignored by the time of the checks.
    typed->textView->clear();
    QTest::qWait(800);
    EXPECT_FALSE(typed->phrase.placeholderText);
    EXPECT_FALSE(typed->dailyPlaceholderLabel->isVisibleTo(typed->window));

    app.newNote("글");
    EXPECT_FALSE(app.notes.last()->dailyPlaceholderLabel->isVisibleTo(app.notes.last()->window));
}

// Next sends one request per fetch and none while one is in flight; previous and next walk the
// history without a request.
TEST(DailyPhrase, NextAndPreviousWalkTheHistory) {
    FakeScreens screens({kMain});
    LumoraConfig::setPhraseLang("ko");
    RecordingApp app;
    StickyController* note = app.add("n", "");
    // Runs the events queued while the note was made before the requests are counted.
    QTest::qWait(50);

    // The first reply is delayed so that the second press of next falls while the first request is
    // still in flight.
    randomReplies({phrase("a", 300), phrase("b"), phrase("c"), phrase("d")});
    qsizetype before = randomRequests();
    note->nextGreetingShortcut();
    note->nextGreetingShortcut(); // busy: nothing
    EXPECT_TRUE(note->phrase.navBusy);
    note->prevGreetingShortcut(); // nothing behind yet
    ASSERT_TRUE(waitUntil([&] { return !note->phrase.navBusy; }, 5000));
    EXPECT_EQ(randomRequests(), before + 1);
    // A phrase fetched by the shortcut enters the history at once, at position 0. The random
    // phrase that a new note fetches for itself does not.
    EXPECT_EQ(note->phrase.history, QStringList{"a"});
    EXPECT_EQ(note->phrase.historyPos, 0);
    EXPECT_TRUE(labelShows(note, "a"));

    // After this loop the history is a, b, c and the position is 2.
    for (const char* expected : {"b", "c"}) {
        note->nextGreetingShortcut();
        ASSERT_TRUE(waitUntil([&] { return note->phrase.placeholderText == QString(expected); }, 5000));
    }
    // The walk goes from c at 2 to b at 1 and a at 0. The third previous stays on a, and two nexts
    // lead back to c, all without a request.
    before = randomRequests();
    note->prevGreetingShortcut();
    EXPECT_TRUE(labelShows(note, "b"));
    note->prevGreetingShortcut();
    EXPECT_TRUE(labelShows(note, "a"));
    note->prevGreetingShortcut();
    EXPECT_TRUE(labelShows(note, "a"));
    note->nextGreetingShortcut();
    note->nextGreetingShortcut();
    EXPECT_TRUE(labelShows(note, "c"));
    EXPECT_EQ(randomRequests(), before);
    // The position is now at the end of the history, so this next has to fetch. It appends d as
    // the fourth entry.
    note->nextGreetingShortcut();
    ASSERT_TRUE(waitUntil([&] { return labelShows(note, "d"); }, 5000));
    EXPECT_EQ(randomRequests(), before + 1);

    // A failed fetch only clears the busy flag.
    randomReplies({FakeReply::html(200, "nope")});
    note->nextGreetingShortcut();
    ASSERT_TRUE(waitUntil([&] { return !note->phrase.navBusy; }, 5000));
    EXPECT_EQ(note->phrase.history.size(), 4);
    EXPECT_TRUE(labelShows(note, "d"));

    note->textView->insertPlainText("x");
    // Counted after the text is typed, so the comparison covers just the two shortcuts that
    // follow.
    before = randomRequests();
    note->nextGreetingShortcut();
    note->prevGreetingShortcut();
    QTest::qWait(100);
    EXPECT_EQ(randomRequests(), before) << "a note with text asks for nothing";
}

// Adopting writes the phrase as the application's text (never a line the terminal would run) and
// asks for both saves; without a phrase, or on a note with text, nothing happens.
TEST(DailyPhrase, AdoptWritesTheTextAndSchedulesBothSaves) {
    FakeScreens screens({kMain});
    RecordingApp app;
    StickyController* note = app.add("n", "");
    QTest::qWait(50);
    note->adoptDailyGreetingShortcut();
    // The sum of both counters is zero, so neither kind of save was asked for.
    EXPECT_EQ(app.saves + app.cloudSaves, 0);

    // The phrase begins like a terminal command on purpose: adopted text must not be mistaken for
    // a command typed by the user.
    note->setDailyPlaceholderText("$ echo 채택");
    // An old time makes the new stamp set by adoption visible.
    note->updatedAt = 1000;
    note->adoptDailyGreetingShortcut();
    EXPECT_EQ(note->textView->text(), "$ echo 채택");
    EXPECT_FALSE(note->phrase.placeholderText);
    EXPECT_FALSE(note->dailyPlaceholderLabel->isVisibleTo(note->window));
    EXPECT_EQ(note->titleText(), "$ echo 채택");
    EXPECT_GT(note->updatedAt, 1000);
    EXPECT_EQ(app.saves, 1);
    EXPECT_EQ(app.cloudSaves, 1);
    EXPECT_FALSE(note->isTypedLine(0));

    StickyController* written = app.add("w", "글");
    written->setDailyPlaceholderText("문구");
    written->adoptDailyGreetingShortcut();
    EXPECT_EQ(written->textView->text(), "글");
    // Still the one save from the first note: the second note has text, so its phrase is not
    // adopted.
    EXPECT_EQ(app.saves, 1);
}
