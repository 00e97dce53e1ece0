#include "account/login_window.h"
#include "account/lumora_session.h"
#include "core/keychain.h"
#include "notes/note_views.h"
#include "notes/paper_widgets.h"
#include "support/fake_service_server.h"
#include "support/late_keychain_read.h"
#include "support/recording_app.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Records what had happened by the time the cloud pull started.
class PullRecordingApp : public RecordingApp {
public:
    std::function<void()> onPull;
    int pulls = 0;
    void cloudSyncPullMerge() override {
        ++pulls;
        if (onPull) onPull();
    }
};

class LoginWindow : public testing::Test {
protected:
    void SetUp() override {
        KC::use(std::make_shared<MemorySecretStore>());
        LumoraSession& s = LumoraSession::shared();
        s.lumoraId = s.token = s.name = s.role = s.memoOwner = s.memoToken = std::nullopt;
        LoginWindowController::Services services;
        services.identity = {server.serviceBase("idp"), server.serviceBase("memo"),
                             server.serviceBase("vesk"), [](int) { return 0.01; }};
        services.vesk = {server.serviceBase("vesk")};
        services.openUrl = [this](const QUrl& url) { opened << url; };
        services.identitySiteHost = "id.example.test";
        wc = std::make_unique<LoginWindowController>(&app, services);
    }
    void TearDown() override {
        wc.reset();
        LumoraSession& s = LumoraSession::shared();
        s.lumoraId = s.token = s.name = s.role = s.memoOwner = s.memoToken = std::nullopt;
    }
    QString status() const { return wc->statusLabel->text(); }

    FakeServiceServer server;
    PullRecordingApp app;
    QList<QUrl> opened;
    std::unique_ptr<LoginWindowController> wc;
};

} // namespace

TEST_F(LoginWindow, EmptyFieldsAreRefusedAndBlankPasswordsSentAsTyped) {
    server.route("idp", "POST", "/api/auth/login", {FakeReply::json(401, R"({"error":"cred"})")});
    struct Case {
        const char* name;
        QString id, pw;
        bool sent;
    } cases[] = {
        {"both empty", "", "", false},
        {"blank id", " \t ", "pw", false},
        {"empty password", "kim", "", false},
        {"blank password goes as typed", "kim", "  ", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype before = server.requestCount();
        wc->idField->setText(c.id);
        wc->pwField->setText(c.pw);
        wc->doLogin();
        if (!c.sent) {
            EXPECT_EQ(status(), loginWindowEmptyText);
            QCoreApplication::processEvents();
            EXPECT_EQ(server.requestCount(), before);
            continue;
        }
        EXPECT_EQ(status(), "로그인 중…");
        ASSERT_TRUE(waitUntil([&] { return status().startsWith("로그인 실패: "); }, 15000));
        EXPECT_EQ(server.requests("idp", "/api/auth/login").last().jsonBody()["password"].toString(), "  ");
    }
    EXPECT_FALSE(LumoraSession::shared().memoOwner);
}

TEST_F(LoginWindow, ShowFillsTheMessengerIdAndReturnMovesOrLogsIn) {
    LumoraSession::shared().lumoraId = "vesk-id";
    LumoraSession::shared().memoOwner = "memo-owner";
    wc->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(wc->window));
    EXPECT_EQ(wc->idField->text(), "vesk-id");
    EXPECT_TRUE(wc->idField->hasFocus());
    EXPECT_TRUE(wc->idRule->focused());
    QTest::keyClick(wc->idField, Qt::Key_Return);
    EXPECT_TRUE(wc->pwField->hasFocus());
    EXPECT_TRUE(wc->pwRule->focused());
    EXPECT_FALSE(wc->idRule->focused());
    EXPECT_EQ(status(), "");
    QTest::keyClicks(wc->pwField, "pw");
    QTest::keyClick(wc->pwField, Qt::Key_Return);
    EXPECT_EQ(status(), "로그인 중…");
    EXPECT_EQ(wc->pwField->echoMode(), QLineEdit::Password);
}

// Returns pressed while a log-in is out send nothing more; once its answer is in, the next one goes.
TEST_F(LoginWindow, OneLogInRequestAtATime) {
    server.route("idp", "POST", "/api/auth/login", {FakeReply::json(401, R"({"error":"cred"})")});
    wc->show();
    wc->idField->setText("kim");
    wc->pwField->setText("pw");
    wc->pwField->setFocus();
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(wc->pwField, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return status().startsWith("로그인 실패: "); }, 15000));
    QTest::qWait(100);
    EXPECT_EQ(server.requests("idp", "/api/auth/login").size(), 1);
    QTest::keyClick(wc->pwField, Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return server.requests("idp", "/api/auth/login").size() == 2; }, 15000));
}

// The labels show whole and the links are drawn underlined, as their font says.
TEST_F(LoginWindow, LabelsWholeAndLinksUnderlined) {
    wc->show();
    for (QLabel* label : wc->content->findChildren<QLabel*>()) {
        if (label == wc->statusLabel) continue;
        SCOPED_TRACE(label->text().toStdString());
        EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width());
    }
    for (LinkButton* link : {wc->loginLink, wc->signupLink}) {
        SCOPED_TRACE(link->text().toStdString());
        ASSERT_TRUE(link->font().underline());
        // A row of ink under the text, as long as most of the text.
        const QImage image = link->grab().toImage();
        const int textWidth = QFontMetrics(link->font()).horizontalAdvance(link->text());
        int longest = 0;
        for (int y = image.height() / 2; y < image.height(); ++y) {
            int run = 0;
            for (int x = 0; x < image.width(); ++x) {
                const QColor px = image.pixelColor(x, y);
                const bool dark = px.alpha() > 128 && px.lightness() < 100;
                run = dark ? run + 1 : 0;
                longest = std::max(longest, run);
            }
        }
        EXPECT_GT(longest, textWidth * 2 / 3) << "no underline";
    }
}

TEST_F(LoginWindow, RollUpKeepsTheTopEdge) {
    wc->window->setGeometry(300, 200, 240, 220);
    const int top = wc->window->geometry().top();
    for (int round = 0; round < 2; ++round) {
        wc->toggleCollapse();
        EXPECT_EQ(wc->window->height(), 24);
        EXPECT_EQ(wc->window->geometry().top(), top);
        EXPECT_FALSE(wc->content->isVisibleTo(wc->window));
        wc->toggleCollapse();
        EXPECT_EQ(wc->window->height(), 220);
        EXPECT_EQ(wc->window->geometry().top(), top);
    }
    // Rolled up with no height kept: down to 220.
    wc->window->setGeometry(300, 200, 240, 24);
    wc->collapsed = true;
    wc->expandedHeight.reset();
    wc->toggleCollapse();
    EXPECT_EQ(wc->window->height(), 220);
    EXPECT_EQ(wc->window->geometry().top(), 200);
}

TEST_F(LoginWindow, SignupPageThroughTheOpener) {
    wc->openSignupPage();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0], QUrl("https://id.example.test/signup"));
}

// After the unified log-in the window is gone before the pull and the messenger log-in go out; a
// failing messenger log-in as another account leaves nothing of the previous messenger session.
TEST_F(LoginWindow, SuccessClosesFirstAndAnotherAccountDropsTheOldMessengerSession) {
    LumoraSession& s = LumoraSession::shared();
    s.save("old", "old-token", "옛 이름", "admin");
    server.route("idp", "POST", "/api/auth/login", {FakeReply::json(200, R"({"idpToken":"kim.1"})")});
    server.route("vesk", "POST", "/api/auth/login", {FakeReply::json(401, R"({"error":"비밀번호 오류"})")});
    bool visibleAtPull = true;
    qsizetype veskAtPull = -1;
    app.onPull = [&] {
        visibleAtPull = wc->window->isVisible();
        veskAtPull = server.requests("vesk", "/api/auth/login").size();
    };
    wc->show();
    wc->idField->setText(" kim ");
    wc->pwField->setText("pw1234");
    wc->doLogin();
    ASSERT_TRUE(waitUntil([&] { return server.requests("vesk", "/api/auth/login").size() == 1; }, 15000));
    EXPECT_EQ(app.pulls, 1);
    EXPECT_FALSE(visibleAtPull);
    EXPECT_EQ(veskAtPull, 0);
    EXPECT_EQ(status(), "로그인 성공");
    EXPECT_EQ(server.requests("idp", "/api/auth/login")[0].jsonBody()["id"].toString(), "kim");
    EXPECT_EQ(server.requests("vesk", "/api/auth/login")[0].jsonBody()["pw"].toString(), "pw1234");
    QTest::qWait(100);
    EXPECT_EQ(s.memoOwner, "kim");
    EXPECT_EQ(s.lumoraId, "kim");
    EXPECT_FALSE(s.token);
    EXPECT_FALSE(s.name);
    EXPECT_FALSE(s.role);
}

TEST_F(LoginWindow, MessengerSessionFollowsTheLogIn) {
    server.route("idp", "POST", "/api/auth/login", {FakeReply::json(200, R"({"idpToken":"kim.1"})")});
    server.route("vesk", "POST", "/api/auth/login",
                 {FakeReply::json(200, R"({"ok":true,"token":"vt","name":"김","role":"user"})")});
    wc->idField->setText("kim");
    wc->pwField->setText("pw1234");
    wc->doLogin();
    LumoraSession& s = LumoraSession::shared();
    ASSERT_TRUE(waitUntil([&] { return s.token.has_value(); }, 15000));
    EXPECT_EQ(s.lumoraId, "kim");
    EXPECT_EQ(s.token, "vt");
    EXPECT_EQ(s.name, "김");
    EXPECT_EQ(s.role, "user");
}

// A log-in through the window while the keychain the launch skipped is still being read (another
// keyring left the mark that it holds nothing, and this one holds kim's session and is slow): the
// window finishes without waiting for the keychain, and once it answers, before or after a read gave
// up on it, it holds the new account's session alone, as does the next launch. A log-out made after
// the log-in wins, also over the messenger's late reply.
TEST_F(LoginWindow, ALogInDuringTheLateKeychainReadIsStoredWholeForTheNewAccount) {
    const KCDict kim = formerAccountSession();
    for (const LateLogInCase& c : lateLogInCases) {
        SCOPED_TRACE(c.name);
        LumoraSession& s = LumoraSession::shared();
        LateKeychainRead late(kim, c.givenUp ? std::chrono::milliseconds(300) : std::chrono::seconds(20));
        ASSERT_TRUE(late.reading);
        server.route("idp", "POST", "/api/auth/login",
                     {FakeReply::json(200, R"({"idpToken":"lee.4102444800.i"})")});
        server.route("vesk", "POST", "/api/auth/login",
                     {FakeReply::json(200, R"({"ok":true,"id":"lee","token":"vt","name":"이","role":"user"})")
                          .delayed(c.logOut ? 700 : 0)});
        const qsizetype messengerAsked = server.requests("vesk", "/api/auth/login").size();

        wc->show();
        wc->idField->setText("lee");
        wc->pwField->setText("pw1234");
        wc->doLogin();
        ASSERT_TRUE(waitUntil([&] { return status() == "로그인 성공"; }, 15000));
        if (c.givenUp) {
            EXPECT_FALSE(KCBundle::get("remoteK1")); // a sticker's keys: the read is given up on
        } else {
            EXPECT_EQ(late.state(), KeychainBundle::LoadState::notLoaded) << "nothing waited for it";
        }
        ASSERT_TRUE(waitUntil(
            [&] { return server.requests("vesk", "/api/auth/login").size() == messengerAsked + 1; }, 15000));
        KCDict expected;
        if (c.logOut) {
            s.clear();                             // the menu's log-out
            waitUntil([] { return false; }, 1200); // the messenger's reply lands meanwhile
        } else {
            ASSERT_TRUE(waitUntil([&] { return s.token.has_value(); }, 15000));
            expected = {{"lumoraId", "lee"}, {"token", "vt"},      {"name", "이"},
                        {"role", "user"},    {"memoOwner", "lee"}, {"memoToken", *s.memoToken}};
        }
        expectStoredWholeOnAnswer(late, expected);
    }
}

namespace {
void pressKey(const char* key) {
    ASSERT_EQ(QProcess::execute("xdotool", {"key", "--clearmodifiers", key}), 0);
}
} // namespace

// Real key events under X11 (ctest: login_window_x11): Tab walks id → password → log-in link, and
// Escape closes the panel only while it is the active window.
TEST_F(LoginWindow, X11TabOrderAndEscape) {
    if (QGuiApplication::platformName() != "xcb")
        GTEST_SKIP() << "runs under Xvfb: ctest -R login_window_x11";
    wc->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(wc->window, 5000));
    ASSERT_TRUE(waitUntil([&] { return wc->idField->hasFocus(); }, 3000));
    pressKey("Tab");
    EXPECT_TRUE(waitUntil([&] { return wc->pwField->hasFocus(); }, 3000));
    pressKey("Tab");
    EXPECT_TRUE(waitUntil([&] { return wc->loginLink->hasFocus(); }, 3000));

    QWidget other;
    other.setGeometry(50, 50, 200, 100);
    other.show();
    other.raise();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other, 5000));
    pressKey("Escape");
    QTest::qWait(300);
    EXPECT_TRUE(wc->window->isVisible());

    wc->window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(wc->window, 5000));
    pressKey("Escape");
    EXPECT_TRUE(waitUntil([&] { return !wc->window->isVisible(); }, 3000));
}

// Ctrl+N in the log-in panel opens the new note in front of the panel, which floats above every
// other window (ctest: login_window_x11).
TEST_F(LoginWindow, X11NewNoteFromThePanelOpensInFrontOfIt) {
    if (QGuiApplication::platformName() != "xcb")
        GTEST_SKIP() << "runs under Xvfb: ctest -R login_window_x11";
    RecordingApp real;
    real.buildMenu();
    real.presentLoginWindowController();
    QWidget* panel = real.loginWC->window;
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel, 5000));
    pressKey("ctrl+n");
    ASSERT_TRUE(
        waitUntil([&] { return real.notes.size() == 1 && real.notes[0]->window->isActiveWindow(); }, 5000));
    QWidget* note = real.notes[0]->window;
    QTest::qWait(300);
    // The window manager's stacking order, bottom to top.
    QProcess xprop;
    xprop.start("xprop", {"-root", "_NET_CLIENT_LIST_STACKING"});
    ASSERT_TRUE(xprop.waitForFinished(5000));
    QList<quint64> order;
    for (const QString& id :
         QString::fromUtf8(xprop.readAllStandardOutput()).section('#', 1).split(',', Qt::SkipEmptyParts))
        order << id.trimmed().toULongLong(nullptr, 16);
    const qsizetype noteAt = order.indexOf(quint64(note->winId())),
                    panelAt = order.indexOf(quint64(panel->winId()));
    ASSERT_GE(noteAt, 0);
    ASSERT_GE(panelAt, 0);
    EXPECT_GT(noteAt, panelAt) << "the new note opened under the log-in panel";
}
