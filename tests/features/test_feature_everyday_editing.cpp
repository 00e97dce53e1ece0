// Every kind of sticker as a user edits it: the value after the colon, the caret through the
// application's rewrites, brackets typed into a value, and one action per click.
#include "kinds_fixture.h"

#include "features/feature_form.h"

#include <QScrollBar>

using Kind = KindsFixture::Kind;

// Holding BackSpace to clear a field also takes the blank after the colon, and an input method may put
// an ideographic space there: the value is still what follows the colon.
TEST(FeatureValues, WhatFollowsTheColonReachesTheServiceForEveryKind) {
    enum class Blank { kept, deleted, ideographic };
    for (const Kind& k : KindsFixture::kinds()) {
        KindsFixture f;
        const QString value = k.kind == StickerFeatureKind::wallet    ? "kim"
                              : k.kind == StickerFeatureKind::village ? "시장로 가기"
                                                                      : "빌드 돌려줘";
        QStringList expected;
        for (Blank blank : {Blank::kept, Blank::deleted, Blank::ideographic}) {
            SCOPED_TRACE(std::string(k.name) + " blank " + std::to_string(int(blank)));
            StickyController* note = f.open(k);
            ASSERT_TRUE(note);
            KindsFixture::caretAtEnd(note, k.label);
            if (blank != Blank::kept) QTest::keyClick(note->textView, Qt::Key_Backspace);
            KindsFixture::typeKeys(note->textView, (blank == Blank::ideographic ? "\u3000" : "") + value);
            EXPECT_EQ(KindsFixture::valueLine(note, k.label), k.label +
                                                                  (blank == Blank::kept          ? " "
                                                                   : blank == Blank::ideographic ? "\u3000"
                                                                                                 : "") +
                                                                  value);
            ASSERT_TRUE(f.click(note, k.action));
            KindsFixture::idle(note);
            expected << value;
            EXPECT_EQ(f.received(k), expected) << f.lastLine(note).toStdString();
            f.app.closeFeatureNote(note);
            f.clock.advance(1);
        }
    }
}

// The caret stays in the line and column the user types in while the application rewrites the form
// around it: messages, the sticker's own echo and "전송 실패" in the chat, a task list refresh, a remote
// log tail above the order line.
TEST(FeatureCaret, TypingGoesOnInItsLineThroughEveryRewrite) {
    KindsFixture f;
    const auto kinds = KindsFixture::kinds();
    struct Case {
        const char* name;
        int kind; // index into kinds()
        std::function<void(StickyController*)> rewrite;
    } cases[] = {
        {"chat: messages arrive", 1,
         [&](StickyController* note) {
             for (int i = 0; i < 5; ++i)
                 f.chat.post("dm-amy-kim", "kim", "소식 " + QString::number(i));
             f.chat.post("dm-amy-kim", "kim", "새 소식");
             f.clock.advance(20);
             ASSERT_TRUE(waitUntil([&] { return f.text(note).contains("새 소식"); }, 5000));
         }},
        {"chat: a failed send and its own echo", 1,
         [&](StickyController* note) {
             // The send fails and keeps the input; then a message of mine comes back in a poll.
             f.chat.failSends({"전송 거부"});
             ASSERT_TRUE(f.click(note, "<보내기>"));
             KindsFixture::idle(note);
             ASSERT_TRUE(f.text(note).contains("전송 실패: 전송 거부"));
             f.chat.post("dm-amy-kim", "amy", "다른 기기에서");
             f.clock.advance(20);
             ASSERT_TRUE(waitUntil([&] { return f.text(note).contains("나: 다른 기기에서"); }, 5000));
         }},
        {"task: the list refreshes to more lines", 4,
         [&](StickyController* note) {
             QList<QJsonObject> rows;
             for (const char* id : {"a1", "a2", "a3", "a4"})
                 rows << FakeTask::row(id, "진행", "일");
             f.server.route("vesk", "GET", "/api/tasks", {FakeTask::list(rows)});
             ASSERT_TRUE(f.click(note, "<새로고침>"));
             KindsFixture::idle(note);
             ASSERT_TRUE(f.text(note).contains("a4 ▶진행"));
         }},
        {"remote: a longer tail above the order line", 2,
         [&](StickyController* note) {
             f.remote.setLog("s-101", "긴 줄 하나\n긴 줄 둘");
             ASSERT_TRUE(f.click(note, "<요약 새로고침>"));
             ASSERT_TRUE(waitUntil([&] { return f.text(note).contains("긴 줄 둘"); }, 5000));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Kind& k = kinds[c.kind];
        StickyController* note = f.open(k);
        ASSERT_TRUE(note);
        note->window->resize(260, 160); // small enough to scroll
        f.settle();
        KindsFixture::caretAtEnd(note, k.label);
        KindsFixture::typeKeys(note->textView, "앞");
        c.rewrite(note);
        f.settle();
        if (k.kind == StickerFeatureKind::chat) {
            // The conversation is scrolled to its end; the caret did not go there.
            QScrollBar* bar = note->textView->verticalScrollBar();
            EXPECT_GT(bar->maximum(), 0);
            EXPECT_EQ(bar->value(), bar->maximum());
        }
        KindsFixture::typeKeys(note->textView, "뒤");
        EXPECT_EQ(KindsFixture::valueLine(note, k.label), k.label + " 앞뒤") << f.text(note).toStdString();
        f.app.closeFeatureNote(note);
        f.clock.advance(1);
    }
}

// Brackets the user types are text: they can be typed, edited and deleted, and they never stand in for
// the form's own button.
TEST(FeatureTokens, TypedBracketsStayTextAndTheRealButtonStillActs) {
    KindsFixture f;
    const Kind chat = KindsFixture::kinds()[1];
    StickyController* note = f.open(chat);
    ASSERT_TRUE(note);
    KindsFixture::caretAtEnd(note, "입력:");
    KindsFixture::typeKeys(note->textView, "x<3 and y>2");
    EXPECT_EQ(KindsFixture::valueLine(note, "입력:"), "입력: x<3 and y>2");
    // An edit inside the typed brackets, then every character taken back.
    QTest::keyClick(note->textView, Qt::Key_Left);
    QTest::keyClick(note->textView, Qt::Key_Left);
    KindsFixture::typeKeys(note->textView, "z");
    EXPECT_EQ(KindsFixture::valueLine(note, "입력:"), "입력: x<3 and yz>2");
    QTest::keyClick(note->textView, Qt::Key_End);
    for (int i = 0; i < 12; ++i)
        QTest::keyClick(note->textView, Qt::Key_Backspace);
    EXPECT_EQ(KindsFixture::valueLine(note, "입력:"), "입력: ");

    for (const char* typed : {"<보내기>", "‹보내기>"}) {
        SCOPED_TRACE(typed);
        const qsizetype before = f.chat.sends().size();
        KindsFixture::caretAtEnd(note, "입력:");
        KindsFixture::typeKeys(note->textView, QString::fromUtf8(typed));
        // The form's own button, below the typed one, sends what was typed, once.
        KindsFixture::press(note, KindsFixture::buttonCentre(note, "<보내기>"));
        KindsFixture::idle(note);
        ASSERT_EQ(f.chat.sends().size(), before + 1);
        EXPECT_EQ(f.chat.sends().last().value("body").toString(), QString::fromUtf8(typed));
        // Typed again, it can be deleted to the colon's blank.
        f.clock.advance(1);
        KindsFixture::caretAtEnd(note, "입력:");
        KindsFixture::typeKeys(note->textView, QString::fromUtf8(typed));
        for (int i = 0; i < 5; ++i)
            QTest::keyClick(note->textView, Qt::Key_Backspace);
        EXPECT_EQ(KindsFixture::valueLine(note, "입력:"), "입력: ");
    }

    // A typed order keeps its brackets as text across a visit of the log page.
    const Kind task = KindsFixture::kinds()[4];
    StickyController* orders = f.open(task);
    ASSERT_TRUE(orders);
    KindsFixture::caretAtEnd(orders, "다음 지시:");
    KindsFixture::typeKeys(orders->textView, "<등록>");
    ASSERT_TRUE(f.click(orders, "<로그 보기>"));
    f.settle();
    ASSERT_TRUE(f.click(orders, "<뒤로>"));
    KindsFixture::idle(orders);
    EXPECT_EQ(KindsFixture::valueLine(orders, "다음 지시:"), "다음 지시: <등록>");
    f.clock.advance(1);
    KindsFixture::press(orders, KindsFixture::buttonCentre(orders, "<등록>"));
    KindsFixture::idle(orders);
    EXPECT_EQ(f.received(task), QStringList{"<등록>"});
    KindsFixture::caretAtEnd(orders, "다음 지시:");
    KindsFixture::typeKeys(orders->textView, "<x>");
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(orders->textView, Qt::Key_Backspace);
    EXPECT_EQ(KindsFixture::valueLine(orders, "다음 지시:"), "다음 지시: ");
}

// A double click on each kind's action against a service that answers at once: one request, and the
// outcome of the first press stays on show.
TEST(FeatureClicks, DoubleClickActsOnceAgainstAnInstantReply) {
    struct Case {
        const char* name;
        int kind;
        bool fails;
    } cases[] = {
        {"wallet sent", 0, false},   {"wallet refused", 0, true},  {"chat sent", 1, false},
        {"chat refused", 1, true},   {"remote order", 2, false},   {"remote refused", 2, true},
        {"village moved", 3, false}, {"village refused", 3, true}, {"task order", 4, false},
        {"task order 500", 4, true}, {"task cancel", 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KindsFixture f;
        const Kind k = KindsFixture::kinds()[c.kind];
        const bool cancel = QByteArray(c.name) == "task cancel";
        if (cancel) {
            f.server.route("vesk", "GET", "/api/tasks",
                           {FakeTask::list({FakeTask::row("k7", "대기")}),
                            FakeTask::list({FakeTask::row("k7", "취소")})});
            f.server.route("vesk", "POST", "/api/cancel", {FakeTask::ok()});
        }
        StickyController* note = f.open(k);
        ASSERT_TRUE(note);
        const QString token = cancel ? QString("<지시 취소>") : k.action;
        if (!cancel) {
            KindsFixture::caretAtEnd(note, k.label);
            KindsFixture::typeKeys(note->textView, k.kind == StickerFeatureKind::wallet ? "kim"
                                                   : k.kind == StickerFeatureKind::village
                                                       ? (c.fails ? "춤" : "시장로 가기")
                                                       : "빌드");
        }
        if (c.fails) {
            switch (k.kind) {
            case StickerFeatureKind::wallet:
                f.wallet.scriptSends({{FakeMessenger::SendFault::refused, "insufficient"}});
                break;
            case StickerFeatureKind::chat:
                f.chat.failSends({"전송 거부", "전송 거부"});
                break;
            case StickerFeatureKind::remote:
                f.remote.setKeys("other", "k2", "k3");
                break;
            case StickerFeatureKind::task:
                f.server.route("vesk", "POST", "/api/task",
                               {FakeReply::json(500, QByteArray(R"({"ok":false})"))});
                break;
            default:
                break;
            }
        }
        const auto requests = [&] {
            const QByteArray path = k.kind == StickerFeatureKind::wallet    ? "/api/wallet/send"
                                    : k.kind == StickerFeatureKind::chat    ? "/api/msg/send"
                                    : cancel                                ? "/api/cancel"
                                    : k.kind == StickerFeatureKind::village ? "/village/api/action"
                                                                            : "/api/task";
            const QString service = k.kind == StickerFeatureKind::chat      ? "chat"
                                    : k.kind == StickerFeatureKind::remote  ? "remote"
                                    : k.kind == StickerFeatureKind::village ? "village"
                                                                            : "vesk";
            return f.server.requests(service, path).size();
        };
        const qsizetype before = requests();
        const QPointF at = KindsFixture::buttonCentre(note, token);
        KindsFixture::press(note, at);
        KindsFixture::idle(note);
        if (k.kind == StickerFeatureKind::chat && !c.fails)
            waitUntil([&] { return f.text(note).contains("나: 빌드"); }, 5000);
        f.settle();
        ASSERT_EQ(requests(), before + 1);
        const QString outcome = f.text(note);
        KindsFixture::press(note, at, true);
        KindsFixture::idle(note);
        QTest::qWait(100);
        f.settle();
        EXPECT_EQ(requests(), before + 1);
        EXPECT_EQ(f.text(note), outcome);
        // A plain press on the button at once after the outcome showed does nothing either; a moment
        // later it acts. (The button may have moved down under the results.)
        KindsFixture::press(note, KindsFixture::buttonCentre(note, token));
        KindsFixture::idle(note);
        EXPECT_EQ(requests(), before + 1);
        if (c.fails) {
            f.clock.advance(1);
            KindsFixture::press(note, KindsFixture::buttonCentre(note, token));
            KindsFixture::idle(note);
            EXPECT_EQ(requests(), before + 2);
        }
    }
}

// The second press of a double click is no press of its own, also where nothing is asked of a service.
TEST(FeatureClicks, DoubleClickOnTheAssetStepsOnce) {
    KindsFixture f;
    StickyController* note = f.open(KindsFixture::kinds()[0]);
    ASSERT_TRUE(note);
    const QPointF at = featureTokenRect(note, "LMR ▾")->center();
    KindsFixture::press(note, at);
    KindsFixture::press(note, at, true);
    EXPECT_EQ(f.line(note, "자산:"), "자산: Qira ▾");
}
