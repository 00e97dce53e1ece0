// The envelope menu and the inbox in a real X session: real clicks and real typing (xdotool).
#include "social_fixture.h"

#include "features/feature_engine.h"
#include "features/feature_form.h"
#include "features/feature_services.h"
#include "features/feature_sticker.h"
#include "features/transfer_question.h"
#include "features/wallet_sticker.h"
#include "support/root_screen.h"
#include "support/test_files.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QScreen>
#include <QWindow>

namespace {

bool xdotool(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The same, with the event loop running meanwhile: what xdotool does reaches the windows as it happens,
// as a user's input would, not in one burst once it is over.
bool xdotoolLive(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    return QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 20000) &&
           p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool clickAt(const QPoint& global) {
    return xdotool({"mousemove", QString::number(global.x()), QString::number(global.y()), "click", "1"});
}

bool clickOn(QWidget* w) {
    return clickAt(w->mapToGlobal(w->rect().center()));
}

QString stickerJson(const QString& text) {
    StickerBody b;
    b.text = text;
    b.width = 240;
    b.height = 220;
    return QString::fromUtf8(b.encode().value());
}

} // namespace

class X11Social : public SocialTest {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "runs under Xvfb: ctest -R 'x11_social_windows|x11_transfer_question'";
        SocialTest::SetUp();
    }
    StickyController* shownNote(const QString& text) {
        StickyController* n = app->add("X" + text, text);
        n->window->show();
        n->window->raise();
        n->window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(n->window));
        return n;
    }
};

TEST_F(X11Social, RealClicksOpenTheMenuAndSendFromItsWindow) {
    StickyController* n = shownNote("X11로 보내는 메모");
    ASSERT_TRUE(clickOn(n->veskButton));
    QMenu* menu = nullptr;
    ASSERT_TRUE(waitFor([&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())); }));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    QAction* item = menu->actions().value(0);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->text(), "루모라벡로 보내기");
    ASSERT_TRUE(clickAt(menu->mapToGlobal(menu->actionGeometry(item).center())));
    ASSERT_TRUE(waitFor([&] { return app->sendMsgWC && app->sendMsgWC->window->isVisible(); }));
    SendMessageWindowController* c = app->sendMsgWC;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(c->window));
    ASSERT_TRUE(waitFor([&] { return c->friendIDs.size() == 2 && SocialUi::rowCount(c->friendsBox) == 2; }));

    // The rows are ordered by id: bob first.
    QPushButton* bobRow = nullptr;
    for (QPushButton* b : c->friendsBox.column->findChildren<QPushButton*>())
        if (b->text().startsWith("bob ")) bobRow = b;
    ASSERT_TRUE(bobRow);
    ASSERT_TRUE(waitFor([&] { return bobRow->isVisible(); }));
    ASSERT_TRUE(clickOn(bobRow));
    ASSERT_TRUE(waitFor([&] { return c->peerField->text() == "bob"; }));

    // "보내기" sits at its frame from the bottom left (252, 32, 72 x 28) in the 340 x 470 window.
    EXPECT_EQ(c->sendButton->geometry(), QRect(252, 470 - 32 - 28, 72, 28));
    ASSERT_TRUE(clickOn(c->sendButton));
    ASSERT_TRUE(waitFor([&] { return vesk.messages().size() == 1; }));
    EXPECT_EQ(vesk.messages().first().body, "X11로 보내는 메모");
    ASSERT_TRUE(waitFor([&] { return !c->window->isVisible(); }));
}

TEST_F(X11Social, AnInboxPollLeavesTheKeyboardWithTheNote) {
    vesk.addFriendSticker("me", "bob", stickerJson("밥이 보낸 것"));
    vesk.addStrangerSticker("me", "eve", stickerJson("모르는 사람"));
    StickyController* n = shownNote("");
    ASSERT_TRUE(clickOn(n->textView));
    ASSERT_TRUE(waitFor([&] { return n->textView->hasFocus() && n->window->isActiveWindow(); }));
    ASSERT_TRUE(xdotool({"type", "--delay", "20", "abc"}));
    ASSERT_TRUE(waitFor([&] { return n->textView->toPlainText() == "abc"; }));

    app->pollStickerInboxIfLoggedIn();
    ASSERT_TRUE(waitFor([&] { return app->inboxWC && app->inboxWC->window->isVisible(); }));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(app->inboxWC->window));
    QTest::qWait(300); // the window manager has had its chance to move the focus
    // Space and Return would press a focused "안 보기"; they must land in the note.
    ASSERT_TRUE(xdotool({"type", "--delay", "20", "de f"}));
    ASSERT_TRUE(xdotool({"key", "Return"}));
    ASSERT_TRUE(xdotool({"type", "--delay", "20", "g"}));
    ASSERT_TRUE(waitFor([&] { return n->textView->toPlainText() == "abcde f\ng"; }))
        << n->textView->toPlainText().toStdString();
    EXPECT_TRUE(n->window->isActiveWindow());
    EXPECT_FALSE(app->inboxWC->window->isActiveWindow());
    EXPECT_EQ(app->inboxWC->strangerItems.size(), 1) << "nothing was dismissed";
    EXPECT_EQ(app->inboxWC->friendItems.size(), 1);
    QTest::qWait(200);
    EXPECT_TRUE(vesk.dismissed().isEmpty());
    EXPECT_TRUE(vesk.opened().isEmpty());
}

// A hurried user against a service that moves money once per idempotency key: every row is one
// transfer as the user meant it, made with real clicks and keys, and pays once (the last: never).
class X11Pay : public X11Social {
protected:
    void SetUp() override {
        X11Social::SetUp();
        if (IsSkipped()) return;
        vesk.addUser("me", "나", {}, QJsonObject{{"ZEB", 1000}, {"LMR", 1000}});
        savedFeatures = featureServices();
        featureServices().vesk = socialServices().vesk;
        // The question's reading delay runs in real time, as the user's input does.
        featureServices().clock = &Clock::real();
        socialServices().clock = &Clock::real();
    }
    void TearDown() override {
        if (!IsSkipped()) featureServices() = savedFeatures;
        X11Social::TearDown();
    }
    StickyController* openWallet() {
        app->presentFeature(StickerFeatureKind::wallet);
        StickyController* w = findFeatureSticker(app->notes, StickerFeatureKind::wallet);
        EXPECT_TRUE(w && QTest::qWaitForWindowExposed(w->window));
        EXPECT_TRUE(waitFor([&] { return lineOf(w, "잔액:").contains("LMR "); }));
        return w;
    }
    void fillWallet(StickyController* w, const QString& amount) {
        featureSetLine(w, "받는이:", "받는이: bob");
        featureSetLine(w, "금액:", "금액: " + amount);
        featureSetLine(w, "메모:", "메모: ");
    }
    static QString lineOf(StickyController* n, const QString& prefix) {
        for (const QString& l : n->textView->text().split('\n'))
            if (l.startsWith(prefix)) return l;
        return {};
    }
    static QString lastLine(StickyController* n) { return n->textView->text().section('\n', -1); }
    static QPoint tokenAt(StickyController* n, const QString& token) {
        const auto rect = featureTokenRect(n, token);
        EXPECT_TRUE(rect);
        return n->textView->viewport()->mapToGlobal(rect ? rect->center().toPoint() : QPoint());
    }
    static bool doubleClickAt(const QPoint& p) {
        return xdotool({"mousemove", QString::number(p.x()), QString::number(p.y()), "click", "--repeat", "2",
                        "--delay", "300", "1"});
    }
    SendMoneyWindowController* openSendMoney(const QString& amount, const QString& asset = "ZEB") {
        StickyController* n = app->add("P" + QString::number(app->notes.size()), "메모");
        app->presentSendMoney(n);
        SendMoneyWindowController* c = app->sendMoneyWC;
        EXPECT_TRUE(QTest::qWaitForWindowExposed(c->window));
        EXPECT_TRUE(waitFor([&] { return c->friendIDs.size() == 2; }));
        c->pickTo("bob");
        c->assetPopup->setCurrentIndex(c->assetPopup->findData(asset));
        c->amountField->setText(amount);
        c->memoField->clear();
        return c;
    }
    // Clicks an answer of a paying window's question, once the box is on screen and can be read.
    bool answer(const QPointer<QMessageBox>& box, const QString& label) {
        if (!waitFor([&] { return box && box->isVisible(); }) || !QTest::qWaitForWindowExposed(box))
            return false;
        for (QAbstractButton* b : box->buttons())
            if (b->text() == label) return waitFor([&] { return b->isEnabled(); }) && clickOn(b);
        return false;
    }
    // Clicks a wallet token as a new press: past the moment in which a click counts as the last one's.
    bool press(StickyController* w, const QString& token) {
        toFront(w->window);
        QTest::qWait(600);
        return clickAt(tokenAt(w, token));
    }
    static void toFront(QWidget* window) {
        window->raise();
        window->activateWindow();
        QTest::qWait(200);
    }
    // Waits for the service to fall quiet: no request for a while.
    void quiet() {
        qsizetype seen = -1;
        while (seen != server.requestCount()) {
            seen = server.requestCount();
            QTest::qWait(700);
        }
    }
    enum class Where { wallet, sendMoney };
    // The paying window's question once its press matched the unconfirmed transfer.
    std::function<QPointer<QMessageBox>()> question;
    // Opens the paying window over a transfer of `amount` left unconfirmed in the other one; answers
    // the point of its paying button.
    QPoint payingWindow(Where where, bool rightEdge, const QString& amount) {
        using F = FakeMessenger::SendFault;
        if (where == Where::wallet) {
            SendMoneyWindowController* c = openSendMoney(amount, "LMR");
            messenger.scriptSends({{F::appliedThen502, {}}});
            toFront(c->window);
            EXPECT_TRUE(clickOn(c->sendButton));
            EXPECT_TRUE(waitFor([&] { return c->statusLabel->text().startsWith("전송 결과를"); }))
                << c->statusLabel->text().toStdString();
            c->window->hide();
            StickyController* w = openWallet();
            fillWallet(w, amount);
            if (rightEdge) {
                const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
                w->window->move(screen.right() - w->window->frameGeometry().width(), w->window->y());
                EXPECT_TRUE(
                    waitFor([&] { return w->window->frameGeometry().right() >= screen.right() - 8; }));
            }
            toFront(w->window);
            // The caret on the title line, where a held key types nothing into the form.
            w->textView->moveCursor(QTextCursor::Start);
            question = [w] { return w->feature ? w->feature->walletQuestion : QPointer<QMessageBox>(); };
            // The sticker's height set so that the box, centred over it, opens with its answers under
            // "<보내기>" (as a user met it): asked once, measured, cancelled.
            EXPECT_TRUE(clickAt(tokenAt(w, "<보내기>")));
            EXPECT_TRUE(waitFor([&] { return bool(question()); }));
            const QPointer<QMessageBox> probe = question();
            EXPECT_TRUE(probe && QTest::qWaitForWindowExposed(probe));
            if (probe) {
                const QAbstractButton* first = probe->buttons().value(0);
                const int below = tokenAt(w, "<보내기>").y() - first->mapToGlobal(first->rect().center()).y();
                probe->close();
                const int height = w->window->height() + 2 * below;
                w->window->resize(w->window->width(), height);
                EXPECT_TRUE(waitFor([&] { return w->window->height() == height; }));
                QTest::qWait(600); // the next click is a press of its own
            }
            return tokenAt(w, "<보내기>");
        }
        StickyController* w = openWallet();
        fillWallet(w, amount);
        messenger.scriptSends({{F::appliedThen502, {}}});
        EXPECT_TRUE(clickAt(tokenAt(w, "<보내기>")));
        EXPECT_TRUE(waitFor([&] { return lastLine(w).startsWith("응답 없음"); }));
        app->closeFeatureNote(w);
        SendMoneyWindowController* c = openSendMoney(amount, "LMR");
        toFront(c->window);
        question = [c] { return c->question; };
        return c->sendButton->mapToGlobal(c->sendButton->rect().center());
    }
    FeatureServices savedFeatures;
};

TEST_F(X11Pay, EachTransferPaysOnce) {
    using F = FakeMessenger::SendFault;
    const FakeMessenger::Fault fast{F::none, {}, 0};
    struct Case {
        const char* name;
        std::function<void()> act;
        int debits;
    } cases[] = {
        {"wallet <보내기> double-clicked",
         [&] {
             StickyController* w = openWallet();
             fillWallet(w, "10");
             messenger.scriptSends({fast});
             ASSERT_TRUE(doubleClickAt(tokenAt(w, "<보내기>")));
             ASSERT_TRUE(waitFor([&] { return lastLine(w).endsWith("✓"); }));
         },
         1},
        {"send-money 송금 double-clicked",
         [&] {
             SendMoneyWindowController* c = openSendMoney("10");
             messenger.scriptSends({fast});
             ASSERT_TRUE(doubleClickAt(c->sendButton->mapToGlobal(c->sendButton->rect().center())));
             ASSERT_TRUE(waitFor([&] { return c->statusLabel->text().startsWith("완료: "); }));
         },
         1},
        {"Space held on the focused 송금",
         [&] {
             SendMoneyWindowController* c = openSendMoney("10");
             ASSERT_TRUE(clickOn(c->memoField));
             ASSERT_TRUE(waitFor([&] { return c->memoField->hasFocus(); }));
             ASSERT_TRUE(xdotool({"key", "Tab"}));
             ASSERT_TRUE(waitFor([&] { return c->sendButton->hasFocus(); }));
             messenger.scriptSends({fast});
             // Auto-repeat as the window system delivers it: a press and a release every 0.1 s.
             ASSERT_TRUE(xdotool({"key", "--repeat", "30", "--delay", "100", "space"}));
             ASSERT_TRUE(waitFor([&] { return c->statusLabel->text().startsWith("완료: "); }));
         },
         1},
        {"no answer, the wallet closed and opened, the same transfer",
         [&] {
             StickyController* w = openWallet();
             fillWallet(w, "10");
             messenger.scriptSends({{F::appliedThen502, {}}});
             ASSERT_TRUE(clickAt(tokenAt(w, "<보내기>")));
             ASSERT_TRUE(waitFor([&] { return lastLine(w).startsWith("응답 없음"); }));
             app->closeFeatureNote(w);
             w = openWallet();
             fillWallet(w, "10");
             ASSERT_TRUE(clickAt(tokenAt(w, "<보내기>")));
             ASSERT_TRUE(answer(w->feature->walletQuestion, repeatAnswerText));
             ASSERT_TRUE(waitFor([&] { return lastLine(w).startsWith("지난 송금이 처리되었습니다 (tx-"); }));
         },
         1},
        {"no answer in the wallet, the same transfer from the send-money window",
         [&] {
             StickyController* w = openWallet();
             fillWallet(w, "10");
             messenger.scriptSends({{F::appliedThen502, {}}});
             ASSERT_TRUE(clickAt(tokenAt(w, "<보내기>")));
             ASSERT_TRUE(waitFor([&] { return lastLine(w).startsWith("응답 없음"); }));
             app->closeFeatureNote(w);
             SendMoneyWindowController* c = openSendMoney("10", "LMR");
             ASSERT_TRUE(clickOn(c->sendButton));
             ASSERT_TRUE(answer(c->question, repeatAnswerText));
             ASSERT_TRUE(waitFor(
                 [&] { return c->statusLabel->text().startsWith("지난 송금이 처리되었습니다 (tx-"); }));
         },
         1},
        {"11 unanswered, then 20, then 11 again (two transfers)",
         [&] {
             SendMoneyWindowController* c = openSendMoney("11");
             const auto press = [&](const char* outcome, const QString& reply = {}) {
                 ASSERT_TRUE(clickOn(c->sendButton));
                 if (!reply.isEmpty()) {
                     ASSERT_TRUE(answer(c->question, reply));
                 }
                 ASSERT_TRUE(waitFor([&] { return c->statusLabel->text() == "송금 중…"; }));
                 ASSERT_TRUE(waitFor([&] { return c->statusLabel->text().startsWith(outcome); }));
             };
             messenger.scriptSends({{F::appliedThen502, {}}});
             press("전송 결과를");
             c->amountField->setText("20");
             messenger.scriptSends({{F::appliedThen502, {}}});
             press("전송 결과를");
             // 11 again after the form changed: asked, and the repeat is the earlier transfer.
             c->amountField->setText("11");
             press("지난 송금이 처리되었습니다 (tx-", repeatAnswerText);
         },
         2},
        {"out, in as another account, 송금 in the window still open",
         [&] {
             SendMoneyWindowController* c = openSendMoney("10");
             logOut();
             logIn("kcs");
             ASSERT_TRUE(clickOn(c->sendButton));
             ASSERT_TRUE(waitFor([&] { return !c->window->isVisible(); }));
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        logIn();
        const int before = messenger.debits();
        c.act();
        quiet();
        EXPECT_EQ(messenger.debits() - before, c.debits);
        for (StickyController* w = nullptr; (w = findFeatureSticker(app->notes, StickerFeatureKind::wallet));)
            app->closeFeatureNote(w);
        delete app->sendMoneyWC.data();
    }
    EXPECT_EQ(messenger.balance("kcs", "ZEB").toInteger(), 0) << "nothing reached the other account's friend";

    // A deliberate second transfer of the same amount: the amount typed away and back.
    logIn();
    SendMoneyWindowController* c = openSendMoney("10");
    ASSERT_TRUE(clickOn(c->sendButton));
    ASSERT_TRUE(waitFor([&] { return c->statusLabel->text().startsWith("완료: "); }));
    const int before = messenger.debits();
    ASSERT_TRUE(clickOn(c->amountField));
    ASSERT_TRUE(xdotool({"key", "End", "BackSpace"}));
    ASSERT_TRUE(xdotool({"type", "0"}));
    ASSERT_TRUE(waitFor([&] { return c->amountField->text() == "10"; }));
    ASSERT_TRUE(clickOn(c->sendButton));
    ASSERT_TRUE(waitFor([&] { return messenger.debits() == before + 1; }));
}

// A retry is the same transfer, a new payment is new, and the user is told which: each row as a hurried
// user does it, with real clicks and keys, what the user is told at the end and the debits it made.
TEST_F(X11Pay, ARetryIsTheSameTransferAndANewPaymentIsNew) {
    using F = FakeMessenger::SendFault;
    const QString earlier = QStringLiteral("지난 송금이 처리되었습니다 (tx-");
    QString amount; // each row its own transfer
    std::optional<FileSizeLimit> full;
    QStringList notices;
    // The wallet's transfer goes out and its answer is lost.
    const auto unconfirmedInWallet = [&] {
        StickyController* w = openWallet();
        fillWallet(w, amount);
        messenger.scriptSends({{F::appliedThen502, {}}});
        EXPECT_TRUE(clickAt(tokenAt(w, "<보내기>")));
        EXPECT_TRUE(waitFor([&] { return lastLine(w).startsWith("응답 없음"); }));
        return w;
    };
    // The application as it starts again over the same data folder, its launch notice read.
    const auto restart = [&](bool markChecked) {
        for (StickyController* w = nullptr; (w = findFeatureSticker(app->notes, StickerFeatureKind::wallet));)
            app->closeFeatureNote(w);
        app = std::make_unique<SocialApp>();
        app->askTransfersChecked = [&, markChecked](const QString& text, std::function<void()> checked) {
            notices << text;
            if (markChecked) checked();
        };
        app->tellUnsettledTransfers();
        // Earlier rows that chose a new payment left their first transfer unsettled.
        EXPECT_TRUE(notices.value(notices.size() - 1).contains("bob " + amount + " LMR"));
    };
    // The same transfer again in a new wallet sticker, asked about and answered.
    const auto againInWallet = [&](const QString& reply) {
        StickyController* w = openWallet();
        fillWallet(w, amount);
        EXPECT_TRUE(clickAt(tokenAt(w, "<보내기>")));
        if (!reply.isEmpty()) {
            EXPECT_TRUE(answer(w->feature->walletQuestion, reply));
        }
        EXPECT_TRUE(waitFor([&] {
            const QString shown = lastLine(w);
            return !w->feature->busy && !shown.startsWith("대기 중") && !shown.startsWith("확인되지 않은") &&
                   !shown.startsWith("보내는 중");
        }));
        return lastLine(w);
    };
    // Unconfirmed in both windows with one key; one window's retry confirms it, then the other's press.
    const auto twoWindows = [&](bool walletRetriesFirst) {
        StickyController* w = unconfirmedInWallet();
        SendMoneyWindowController* c = openSendMoney(amount, "LMR");
        messenger.scriptSends({{F::appliedThen502, {}}});
        EXPECT_TRUE(clickOn(c->sendButton));
        EXPECT_TRUE(answer(c->question, repeatAnswerText));
        EXPECT_TRUE(
            waitFor([&] { return c->statusLabel->text().startsWith("전송 결과를 확인하지 못했습니다"); }));
        if (walletRetriesFirst) {
            EXPECT_TRUE(press(w, "<보내기>"));
            EXPECT_TRUE(waitFor([&] { return c->statusLabel->text().startsWith(earlier); }))
                << "the other window shows the outcome";
            EXPECT_TRUE(lastLine(w).startsWith(earlier));
            toFront(c->window);
            EXPECT_TRUE(clickOn(c->sendButton));
            EXPECT_TRUE(waitFor([&] { return c->statusLabel->text() == alreadyPaidText; }));
            return c->statusLabel->text();
        }
        EXPECT_TRUE(clickOn(c->sendButton));
        EXPECT_TRUE(waitFor([&] { return lastLine(w).startsWith(earlier); }))
            << "the other window shows the outcome";
        EXPECT_TRUE(c->statusLabel->text().startsWith(earlier));
        EXPECT_TRUE(press(w, "<보내기>"));
        EXPECT_TRUE(waitFor([&] { return lastLine(w) == alreadyPaidText; }));
        return lastLine(w);
    };
    struct Case {
        const char* name;
        std::function<QString()> act; // what the user is told last
        const char* told;
        int debits;
    } cases[] = {
        {"both windows unconfirmed, the wallet retries first", [&] { return twoWindows(true); },
         "이미 처리된 송금입니다", 1},
        {"both windows unconfirmed, the send-money window retries first", [&] { return twoWindows(false); },
         "이미 처리된 송금입니다", 1},
        {"unconfirmed, a restart, the notice, the earlier transfer repeated",
         [&] {
             unconfirmedInWallet();
             restart(false);
             return againInWallet(repeatAnswerText);
         },
         "지난 송금이 처리되었습니다 (tx-", 1},
        {"unconfirmed, a restart, the notice, a new payment",
         [&] {
             unconfirmedInWallet();
             restart(false);
             return againInWallet(newAnswerText);
         },
         "보냄 → bob", 2},
        {"unconfirmed, a restart, the notice marked checked, paid again",
         [&] {
             unconfirmedInWallet();
             restart(true);
             return againInWallet({});
         },
         "보냄 → bob", 2},
        {"send-money unconfirmed, the amount typed away and back, a new payment",
         [&] {
             SendMoneyWindowController* c = openSendMoney(amount, "LMR");
             messenger.scriptSends({{F::appliedThen502, {}}});
             EXPECT_TRUE(clickOn(c->sendButton));
             EXPECT_TRUE(waitFor([&] { return c->statusLabel->text().startsWith("전송 결과를"); }));
             EXPECT_TRUE(clickOn(c->amountField));
             EXPECT_TRUE(xdotool({"key", "End", "BackSpace"}));
             EXPECT_TRUE(xdotool({"type", amount.right(1)}));
             EXPECT_TRUE(waitFor([&] { return c->amountField->text() == amount; }));
             EXPECT_TRUE(clickOn(c->sendButton));
             EXPECT_TRUE(answer(c->question, newAnswerText));
             EXPECT_TRUE(waitFor([&] { return c->statusLabel->text().startsWith("완료: "); }));
             return c->statusLabel->text();
         },
         "완료: tx-", 2},
        {"a data folder that cannot be written, a restart, the earlier transfer repeated",
         [&] {
             unconfirmedInWallet();
             full.emplace(0);
             restart(false);
             return againInWallet(repeatAnswerText);
         },
         "지난 송금이 처리되었습니다 (tx-", 1},
        {"a data folder that cannot be written, a restart, a new payment",
         [&] {
             unconfirmedInWallet();
             full.emplace(0);
             restart(false);
             return againInWallet(newAnswerText);
         },
         "송금 기록을 저장하지 못해 보내지 않았습니다", 1},
    };
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        amount = QString::number(31 + row++);
        logIn();
        const int before = messenger.debits();
        const QString told = c.act();
        quiet();
        EXPECT_TRUE(told.startsWith(QString::fromUtf8(c.told))) << told.toStdString();
        EXPECT_EQ(messenger.debits() - before, c.debits);
        full.reset();
        for (StickyController* w = nullptr; (w = findFeatureSticker(app->notes, StickerFeatureKind::wallet));)
            app->closeFeatureNote(w);
        delete app->sendMoneyWC.data();
    }
}

// A transfer left unconfirmed, the same transfer pressed again in the other paying window, and input
// that began before the question "송금 확인" could be read: a double click on "<보내기>" (the sticker
// where it opens, and against the right edge of the screen, where the box is pushed under the
// pointer), keys held or hammered while a paying button is pressed. The box still stands afterwards,
// and the money moved once: the unconfirmed transfer's.
TEST_F(X11Pay, NoInputBeforeTheQuestionIsReadAnswersIt) {
    QString amount;
    QPointer<QMessageBox> box;
    const auto doubleClick = [&](int gapMs) {
        return [&, gapMs](const QPoint& at) {
            ASSERT_TRUE(xdotoolLive({"mousemove", QString::number(at.x()), QString::number(at.y()), "click",
                                     "--repeat", "2", "--delay", QString::number(gapMs), "1"}));
            // The second click met one of the box's answers.
            const QPointer<QMessageBox> asked = question();
            if (!asked) return; // answered: the row fails below
            bool onAnswer = false;
            for (const QAbstractButton* b : asked->buttons())
                onAnswer = onAnswer || QRect(b->mapToGlobal(QPoint()), b->size()).contains(at);
            EXPECT_TRUE(onAnswer) << "the row is no double click onto the box";
        };
    };
    // The key goes down before the press and stays down past the reading delay: the window system's
    // own repeat, or (`hammered`) a press and a release every 0.1 s. With `onButton` the keyboard is on
    // the send-money window's "송금", else on the wallet sticker's text.
    const auto held = [&](const char* key, bool hammered, bool onButton) {
        return [&, key, hammered, onButton](const QPoint& at) {
            if (onButton) {
                SendMoneyWindowController* c = app->sendMoneyWC;
                ASSERT_TRUE(clickOn(c->memoField));
                ASSERT_TRUE(waitFor([&] { return c->memoField->hasFocus(); }));
                ASSERT_TRUE(xdotool({"key", "Tab"}));
                ASSERT_TRUE(waitFor([&] { return c->sendButton->hasFocus(); }));
            }
            QProcess hammer;
            if (hammered)
                hammer.start("xdotool", {"key", "--repeat", "25", "--delay", "100", key});
            else
                ASSERT_TRUE(xdotool({"keydown", key}));
            QTest::qWait(300);
            // Space hammered on "송금" has pressed it already.
            if (!question()) {
                ASSERT_TRUE(xdotoolLive(
                    {"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"}));
            }
            if (hammered) {
                ASSERT_TRUE(QTest::qWaitFor([&] { return hammer.state() == QProcess::NotRunning; }, 20000));
            } else {
                QTest::qWait(int(transferQuestionReadingSeconds * 2500));
                ASSERT_TRUE(xdotool({"keyup", key}));
            }
        };
    };
    struct Case {
        const char* name;
        Where where;
        bool rightEdge;
        std::function<void(const QPoint&)> act;
    } cases[] = {
        {"<보내기> double-clicked, 60 ms", Where::wallet, false, doubleClick(60)},
        {"<보내기> double-clicked, 150 ms", Where::wallet, false, doubleClick(150)},
        {"<보내기> double-clicked, 300 ms", Where::wallet, false, doubleClick(300)},
        {"<보내기> double-clicked, 450 ms", Where::wallet, false, doubleClick(450)},
        {"<보내기> at the right edge double-clicked, 60 ms", Where::wallet, true, doubleClick(60)},
        {"<보내기> at the right edge double-clicked, 150 ms", Where::wallet, true, doubleClick(150)},
        {"<보내기> at the right edge double-clicked, 300 ms", Where::wallet, true, doubleClick(300)},
        {"<보내기> at the right edge double-clicked, 450 ms", Where::wallet, true, doubleClick(450)},
        {"<보내기> clicked, Space held", Where::wallet, false, held("space", false, false)},
        {"<보내기> clicked, Return held", Where::wallet, false, held("Return", false, false)},
        {"<보내기> clicked, Return hammered", Where::wallet, false, held("Return", true, false)},
        {"송금 clicked, Space held on it", Where::sendMoney, false, held("space", false, true)},
        {"송금 clicked, Return held on it", Where::sendMoney, false, held("Return", false, true)},
        {"송금 pressed by Space hammered on it", Where::sendMoney, false, held("space", true, true)},
        {"송금 clicked, Return hammered on it", Where::sendMoney, false, held("Return", true, true)},
    };
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        amount = QString::number(51 + row++);
        logIn();
        box.clear();
        const int before = messenger.debits();
        const QPoint paying = payingWindow(c.where, c.rightEdge, amount);
        const qsizetype sends = messenger.sendBodies().size();
        c.act(paying);
        box = question();
        // Past the reading delay, counted from the last input.
        QTest::qWait(int(transferQuestionReadingSeconds * 1000) + 800);
        EXPECT_TRUE(box && box->isVisible()) << "the box still stands";
        quiet();
        EXPECT_EQ(messenger.sendBodies().size(), sends) << "the question sent nothing";
        EXPECT_EQ(messenger.debits() - before, 1);
        if (box) box->close();
        for (StickyController* w = nullptr; (w = findFeatureSticker(app->notes, StickerFeatureKind::wallet));)
            app->closeFeatureNote(w);
        delete app->sendMoneyWC.data();
    }
}

// Out, and in as another account with a slow balance service that then fails: real clicks on
// "<보내기>" pay nothing, each saying why, until that account's balances are on the sticker; then the
// press pays from it.
TEST_F(X11Pay, AfterALogInAsAnotherAccountNoPressPaysUntilItsBalancesShow) {
    vesk.addUser("kcs", "김철수", {}, QJsonObject{{"LMR", 500}});
    logIn();
    StickyController* w = openWallet();
    fillWallet(w, "10");
    logOut();
    ASSERT_TRUE(waitFor([&] { return lineOf(w, "잔액:") == walletLoginLine; }));
    messenger.scriptBalanceReplies({FakeReply::html(502, "<html>bad gateway</html>").delayed(1500)});
    logIn("kcs");
    ASSERT_TRUE(press(w, "<보내기>"));
    EXPECT_TRUE(waitFor([&] { return lastLine(w).startsWith("계정이 바뀌어 잔액을 새로 불러옵니다"); }));
    ASSERT_TRUE(waitFor([&] { return lineOf(w, "잔액:").startsWith("잔액: 조회 실패"); }));
    ASSERT_TRUE(press(w, "<보내기>"));
    EXPECT_TRUE(waitFor([&] { return lastLine(w).startsWith("잔액을 불러오지 못해 보내지 않았습니다"); }));
    ASSERT_TRUE(waitFor([&] { return lineOf(w, "잔액:") == "잔액: LMR 500 · Qira 0"; }));
    quiet();
    EXPECT_TRUE(messenger.sendBodies().isEmpty()) << "nothing paid before the balances showed";
    ASSERT_TRUE(press(w, "<보내기>"));
    EXPECT_TRUE(waitFor([&] { return lastLine(w) == "보냄 → bob 10 LMR ✓"; }));
    quiet();
    EXPECT_EQ(messenger.balance("kcs", "LMR").toInteger(), 490);
    EXPECT_EQ(messenger.balance("me", "LMR").toInteger(), 1000);
}

// The program held up (SIGSTOP) from the moment the box maps, 1.3 s and 3 s, while the user acts on it
// as the real window system delivers it: input made in the second after the box showed, or before its
// buttons showed ready, answers nothing however late it is handled; the same input made once they show
// ready answers (a new transfer: one debit). Escape cancels at once. The box's waiting text is read off
// the X server's picture.
TEST_F(X11Pay, AHeldUpProgramTakesNoInputMadeBeforeTheBoxCouldBeRead) {
    enum class Input { doubleClickAtEdge, click, altN, escape };
    enum class When { during, lateInTheHold, after };
    const qint64 self = QCoreApplication::applicationPid();
    // Stops this process as soon as a box "송금 확인" is exposed, for `hold` seconds, and meanwhile
    // runs `meanwhile` (shell commands timed from the stop).
    struct Stopper : QObject {
        double hold = 0;
        QString meanwhile;
        qint64 pid = 0;
        bool started = false;
        QPointer<QMessageBox> box; // the box that showed
        bool shown = false;
        bool eventFilter(QObject* o, QEvent* e) override {
            auto* w = qobject_cast<QWindow*>(o);
            if (!box && e->type() == QEvent::Expose && w && w->isExposed() &&
                w->title() == QStringLiteral("송금 확인")) {
                for (QWidget* top : QApplication::topLevelWidgets())
                    if (top->windowHandle() == w) box = qobject_cast<QMessageBox*>(top);
                shown = true;
                if (hold <= 0) return false;
                started = true;
                const QString p = QString::number(pid);
                QProcess::startDetached(
                    "sh", {"-c", QString("kill -STOP %1; (sleep %2; kill -CONT %1) & %3; wait")
                                     .arg(p, QString::number(hold), meanwhile.isEmpty() ? ":" : meanwhile)});
            }
            return false;
        }
    };
    struct Case {
        const char* name;
        Where where;
        Input input;
        double hold;
        When when;
        bool answers;
    } cases[] = {
        {"double click at the right edge, held 1.3 s", Where::wallet, Input::doubleClickAtEdge, 1.3,
         When::during, false},
        {"double click at the right edge, held 3 s", Where::wallet, Input::doubleClickAtEdge, 3, When::during,
         false},
        {"wallet, a click on 새 송금, held 1.3 s", Where::wallet, Input::click, 1.3, When::during, false},
        {"wallet, a click on 새 송금, held 3 s", Where::wallet, Input::click, 3, When::during, false},
        {"wallet, a click on 새 송금 at 2 s, held 3 s", Where::wallet, Input::click, 3, When::lateInTheHold,
         false},
        {"wallet, Alt+N, held 1.3 s", Where::wallet, Input::altN, 1.3, When::during, false},
        {"wallet, Alt+N, held 3 s", Where::wallet, Input::altN, 3, When::during, false},
        {"send-money, a click on 새 송금, held 1.3 s", Where::sendMoney, Input::click, 1.3, When::during,
         false},
        {"send-money, a click on 새 송금, held 3 s", Where::sendMoney, Input::click, 3, When::during, false},
        {"send-money, Alt+N, held 1.3 s", Where::sendMoney, Input::altN, 1.3, When::during, false},
        {"send-money, Alt+N, held 3 s", Where::sendMoney, Input::altN, 3, When::during, false},
        {"double click at the right edge after the second, held 1.3 s", Where::wallet,
         Input::doubleClickAtEdge, 1.3, When::after, true},
        {"wallet, a click on 새 송금 after the second, held 3 s", Where::wallet, Input::click, 3, When::after,
         true},
        {"wallet, Alt+N after the second, held 1.3 s", Where::wallet, Input::altN, 1.3, When::after, true},
        {"send-money, a click on 새 송금 after the second, held 1.3 s", Where::sendMoney, Input::click, 1.3,
         When::after, true},
        {"send-money, Alt+N after the second, held 3 s", Where::sendMoney, Input::altN, 3, When::after, true},
        {"wallet, Escape at 0.2 s", Where::wallet, Input::escape, 0, When::during, false},
        {"send-money, Escape at 0.2 s", Where::sendMoney, Input::escape, 0, When::during, false},
    };
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString amount = QString::number(71 + row++);
        vesk.addUser("me", "나", {}, QJsonObject{{"ZEB", 1000}, {"LMR", 1000}}); // the money each row needs
        logIn();
        const QPoint paying = payingWindow(c.where, c.input == Input::doubleClickAtEdge, amount);
        // Where the box puts "새 송금": asked once, measured, cancelled.
        QPoint fresh;
        if (c.input != Input::doubleClickAtEdge) {
            EXPECT_TRUE(clickAt(paying));
            EXPECT_TRUE(waitFor([&] { return question() && question()->isVisible(); }));
            const QPointer<QMessageBox> probe = question();
            ASSERT_TRUE(probe && QTest::qWaitForWindowExposed(probe));
            for (QAbstractButton* b : probe->buttons())
                if (b->text() == newAnswerText) fresh = b->mapToGlobal(b->rect().center());
            probe->close();
            QTest::qWait(600);
        }
        const QString x = QString::number(fresh.x()), y = QString::number(fresh.y());
        const QString input = c.input == Input::click  ? QString("xdotool mousemove %1 %2 click 1").arg(x, y)
                              : c.input == Input::altN ? QStringLiteral("xdotool key alt+n")
                                                       : QStringLiteral("xdotool key Escape");
        const int before = messenger.debits();
        const qsizetype sends = messenger.sendBodies().size();
        Stopper stopper;
        stopper.pid = self;
        stopper.hold = c.hold;
        if (c.when == When::during && c.input != Input::doubleClickAtEdge)
            stopper.meanwhile =
                (c.input == Input::escape ? QStringLiteral("sleep 0.2; ") : QStringLiteral("sleep 0.3; ")) +
                input;
        if (c.when == When::lateInTheHold) stopper.meanwhile = QStringLiteral("sleep 2; ") + input;
        qApp->installEventFilter(&stopper);
        if (c.input == Input::escape) {
            // Escape at 0.2 s by the program's own count: nothing is held up.
            EXPECT_TRUE(clickAt(paying));
            ASSERT_TRUE(waitFor([&] { return stopper.shown; }));
            QTest::qWait(200);
            EXPECT_TRUE(xdotool({"key", "Escape"}));
            EXPECT_TRUE(waitFor([&] { return !question(); })) << "Escape closed the box at once";
        } else if (c.input == Input::doubleClickAtEdge && c.when == When::during) {
            EXPECT_TRUE(xdotoolLive({"mousemove", QString::number(paying.x()), QString::number(paying.y()),
                                     "click", "--repeat", "2", "--delay", "300", "1"}));
        } else {
            EXPECT_TRUE(clickAt(paying));
        }
        if (c.input != Input::escape) {
            EXPECT_TRUE(waitFor([&] { return stopper.shown; }));
        }
        qApp->removeEventFilter(&stopper);
        const QPointer<QMessageBox> box = stopper.box;
        if (c.input != Input::escape && box) {
            EXPECT_TRUE(c.hold == 0 || stopper.started) << "the program was held up";
            QAbstractButton* freshButton = nullptr;
            for (QAbstractButton* b : box->buttons())
                if (b->text() == newAnswerText) freshButton = b;
            ASSERT_TRUE(freshButton);
            ASSERT_TRUE(waitFor([&] { return !box || freshButton->isEnabled(); }));
            if (c.when == When::after) {
                QTest::qWait(300);
                const QPoint at = freshButton->mapToGlobal(freshButton->rect().center());
                EXPECT_EQ(at, c.input == Input::doubleClickAtEdge ? at : fresh)
                    << "the buttons stayed in place";
                if (c.input == Input::doubleClickAtEdge) {
                    EXPECT_TRUE(xdotoolLive({"mousemove", QString::number(at.x()), QString::number(at.y()),
                                             "click", "--repeat", "2", "--delay", "300", "1"}));
                } else {
                    EXPECT_TRUE(xdotoolLive(input.split(' ').mid(1)));
                }
            }
            QTest::qWait(800);
        }
        quiet();
        if (c.answers) {
            EXPECT_FALSE(box) << "the box was answered";
            EXPECT_EQ(messenger.debits() - before, 1) << "a new transfer";
        } else {
            EXPECT_EQ(bool(box), c.input != Input::escape) << "the box still stands";
            EXPECT_EQ(box, question());
            EXPECT_EQ(messenger.sendBodies().size(), sends) << "the question sent nothing";
            EXPECT_EQ(messenger.debits(), before);
        }
        if (box) box->close();
        for (StickyController* w = nullptr; (w = findFeatureSticker(app->notes, StickerFeatureKind::wallet));)
            app->closeFeatureNote(w);
        delete app->sendMoneyWC.data();
    }
}

// The box's own text says why its buttons wait, and then that they are ready, as the X server shows it:
// the pixels of its text on the screen are those the box paints for that text.
TEST_F(X11Pay, TheWaitingBoxSaysWhyOnScreen) {
    logIn();
    const QPoint paying = payingWindow(Where::sendMoney, false, "91");
    ASSERT_TRUE(clickAt(paying));
    ASSERT_TRUE(waitFor([&] { return question() && question()->isVisible(); }));
    const QPointer<QMessageBox> box = question();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
    auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_TRUE(label);
    // What the screen shows where the label stands, against what the box paints there now.
    const auto shown = [&] {
        const QRect area(label->mapToGlobal(QPoint()), label->size());
        const QImage screen = grabRootScreen().copy(area).convertToFormat(QImage::Format_RGB32);
        const QImage painted = box->grab(QRect(label->mapTo(box.data(), QPoint()), label->size()))
                                   .toImage()
                                   .convertToFormat(QImage::Format_RGB32);
        int differ = 0;
        for (int y = 0; y < std::min(screen.height(), painted.height()); ++y)
            for (int x = 0; x < std::min(screen.width(), painted.width()); ++x)
                differ += screen.pixel(x, y) != painted.pixel(x, y);
        EXPECT_EQ(screen.size(), painted.size());
        EXPECT_LT(differ, screen.width() * screen.height() / 100) << "the screen shows what the box paints";
        EXPECT_TRUE(checkPaper(grabRootScreen(), area, screen.pixelColor(0, 0), 0).hasInk) << "text is shown";
        return screen;
    };
    QTest::qWait(150); // painted and on screen, well inside the second
    ASSERT_FALSE(box->buttons().value(0)->isEnabled());
    EXPECT_EQ(label->text(), transferQuestionWaitText);
    const QImage waiting = shown();
    ASSERT_TRUE(waitFor([&] { return box->buttons().value(0)->isEnabled(); }));
    QTest::qWait(150);
    EXPECT_EQ(label->text(), transferQuestionReadyText);
    const QImage ready = shown();
    EXPECT_NE(waiting, ready) << "the screen shows that the buttons are ready";
    box->close();
}
