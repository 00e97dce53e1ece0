#include "forms/login_sticker.h"
#include "social_fixture.h"

#include "core/clock.h"

// The social windows belong to the account that opened them: when it goes or becomes another, by the
// menu or as the watch sees it, they close, forget what they read and answer no press; the log-in
// sticker follows the session.
TEST_F(SocialTest, SocialWindowsEndWithTheirAccount) {
    struct Case {
        const char* name;
        std::function<void()> change;
        const char* loginLine; // the log-in sticker's third line afterwards
    } cases[] = {
        {"the menu's 로그아웃", [&] { app->logoutAction(); }, "아이디: "},
        {"another account, seen by the watch",
         [&] {
             logOut();
             logIn("kcs");
             clock.advance(1.5);
         },
         "로그인됨: kcs"},
    };
    StickerBody body;
    body.text = "모르는 사람";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        logIn();
        app->clock = &clock;
        vesk.addStrangerSticker("me", "eve", QString::fromUtf8(body.encode().value()));
        StickyController* note = app->add(QString("N") + c.name, "보낼 메모");
        app->presentSendMoney(note);
        SendMoneyWindowController* money = app->sendMoneyWC;
        app->presentSendMessage(note, SendMode::text);
        SendMessageWindowController* message = app->sendMsgWC;
        ASSERT_TRUE(waitFor([&] { return money->friendIDs.size() == 2 && message->friendIDs.size() == 2; }));
        money->pickTo("bob");
        money->amountField->setText("10");
        message->pickPeer("bob");
        app->pollStickerInboxIfLoggedIn();
        ASSERT_TRUE(waitFor([&] { return app->inboxWC && !app->inboxWC->strangerItems.isEmpty(); }));
        InboxWindowController* inbox = app->inboxWC;
        StickyController* login = makeLoginSticker(app.get(), {0, 0, 240, 220}, nowSeconds());
        app->notes.append(login);
        app->loginNote = login;
        ASSERT_EQ(login->textView->text().section('\n', 2, 2), "로그인됨: me");

        c.change();
        EXPECT_FALSE(money->window->isVisible());
        EXPECT_FALSE(message->window->isVisible());
        EXPECT_FALSE(inbox->window->isVisible());
        EXPECT_TRUE(money->friendIDs.isEmpty() && money->selectedTo.isEmpty());
        EXPECT_TRUE(message->friendIDs.isEmpty() && message->selectedPeer.isEmpty());
        EXPECT_TRUE(inbox->strangerItems.isEmpty());
        EXPECT_EQ(login->textView->text().section('\n', 2, 2), QString::fromUtf8(c.loginLine));

        // Presses under whoever is logged in now reach no service.
        logIn("kcs");
        const qsizetype before = server.requestCount();
        money->doSend();
        message->doSend();
        inbox->dismissStranger();
        inbox->openAllStranger();
        QTest::qWait(200);
        EXPECT_EQ(server.requestCount(), before);
        EXPECT_TRUE(sent("/api/wallet/send").isEmpty());
        EXPECT_TRUE(vesk.dismissed().isEmpty());
        app->notes.removeAll(login);
        delete login;
    }
}

// A press between a change of account and the watch's next look is refused all the same.
TEST_F(SocialTest, APressAfterTheAccountChangedPaysNothing) {
    app->clock = &clock;
    StickyController* note = app->add("N", "메모");
    app->presentSendMoney(note);
    SendMoneyWindowController* money = app->sendMoneyWC;
    ASSERT_TRUE(waitFor([&] { return money->friendIDs.size() == 2; }));
    money->pickTo("bob");
    money->amountField->setText("10");
    logOut();
    logIn("kcs");
    money->doSend();
    EXPECT_FALSE(money->window->isVisible());
    QTest::qWait(200);
    EXPECT_TRUE(sent("/api/wallet/send").isEmpty());
}
