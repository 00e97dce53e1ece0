// The re-authentication panel and its attempt limiter, against the fake identity server.
#include "account/reauth_panel.h"
#include "core/memo_token.h"
#include "net/lumora_identity_auth.h"
#include "support/fake_memo_cloud.h"
#include "support/fake_service_server.h"
#include "support/manual_clock.h"
#include "support/qt_print.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The limiter is one process-wide object, so the test resets it at both ends. Every call takes its
// time as an argument, which lets the lock's whole minute be checked without waiting.
TEST(AuthAttemptGuard, FiveFailuresLockForSixtySecondsAndASuccessStartsTheCountAgain) {
    AuthAttemptGuard& g = AuthAttemptGuard::shared();
    g.reset();
    const double t0 = 1000;
    for (int i = 0; i < 4; ++i)
        g.recordFailure(t0);
    EXPECT_TRUE(g.canAttempt(t0).ok);
    // Without this reset the next four failures would bring the count to eight, past the five that
    // lock.
    g.reset(); // a success
    for (int i = 0; i < 4; ++i)
        g.recordFailure(t0);
    EXPECT_TRUE(g.canAttempt(t0).ok) << "four after a success do not lock";
    g.recordFailure(t0);

    struct Case {
        const char* name;
        double at;
        bool ok;
        int wait;
    };
    // The lock runs from 1000 up to but not including 1060. At 1000.5 there are 59.5 s left,
    // reported as 60; at 1059 one second is left; at 1060 an attempt is allowed again and the wait
    // is 0.
    const Case cases[] = {
        {"right after the fifth", t0, false, 60},
        {"half a second later, rounded up", t0 + 0.5, false, 60},
        {"one second before the end", t0 + 59, false, 1},
        {"after sixty seconds", t0 + 60, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AuthAttemptGuard::Answer a = g.canAttempt(c.at);
        EXPECT_EQ(a.ok, c.ok);
        EXPECT_EQ(a.waitSec, c.wait);
    }
    // Four new failures stay below the limit only if the earlier five are no longer counted.
    for (int i = 0; i < 4; ++i)
        g.recordFailure(t0 + 61);
    EXPECT_TRUE(g.canAttempt(t0 + 61).ok) << "the count restarted when the lock began";
    g.reset();
}

// Runs the real panel and login client against the fake server. The panel and the fake cloud read
// the same manual clock, so a test moves both at once.
class ReauthPanel : public testing::Test {
protected:
    void SetUp() override {
        AuthAttemptGuard::shared().reset();
        cloud.setClock([this] { return clock.now(); });
        cloud.setPassword("u1", "right");
    }
    // Panels a failed test left open go before the fixture's members do, because their callbacks
    // hold this fixture and a pointer to its clock.
    void TearDown() override {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<StickerAuthPanel*>(w)) delete w;
        AuthAttemptGuard::shared().reset();
    }
    StickerAuthPanel* open(const QString& hint) {
        StickerAuthPanel::Options o;
        o.clock = &clock;
        const IdentityEndpoint at{cloud.idpBase(), cloud.memoBase(), server.serviceBase("vesk"),
                                  [](int) { return 0.01; }};
        // The endpoint is captured by value because the panel calls this after open() has
        // returned.
        o.login = [at](const QString& id, const QString& pw, StickerAuthCompletion done) {
            StickerAuthClient::login(at, id, pw, std::move(done));
        };
        StickerAuthPanel::present(
            {"루모라메모 동기화", "세션 만료 — 재로그인이 필요합니다", hint},
            [this](const StickerAuthResult& r) { results.append(r); }, o);
        // The panel is looked up among the visible top-level windows, so an earlier one must be
        // gone before the next open(). The result is null if none shows up in 3 s.
        StickerAuthPanel* panel = nullptr;
        waitUntil(
            [&] {
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (auto* p = qobject_cast<StickerAuthPanel*>(w); p && p->isVisible()) panel = p;
                return panel && panel->focusWidget();
            },
            3000);
        return panel;
    }
    // Confirms and waits for the answer (or for the panel to close).
    void confirm(QPointer<StickerAuthPanel> p, const QString& id, const QString& pw) {
        p->idField->setText(id);
        p->pwField->setText(pw);
        p->onConfirm();
        // A successful login deletes the panel, so the QPointer is tested before the button is
        // touched.
        waitUntil([&] { return !p || p->confirmBtn->isEnabled(); }, 5000);
    }

    // Declared before the cloud, which is constructed from it.
    FakeServiceServer server;
    FakeMemoCloud cloud{server};
    ManualClock clock{nowSeconds()};
    QList<StickerAuthResult> results;
};

TEST_F(ReauthPanel, StartsInThePasswordFieldWhenTheIdIsKnown) {
    struct Case {
        const char* name;
        QString hint;
        bool inPassword;
    };
    const Case cases[] = {{"hint", "u1", true}, {"no hint", "", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StickerAuthPanel* p = open(c.hint);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->windowTitle(), "루모라 인증");
        EXPECT_EQ(p->idField->text(), c.hint);
        QWidget* expected = c.inPassword ? p->pwField : p->idField;
        waitUntil([&] { return p->focusWidget() == expected; }, 10000);
        EXPECT_EQ(p->focusWidget(), expected);
        // Leaves no visible panel for the next case's open() to pick up by mistake.
        delete p;
    }
}

TEST_F(ReauthPanel, EscapeTheCancelButtonAndTheCloseBoxEachReportCancelledOnce) {
    struct Case {
        const char* name;
        std::function<void(StickerAuthPanel*)> act;
    };
    const Case cases[] = {
        {"escape", [](StickerAuthPanel* p) { QTest::keyClick(p->pwField, Qt::Key_Escape); }},
        {"cancel button", [](StickerAuthPanel* p) { p->onCancel(); }},
        {"close box", [](StickerAuthPanel* p) { p->close(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        results.clear();
        QPointer<StickerAuthPanel> p = open("u1");
        ASSERT_TRUE(p);
        c.act(p);
        // Counting only after the panel is gone also catches a second report made while it closes.
        waitUntil([&] { return !p; }, 10000);
        ASSERT_EQ(results.size(), 1);
        EXPECT_EQ(results[0].kind, StickerAuthResult::Kind::cancelled);
        EXPECT_FALSE(p) << "the panel goes once it reported";
    }
}

TEST_F(ReauthPanel, WrongPasswordsCountUpToTheLockAndTheRightOneAfterItSucceeds) {
    QPointer<StickerAuthPanel> p = open("u1");
    ASSERT_TRUE(p);
    confirm(p, "  ", "x");
    EXPECT_EQ(p->errorLabel->text(), reauthEmptyText);
    EXPECT_EQ(server.requestCount(), 0);

    for (int i = 0; i < 5; ++i) {
        confirm(p, "u1", "wrong");
        ASSERT_TRUE(p);
        EXPECT_NE(p->errorLabel->text(), "확인 중…");
        EXPECT_EQ(p->pwField->selectedText(), "wrong") << "typing replaces the password";
    }
    EXPECT_TRUE(results.isEmpty()) << "a failure keeps the panel open";
    // The count is compared with itself later, so the test does not depend on how many requests
    // one login takes.
    const qsizetype sent = server.requestCount();
    // Even the right password is refused now. The manual clock has not moved since the fifth
    // failure, so the wait shown is exactly 60.
    confirm(p, "u1", "right");
    EXPECT_EQ(p->errorLabel->text(), "60" + reauthLockedSuffix);
    EXPECT_EQ(server.requestCount(), sent) << "a locked panel sends nothing";

    // Lands exactly on the end of the lock, the first moment an attempt is accepted.
    clock.advance(60);
    p->idField->setText("u1");
    p->pwField->setText("right");
    // Submits with the Return key instead of confirm(), so the keyboard path is covered too.
    QTest::keyClick(p->pwField, Qt::Key_Return);
    waitUntil([&] { return !p; }, 5000);
    ASSERT_EQ(results.size(), 1);
    EXPECT_EQ(results[0].kind, StickerAuthResult::Kind::success);
    EXPECT_EQ(results[0].owner, "u1");
    EXPECT_TRUE(results[0].token.startsWith("u1."));
    EXPECT_TRUE(AuthAttemptGuard::shared().canAttempt(clock.now()).ok);
}

} // namespace
