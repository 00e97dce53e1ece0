#include "account/lumora_session.h"
#include "core/user_notice.h"
#include "modes/translation_rules.h"
#include "modes/word_translation.h"
#include "notes/note_views.h"
#include "support/fake_screens.h"
#include "support/fake_service_server.h"
#include "support/recording_app.h"

#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <gtest/gtest.h>

namespace {

const ScreenInfo kMain{"MAIN-UUID", {0, 0, 1600, 1000}, {0, 25, 1600, 975}};

// One fake translation service for the process: its base is read once per run.
FakeServiceServer& translator() {
    static FakeServiceServer* server = [] {
        auto* s = new FakeServiceServer;
        qputenv("LUMORA_TR_BASE", s->serviceBase("tr").toUtf8());
        return s;
    }();
    return *server;
}

FakeReply row(const QByteArray& status, const QByteArray& meaning = "사과", const QByteArray& eol = "\n") {
    return FakeReply::html(200, "#v1|ok" + eol + eol + "0|" + status + "|apple|" + meaning + eol);
}

qsizetype lookups() {
    return translator().requests("tr", "/api/tr/batch").size();
}

// Toasts shown while it lives, and a session token for the lookups.
struct TrFixture {
    QStringList toasts;
    TrFixture(std::optional<QString> token = QString("tok")) {
        translator();
        LumoraSession::shared().token = std::move(token);
        UserNotice::setToastSink([this](const QString& m, double) { toasts << m; });
    }
    ~TrFixture() {
        UserNotice::setToastSink({});
        LumoraSession::shared().token.reset();
        if (StickyTr::currentCard()) delete StickyTr::currentCard();
    }
};

// Looks the word up and turns the event loop until the lookup settled (a card or a toast).
void lookUp(TrFixture& f, const QString& word, int toasts = 1) {
    StickyTr::lookup(word, {10, 10}, nullptr);
    waitUntil([&] { return StickyTr::currentCard() || f.toasts.size() >= toasts; }, 5000);
}

} // namespace

TEST(TranslationRules, FormatsAndWordUnderTheClick) {
    EXPECT_EQ(trEscapeField("a|b\nc¶d¦e"), "a¦b¶c¶¶d¦¦e");
    EXPECT_EQ(trEscapeField("사과 apple"), "사과 apple");
    EXPECT_EQ(trVocabBody("a|b", "x\ny"), "a¦b|ko|x¶y");

    struct Parse {
        const char* name;
        QString body;
        std::optional<TrAnswer> answer;
    } parses[] = {
        {"found, ¶ read as a line feed", "#h\n0|티|w|뜻¶둘", TrAnswer{"티", "뜻\n둘"}},
        {"empty lines skipped", "#h\n\n\n0|옴|w|m|extra", TrAnswer{"옴", "m"}},
        {"CRLF framing", "#h\r\n0|티|w|뜻\r\n", TrAnswer{"티", "뜻"}},
        {"a single line", "0|티|w|뜻", std::nullopt},
        {"a short row", "#h\n0|티|w", std::nullopt},
    };
    for (const Parse& c : parses) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(trParseFirstChunk(c.body), c.answer);
    }

    const QString pair = QString::fromUtf8("ab😀cd"); // the emoji is two UTF-16 units
    struct Word {
        const char* name;
        QString text;
        qsizetype index;
        std::optional<QString> word;
    } words[] = {
        {"hangul word", "오늘 사과를 먹다", 4, "사과를"},
        {"just past a word's end", "사과 배", 2, "사과"},
        {"end of the text", "사과 배", 4, "배"},
        {"blank not after a word", "사과  배", 3, std::nullopt},
        {"punctuation ends a word", "(apple), x", 3, "apple"},
        {"digits and marks count", "e\u0301te 42", 6, "42"},
        {"a surrogate pair ends the word before it", pair, 2, "ab"},
        {"and the word after it", pair, 4, "cd"},
        {"on the pair itself, nothing before", QString::fromUtf8("😀 "), 0, std::nullopt},
        {"outside the text", "ab", 5, std::nullopt},
        {"one-letter word", "a b", 2, "b"},
    };
    for (const Word& c : words) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(wordAt(c.text, c.index), c.word);
    }
}

// The lookup as the service receives it: the UUID line, the escaped word, the UTF-8 length and the
// bearer of an empty token.
TEST(WordTranslation, RequestAsReceived) {
    TrFixture f(QString(""));
    translator().route("tr", "POST", "/api/tr/batch", {row("티")});
    const qsizetype before = lookups();
    lookUp(f, "사|과\n");
    ASSERT_EQ(lookups(), before + 1);
    const ReceivedRequest got = translator().requests("tr", "/api/tr/batch").last();
    const QString body = QString::fromUtf8(got.body);
    const QRegularExpression form(
        "^#v1\\|auto\\|ko\\|sticky\\|[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\n"
        "0\\|-\\|사¦과¶\\n$");
    EXPECT_TRUE(form.match(body).hasMatch()) << body.toStdString();
    EXPECT_EQ(got.header("Content-Length"), QByteArray::number(got.body.size()));
    EXPECT_EQ(got.header("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(got.header("Authorization"), "Bearer");
    EXPECT_TRUE(got.hasHeader("Authorization"));
    EXPECT_EQ(got.header("Connection").toLower(), "close");
    ASSERT_TRUE(StickyTr::currentCard());
    EXPECT_EQ(StickyTr::currentCard()->meaning, "사과");

    // A token that would write header lines of its own is never sent: the lookup fails as unreachable.
    LumoraSession::shared().token = QStringLiteral("tok\r\nX-Evil: 1");
    StickyTr::lookup("apple", {0, 0}, nullptr);
    ASSERT_TRUE(waitUntil([&] { return f.toasts.size() == 2; }, 5000));
    EXPECT_EQ(f.toasts, (QStringList{TrText::retrying, TrText::unreachable}));
    EXPECT_EQ(lookups(), before + 1);
}

TEST(WordTranslation, StatusTable) {
    struct Case {
        const char* name;
        FakeReply reply;
        const char* meaning; // a card with this meaning, or null
        QString toast;       // else this toast
    } cases[] = {
        {"티 shows a card", row("티", "사과¶과일"), "사과\n과일", ""},
        {"옴 shows a card", row("옴"), "사과", ""},
        {"CRLF framing", row("티", "사과", "\r\n"), "사과", ""},
        {"타: not supported", row("타"), nullptr, "번역: 지원하지 않는 단어입니다"},
        {"other status", row("x"), nullptr, "번역 실패 — 재시도 중…"},
        {"short row", FakeReply::html(200, "#h\n0|티|w\n"), nullptr, "번역 실패 — 재시도 중…"},
        {"not UTF-8", FakeReply::html(200, "#h\n0|티|w|\xff\n"), nullptr, "번역 실패 — 재시도 중…"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrFixture f;
        translator().route("tr", "POST", "/api/tr/batch", {c.reply, row("티")});
        lookUp(f, "apple");
        if (c.meaning) {
            ASSERT_TRUE(StickyTr::currentCard());
            EXPECT_EQ(StickyTr::currentCard()->meaning, QString::fromUtf8(c.meaning));
            EXPECT_TRUE(f.toasts.isEmpty());
        } else {
            EXPECT_EQ(f.toasts.value(0), c.toast);
            // Settle a scheduled retry so the next row starts afresh.
            if (c.toast != TrText::unsupported)
                waitUntil([] { return StickyTr::currentCard() != nullptr; }, 5000);
        }
    }
}

// A failure is retried once after 1.2 s; the second failure ends with the final toast. Without a
// session the user is told to log in and nothing is sent.
TEST(WordTranslation, OneRetryThenTheFinalToast) {
    TrFixture f;
    translator().route("tr", "POST", "/api/tr/batch", {FakeReply::html(500, "down")});
    const qsizetype before = lookups();
    StickyTr::lookup("apple", {0, 0}, nullptr);
    ASSERT_TRUE(waitUntil([&] { return f.toasts.size() == 2; }, 6000));
    EXPECT_EQ(f.toasts, (QStringList{TrText::retrying, TrText::unreachable}));
    const QList<ReceivedRequest> sent = translator().requests("tr", "/api/tr/batch").mid(before);
    ASSERT_EQ(sent.size(), 2);
    EXPECT_GE(sent[1].receivedAtMs - sent[0].receivedAtMs, 1200);
    QTest::qWait(1500);
    EXPECT_EQ(lookups(), before + 2);
    EXPECT_FALSE(StickyTr::currentCard());

    TrFixture loggedOut(std::nullopt);
    StickyTr::lookup("apple", {0, 0}, nullptr);
    QTest::qWait(100);
    EXPECT_EQ(loggedOut.toasts, QStringList{TrText::loginNeeded});
    EXPECT_EQ(lookups(), before + 2);
}

// A newer card replaces the shown one at once; the old card's timer then closes nothing. The word
// book is asked once per card.
TEST(WordTranslation, NewCardReplacesTheOldAndTheWordBookIsAskedOnce) {
    const int lifetime = std::exchange(StickyTr::cardLifetimeMs, 700);
    TrFixture f;
    translator().route("tr", "POST", "/api/tr/batch", {row("티", "첫째"), row("티", "둘째")});
    translator().route("tr", "POST", "/api/tr/vocab", {FakeReply::html(200, "ok")});
    lookUp(f, "first");
    QPointer<TrPopoverPanel> first = StickyTr::currentCard();
    ASSERT_TRUE(first);
    QTest::qWait(400);
    lookUp(f, "second");
    waitUntil([&] { return StickyTr::currentCard() != first; }, 5000);
    QPointer<TrPopoverPanel> second = StickyTr::currentCard();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->meaning, "둘째");
    EXPECT_TRUE(!first || first->isHidden());
    QTest::qWait(450); // past the first card's time, not the second's
    ASSERT_TRUE(second);
    EXPECT_EQ(StickyTr::currentCard(), second.data());
    EXPECT_TRUE(second->isVisible());

    const qsizetype before = translator().requests("tr", "/api/tr/vocab").size();
    second->vocabButton->click();
    second->vocabButton->click();
    EXPECT_EQ(second->vocabButton->text(), TrText::vocabChecked);
    ASSERT_TRUE(waitUntil([&] { return f.toasts.contains(TrText::vocabSaved); }, 5000));
    const QList<ReceivedRequest> book = translator().requests("tr", "/api/tr/vocab").mid(before);
    ASSERT_EQ(book.size(), 1);
    EXPECT_EQ(book[0].body, "second|ko|둘째");
    EXPECT_EQ(book[0].header("Authorization"), "Bearer tok");

    ASSERT_TRUE(waitUntil([] { return StickyTr::currentCard() == nullptr; }, 3000));
    StickyTr::cardLifetimeMs = lifetime;
}

// Alt-click in an ordinary note looks the word up; a one-letter word, a click without Alt and a
// sticker are ordinary clicks that place the caret.
TEST(WordTranslation, AltClickRouting) {
    FakeScreens screens({kMain});
    TrFixture f;
    translator().route("tr", "POST", "/api/tr/batch", {row("티")});
    RecordingApp app;
    StickyController* note = app.add("n", "apple a");
    note->window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(note->window));
    const auto pointAt = [&](int position) {
        QTextCursor c(note->textView->document());
        c.setPosition(position);
        return note->textView->cursorRect(c).center() + QPoint(1, 0);
    };
    QWidget* viewport = note->textView->viewport();
    qsizetype before = lookups();
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::AltModifier, pointAt(2));
    ASSERT_TRUE(waitUntil([&] { return StickyTr::currentCard() != nullptr; }, 5000));
    EXPECT_EQ(StickyTr::currentCard()->word, "apple");
    EXPECT_EQ(lookups(), before + 1);
    EXPECT_EQ(StickyTr::currentCard()->pos(), viewport->mapToGlobal(pointAt(2)) + QPoint(0, 6));

    before = lookups();
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::AltModifier, pointAt(6));
    EXPECT_EQ(note->textView->textCursor().position(), 6) << "a one-letter word is an ordinary click";
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, pointAt(2));
    EXPECT_EQ(note->textView->textCursor().position(), 2);
    note->login.mode = true;
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::AltModifier, pointAt(3));
    note->login.mode = false;
    QTest::qWait(100);
    EXPECT_EQ(lookups(), before);
}
