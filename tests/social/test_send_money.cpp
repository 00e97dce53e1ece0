/*
 * Checks that the money window never pays twice by accident and says truthfully what became of a
 * transfer. A send carries a key, and the fake messenger counts real debits, so the tests compare
 * the keys of two requests with the number of debits. Faults are scripted on the messenger before
 * a send, among them ones where the payment went through but the reply was lost. The window needs
 * its friend list before a recipient can be picked, and the friend, amount and memo together make
 * up the transfer it remembers.
 */
#include "social/send_money_window.h"
#include "social_fixture.h"
#include "support/transfer_answer.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>

class SendMoney : public SocialTest {
protected:
    // The base set-up comes first because it provides the messenger and the application used here.
    // The balances of 100 and 7 are what later tests read back.
    void SetUp() override {
        SocialTest::SetUp();
        vesk.addUser("me", "나", {}, QJsonObject{{"ZEB", 100}, {"Qira", 7}});
        note = app->add("M", "보통 메모\n  그대로 ");
    }
    SendMoneyWindowController* open() {
        app->presentSendMoney(note);
        SendMoneyWindowController* c = app->sendMoneyWC;
        EXPECT_TRUE(waitFor([&] { return c->friendIDs.size() == 2; }));
        return c;
    }
    // Setting the fields counts as editing the form, so a test of a plain retry must not call this
    // again between its two sends.
    void fill(SendMoneyWindowController* c, const QString& amount, const QString& memo) {
        c->pickTo("bob");
        c->amountField->setText(amount);
        c->memoField->setText(memo);
    }
    // Presses "송금", answers the question when one comes, and waits for the outcome.
    QString sendAndWait(SendMoneyWindowController* c, const QString& answer = {}) {
        // An empty inFlight alone would also hold for a press that sent nothing, so the wait below
        // asks for a new request as well.
        const qsizetype before = sent("/api/wallet/send").size();
        c->doSend();
        if (!answer.isEmpty()) {
            EXPECT_TRUE(answerTransferQuestion(c->question, answer, clock));
        }
        EXPECT_TRUE(
            waitFor([&] { return c->inFlight.isEmpty() && sent("/api/wallet/send").size() > before; }));
        const auto sends = sent("/api/wallet/send");
        // If nothing was sent, value() gives an empty object where last() would be invalid, and
        // the key comes back empty.
        return sends.value(sends.size() - 1).jsonBody().value("idem").toString();
    }
    StickyController* note = nullptr;
    const QString unconfirmed = QStringLiteral("전송 결과를 확인하지 못했습니다 — 잔액을 확인하세요");
};

// After an unconfirmed outcome the window's retry resends its key; once the form changed, or from
// another window, the same transfer is asked about: a repeat resends the key, a new one pays anew.
// A resent key's answer is the earlier transfer's outcome, never a fresh "완료".
TEST_F(SendMoney, ARetryResendsItsKeyAndAnythingElseIsAsked) {
    using F = FakeMessenger::SendFault;
    // What happens between the two sends: nothing, a new window with the same entries, or an edit
    // that ends at the same entries.
    enum class Then { retry, reopen, amountAwayAndBack };
    struct Case {
        const char* name;
        F fault;
        Then then;
        // Empty where the second send must go out without a question.
        QString answer;
        bool sameKey;
    } cases[] = {
        {"dropped connection, retry", F::appliedThenClosed, Then::retry, "", true},
        {"proxy error page, retry", F::appliedThen502, Then::retry, "", true},
        {"not-confirmed reply, retry", F::appliedNoTxid, Then::retry, "", true},
        {"reopened, the earlier transfer repeated", F::appliedNoTxid, Then::reopen, repeatAnswerText, true},
        {"reopened, a new transfer", F::appliedNoTxid, Then::reopen, newAnswerText, false},
        {"amount typed away and back, repeated", F::appliedThen502, Then::amountAwayAndBack, repeatAnswerText,
         true},
        {"amount typed away and back, new", F::appliedThen502, Then::amountAwayAndBack, newAnswerText, false},
    };
    // The balance covers the table as it stands: five cases debit once and two debit twice, nine
    // debits of 10 out of 100 ZEB. One more case that pays anew would overdraw it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int debits = messenger.debits();
        SendMoneyWindowController* w = open();
        // The case's name in the memo makes its transfer differ from those of earlier cases, whose
        // records would otherwise raise questions here.
        fill(w, "10", QString("메모 ") + c.name);
        // Qt itself re-sends a POST once after a dropped connection: the key makes both one transfer.
        messenger.scriptSends({{c.fault, {}}, {c.fault, {}}});
        const QString first = sendAndWait(w);
        EXPECT_EQ(w->statusLabel->text(), unconfirmed);
        // Also drops the second scripted fault if Qt did not re-send, so it cannot hit the retry.
        messenger.scriptSends({}); // the next is answered
        if (c.then == Then::reopen) {
            w->window->close();
            w = open();
            fill(w, "10", QString("메모 ") + c.name);
        } else if (c.then == Then::amountAwayAndBack) {
            // Both values are set in turn, so the form ends as it began and yet has been edited.
            // That is enough to turn a silent retry into a question.
            w->amountField->setText("11");
            w->amountField->setText("10");
        }
        const QString second = sendAndWait(w, c.answer);
        EXPECT_EQ(second == first, c.sameKey);
        // The first send was debited although its reply was lost. The same key adds nothing to
        // that, and a new key adds a second debit.
        EXPECT_EQ(messenger.debits() - debits, c.sameKey ? 1 : 2);
        const QString told = w->statusLabel->text();
        EXPECT_TRUE(told.startsWith(c.sameKey ? "지난 송금이 처리되었습니다 (tx-" : "완료: tx-"))
            << told.toStdString();
        // The balance shows what the payment left.
        EXPECT_TRUE(waitFor([&] {
            return w->balanceLabel->text() ==
                   "잔액: " + QString::number(messenger.balance("me", "ZEB").toInteger());
        }));
    }
}

TEST_F(SendMoney, KeysFollowTheIntentAndASuccess) {
    SendMoneyWindowController* w = open();
    // Blanks around the amount and the leading zero are dropped, so " 010 " goes out as "10".
    fill(w, " 010 ", "");
    messenger.scriptSends({{FakeMessenger::SendFault::appliedNoTxid, {}}});
    const QString a = sendAndWait(w);
    EXPECT_EQ(sent("/api/wallet/send").last().jsonBody().value("amount"), "10");
    // The memo is compared as typed: "" and " " are two transfers, so this one gets a new key and
    // no question.
    w->memoField->setText(" ");
    const QString b = sendAndWait(w);
    EXPECT_NE(b, a) << "a blank memo is another transfer";
    EXPECT_TRUE(w->statusLabel->text().startsWith("완료: tx"));
    // A second press of the transfer just confirmed pays nothing and says why; a deliberate one after
    // the form changed (the amount away and back) is a new transfer.
    w->doSend();
    // The press above is a bare doSend because sendAndWait would wait for a request that must not
    // come.
    QTest::qWait(200);
    EXPECT_EQ(sent("/api/wallet/send").size(), 2);
    EXPECT_EQ(w->statusLabel->text(), alreadyPaidText);
    w->amountField->setText("11");
    w->amountField->setText("10");
    const QString c = sendAndWait(w);
    EXPECT_NE(c, b);
    // The three debits are the unconfirmed first transfer, the one with the blank memo and the
    // last one made on purpose.
    EXPECT_EQ(messenger.debits(), 3);
}

TEST_F(SendMoney, RefusedInputsSendNothing) {
    SendMoneyWindowController* w = open();
    w->doSend();
    EXPECT_EQ(w->statusLabel->text(), "친구 명단에서 받는 사람을 선택하세요");
    // The blank inside "1 0" is refused, unlike blanks around a number, so it is never read as 10.
    for (const char* amount : {"-5", "1.5", "0", "", "1 0"}) {
        SCOPED_TRACE(amount);
        fill(w, amount, "");
        w->doSend();
        EXPECT_EQ(w->statusLabel->text(), "금액은 1 이상의 정수만 가능합니다");
    }
    EXPECT_TRUE(sent("/api/wallet/send").isEmpty());
}

TEST_F(SendMoney, AuthLeavesAnOrdinaryNoteByteForByteWithOneToast) {
    const QString before = note->textView->toPlainText();
    // Taken before the window opens, so the note's stored text can be compared as well as the text
    // on screen.
    const NoteData saved = note->data();
    SendMoneyWindowController* w = open();
    fill(w, "5", "");
    messenger.scriptSends({{FakeMessenger::SendFault::refused, "auth"}});
    sendAndWait(w);
    ASSERT_TRUE(waitFor([&] { return !LumoraSession::shared().token; }));
    EXPECT_EQ(note->textView->toPlainText(), before);
    EXPECT_EQ(note->data().text, saved.text);
    EXPECT_EQ(toasts, QStringList{veskExpiredToast});
    EXPECT_EQ(messenger.balance("me", "ZEB").toInteger(), 100);
}

TEST_F(SendMoney, ASlowBalanceForTheLastAssetNeverShowsUnderTheNewOne) {
    // The first balance reply is held back 600 ms, so it arrives after the asset has changed.
    messenger.scriptBalanceReplies(
        {FakeReply::json(200, QJsonObject{{"ok", true}, {"ZEB", 100}, {"Qira", 7}}).delayed(600)});
    app->presentSendMoney(note);
    SendMoneyWindowController* w = app->sendMoneyWC;
    // The slow request must be on its way before the switch, or the delayed reply would go to the
    // new asset instead.
    ASSERT_TRUE(waitFor([&] { return sent("/api/wallet").size() == 1; }));
    w->assetPopup->setCurrentIndex(1);
    w->refreshBalance();
    ASSERT_TRUE(waitFor([&] { return w->balanceLabel->text() == "잔액: 7"; }));
    // Waits past the 600 ms, so the late reply for ZEB has come in; showing it would turn the 7
    // into 100.
    QTest::qWait(900);
    EXPECT_EQ(w->balanceLabel->text(), "잔액: 7");
    // The reply has no entry for this asset; the label then shows "?" and not a zero that would
    // look like a real balance.
    w->assetPopup->setCurrentIndex(3);
    w->refreshBalance();
    ASSERT_TRUE(waitFor([&] { return w->balanceLabel->text() == "잔액: ?"; }));
}

TEST_F(SendMoney, FriendListsOfEveryShape) {
    SendMoneyWindowController* w = open();
    w->friendFilterField->setText("없는사람");
    w->applyFriendFilter();
    // A filter that matches nobody leaves one row in the box, not an empty one.
    EXPECT_EQ(SocialUi::rowCount(w->friendsBox), 1);
    vesk.setFriendListReply("me", {});
    // bob is chosen while the old list still holds him, so the reload has a choice to clear. After
    // it the same pick is ignored.
    w->pickTo("bob");
    w->loadFriends();
    ASSERT_TRUE(waitFor([&] { return w->friendIDs.isEmpty(); }));
    EXPECT_TRUE(w->toField->text().isEmpty()) << "a friend no longer listed is no longer chosen";
    w->pickTo("bob");
    EXPECT_TRUE(w->selectedTo.isEmpty());
}

// A transaction id of 66 or 130 characters without a blank is shown whole, never cut: the status wraps
// inside it, in the window, as much of it on screen as the same text drawn on one unbounded line.
TEST_F(SendMoney, ALongTransactionIdIsShownWhole) {
    for (const int length : {66, 130}) {
        SCOPED_TRACE(length);
        // The repeated pattern gives 180 characters, cut to 64 or 128; with "0x" in front that
        // makes 66 or 130.
        const QString txid = "0x" + QString("9f3a1c").repeated(30).left(length - 2);
        // Counts the pixels that stand out from the background by more than 60 in lightness,
        // darker or lighter, so it works with either kind of palette and passes over faint
        // smoothed edges.
        const auto ink = [](const QImage& image, const QColor& paper) {
            qsizetype count = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) {
                    const QColor c = image.pixelColor(x, y);
                    count += std::abs(c.lightness() - paper.lightness()) > 60;
                }
            return count;
        };
        struct Case {
            const char* name;
            bool retry; // the id is the answer to the retry of an unconfirmed transfer
            QString told;
        } cases[] = {
            {"a new transfer", false, "완료: " + txid},
            {"the retry of an unconfirmed one", true, "지난 송금이 처리되었습니다 (" + txid + ")"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // The fixed reply set further down would still be in force in the next round, so the
            // route is handed back first.
            server.route("vesk", "POST", "/api/wallet/send", {}); // the fake messenger answers
            SendMoneyWindowController* w = open();
            fill(w, "10", c.name);
            // Makes the unconfirmed transfer first; the form then stays untouched, so the next
            // send is its retry.
            if (c.retry) {
                messenger.scriptSends({{FakeMessenger::SendFault::appliedThen502, {}}});
                sendAndWait(w);
            }
            server.route("vesk", "POST", "/api/wallet/send",
                         {FakeReply::json(200, QJsonObject{{"ok", true}, {"txid", txid}})});
            sendAndWait(w);
            ASSERT_EQ(w->statusLabel->text(), c.told);
            EXPECT_TRUE(w->window->rect().contains(w->statusLabel->geometry()));
            const QColor paper = w->statusLabel->palette().color(QPalette::Window);
            const QImage shown = w->statusLabel->grab().toImage();
            // Wide enough to draw the text without a break, and three lines high with the baseline
            // at two, so nothing is clipped above or below.
            QImage line(4000, 3 * w->statusLabel->fontMetrics().height(), QImage::Format_ARGB32);
            line.fill(paper);
            QPainter painter(&line);
            painter.setFont(w->statusLabel->font());
            painter.setPen(w->statusLabel->palette().color(QPalette::WindowText));
            painter.drawText(QPoint(0, 2 * w->statusLabel->fontMetrics().height()), c.told);
            painter.end();
            // Wrapping can change how single glyphs are smoothed, which the missing 7 percent
            // allows for. A label that cut off a tenth of the text would fall below the limit.
            EXPECT_GE(double(ink(shown, paper)), 0.93 * double(ink(line, paper)));
            w->window->close();
        }
    }
}
