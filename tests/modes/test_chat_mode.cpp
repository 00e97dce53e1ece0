/*
 * Drives a note's chat mode from typed text to the answer line, with the replies scripted on the
 * server returned by assistant(). A test that asks a question sets the reply with answerWith,
 * takes the request count, submits the line and hands that count to nextQuestion as the index of
 * the new request. It then waits for chat.fetching to turn false, because the answer arrives
 * asynchronously, and compares the note's text with the saves counted by RecordingApp. Routes and
 * the session are shared between tests, so each route and owner needed is set by the test itself.
 */
#include "account/lumora_session.h"
#include "core/lumora_config.h"
#include "modes/assistant_chat_rules.h"
#include "modes/fake_assistant.h"
#include "notes/note_views.h"
#include "support/fake_service_server.h"
#include "support/recording_app.h"

#include <QInputMethodEvent>
#include <QJsonArray>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The text goes into the JSON unescaped, so it must hold no quote, backslash or line break.
void answerWith(const char* text, int delayMs = 0) {
    const QByteArray body = "data: {\"t\":\"" + QByteArray(text) + "\"}\ndata: [DONE]\n";
    assistant().route("ai", "POST", "/api/ask", {FakeReply::html(200, body).delayed(delayMs)});
}

void typeAtEnd(StickyController* note, const QString& text) {
    note->textView->moveCursor(QTextCursor::End);
    note->textView->insertPlainText(text);
}

void pressReturn(StickyController* note) {
    QTest::keyClick(note->textView, Qt::Key_Return);
}

// The next request the assistant receives, as (message, history as "role:content" lines).
std::pair<QString, QStringList> nextQuestion(qsizetype before) {
    // The count doubles as a zero-based index: with 3 earlier requests this waits for a fourth and
    // reads entry 3.
    EXPECT_TRUE(assistant().waitForRequests(before + 1, 5000));
    const QJsonObject body = assistant().requests().value(before).jsonBody();
    QStringList history;
    for (const QJsonValue& v : body.value("history").toArray())
        history << v["role"].toString() + ":" + v["content"].toString();
    return {body.value("message").toString(), history};
}

} // namespace

TEST(ChatMode, QuestionPlaceholderAnswerAndFollowUp) {
    answerWith("쉬어요");
    LumoraSession::shared().memoOwner = QStringLiteral("kps");
    RecordingApp app;
    StickyController* note = app.add("chat", "");
    qsizetype before = assistant().requestCount();
    typeAtEnd(note, "루모라, 오늘 뭐하지?");
    pressReturn(note);
    EXPECT_TRUE(note->fields.chatActive);
    EXPECT_TRUE(note->chat.fetching);
    ASSERT_TRUE(waitUntil([&] { return note->textView->text().endsWith(ChatText::placeholder); }, 10000));
    EXPECT_EQ(note->textView->text(),
              "루모라, 오늘 뭐하지?\n" + ChatText::notice + "\n" + ChatText::placeholder);
    const auto [message, history] = nextQuestion(before);
    EXPECT_EQ(message, "오늘 뭐하지?");
    EXPECT_TRUE(history.isEmpty());
    EXPECT_EQ(assistant().requests().value(before).header("X-Lumora-Owner"), "kps");
    ASSERT_TRUE(waitUntil([&] { return !note->chat.fetching; }, 5000));
    EXPECT_EQ(note->textView->text(), "루모라, 오늘 뭐하지?\n" + ChatText::notice + "\n◇ 루모라: 쉬어요");
    const int cloudSaves = app.cloudSaves;
    EXPECT_GE(cloudSaves, 2); // the question's line break, the placeholder and the answer push

    // A plain line below the answer is the next turn, with the conversation before it.
    before = assistant().requestCount();
    // The answer line has no line break after it, so the test types one to start a new turn.
    typeAtEnd(note, "\n그럼 내일은?");
    pressReturn(note);
    const auto [next, context] = nextQuestion(before);
    EXPECT_EQ(next, "그럼 내일은?");
    // The history leaves out the notice, the brand prefixes and the question being asked, which
    // travels separately as the message.
    EXPECT_EQ(context, (QStringList{"user:오늘 뭐하지?", "assistant:쉬어요"}));
    ASSERT_TRUE(waitUntil([&] { return !note->chat.fetching; }, 5000));
    EXPECT_TRUE(note->textView->text().endsWith("그럼 내일은?\n◇ 루모라: 쉬어요"));
    LumoraSession::shared().memoOwner.reset();
}

TEST(ChatMode, RemovedPlaceholderSwallowsTheAnswer) {
    answerWith("늦은 답", 400);
    RecordingApp app;
    StickyController* note = app.add("chat", "");
    const qsizetype before = assistant().requestCount();
    typeAtEnd(note, "루모라, 안녕");
    pressReturn(note);
    ASSERT_TRUE(waitUntil([&] { return note->textView->text().contains(ChatText::placeholder); }, 10000));
    // A second Return while the question is out sends nothing.
    typeAtEnd(note, "\n루모라, 또");
    pressReturn(note);
    // Replacing the whole text removes the placeholder while the answer is still 400 ms away, so
    // it has no line to land on.
    note->textView->setPlainText("다른 메모");
    const int saves = app.saves;
    ASSERT_TRUE(waitUntil([&] { return !note->chat.fetching; }, 5000));
    EXPECT_EQ(note->textView->text(), "다른 메모");
    EXPECT_GT(app.saves, saves);
    EXPECT_EQ(assistant().requestCount(), before + 1);
}

TEST(ChatMode, ReturnEndingAHangulSyllableSendsTheWholeLine) {
    answerWith("네");
    RecordingApp app;
    StickyController* note = app.add("chat", "");
    note->textView->setFocus();
    const qsizetype before = assistant().requestCount();
    typeAtEnd(note, "루모라, 안");
    // "녕" is preedit text here and not yet part of the document. Return has to commit it before
    // the line is read, or the message would be "안".
    QInputMethodEvent composing("녕", {});
    QCoreApplication::sendEvent(note->textView, &composing);
    pressReturn(note);
    EXPECT_EQ(nextQuestion(before).first, "안녕");
    EXPECT_TRUE(note->textView->text().startsWith("루모라, 안녕\n"));
    // Lets the answer arrive while the note and the app still exist.
    waitUntil([&] { return !note->chat.fetching; }, 5000);
}

TEST(ChatMode, PrivateNoteSendsOnlyTheConfirmedLine) {
    answerWith("응");
    struct Case {
        const char* name;
        bool privateAnswers;
        QString message;
        QStringList history;
        bool pushed;
    } cases[] = {
        {"ordinary note: the turn and the conversation",
         false,
         "계좌 110-234\n오늘 뭐해",
         {"user:안녕", "assistant:반가워요"},
         true},
        {"private answers: the line alone", true, "오늘 뭐해", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingApp app;
        StickyController* note = app.add("p", "루모라, 안녕\n◇ 루모라: 반가워요\n계좌 110-234\n");
        // Setting the mode directly lets the last line go out without the brand word in front.
        note->fields.chatActive = true;
        note->fields.containsPrivateProfile = c.privateAnswers;
        typeAtEnd(note, "오늘 뭐해");
        const qsizetype before = assistant().requestCount();
        ASSERT_TRUE(note->handleChatEnter());
        const auto [message, history] = nextQuestion(before);
        // In the ordinary note both lines below the last answer form the message; with private
        // answers the account line stays behind.
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(history, c.history);
        ASSERT_TRUE(waitUntil([&] { return !note->chat.fetching; }, 5000));
        EXPECT_EQ(app.cloudSaves > 0, c.pushed);
    }
}

TEST(ChatMode, MenuToggleAndEndMarker) {
    RecordingApp app;
    StickyController* note = app.add("t", "메모");
    note->profile.active = true;
    note->toggleChatActive();
    EXPECT_TRUE(note->fields.chatActive);
    EXPECT_FALSE(note->profile.active);
    EXPECT_EQ(note->textView->text(), "메모\n" + ChatText::notice);
    note->toggleChatActive();
    EXPECT_FALSE(note->fields.chatActive);
    EXPECT_EQ(note->textView->text(), "메모\n" + ChatText::notice);

    // Set directly rather than through the menu, so that the end marker alone is tested and no
    // notice is written.
    note->fields.chatActive = true;
    typeAtEnd(note, "\n◇ 끝");
    const int cloudSaves = app.cloudSaves;
    note->handleChatEnter();
    EXPECT_FALSE(note->fields.chatActive);
    EXPECT_GT(app.cloudSaves, cloudSaves);
}
