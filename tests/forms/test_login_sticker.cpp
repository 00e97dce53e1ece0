#include "core/app_paths.h"
#include "core/error_log.h"
#include "core/keychain_bundle.h"
#include "core/lumora_config.h"
#include "core/palette.h"
#include "core/user_notice.h"
#include "form_fixture.h"
#include "forms/form_clicks.h"
#include "forms/login_sticker.h"
#include "net/lumora_identity_auth.h"
#include "support/late_keychain_read.h"

#include <QApplication>
#include <QFile>
#include <QFontInfo>
#include <QJsonArray>
#include <cstdio>
#include <unistd.h>

namespace {

const QString loginForm =
    QStringLiteral("루모라 로그인\n\n아이디: \n비밀번호: \n\n<로그인>  <회원가입>  <로그인없이 사용>");
const QByteArray vesk = "vesk";

// Everything written to stderr while it lives goes to a file instead.
class StderrCapture {
public:
    StderrCapture() {
        std::fflush(stderr);
        saved_ = dup(2);
        file_ = std::tmpfile();
        dup2(fileno(file_), 2);
    }
    ~StderrCapture() { release(); }
    QByteArray release() {
        if (saved_ < 0) return text_;
        std::fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        saved_ = -1;
        std::rewind(file_);
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0)
            text_.append(buf, qsizetype(n));
        std::fclose(file_);
        return text_;
    }

private:
    int saved_ = -1;
    FILE* file_ = nullptr;
    QByteArray text_;
};

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class LoginSticker : public FormsTest {
protected:
    void messengerReplies(FakeReply reply) { server.route("vesk", "POST", "/api/auth/login", {reply}); }
    static FakeReply messengerOk(const QString& id) {
        return FakeReply::json(
            200,
            QJsonObject{
                {"ok", true}, {"id", id}, {"token", "vt-" + id}, {"name", "이름" + id}, {"role", "member"}});
    }
    void feedReplies(int delayMs) {
        server.route("feed", "POST", "/api/channels",
                     {FakeReply::json(200, R"({"ok":true})").delayed(delayMs)});
        server.route(
            "feed", "GET", "/api/feed",
            {FakeReply::json(200, R"({"ok":true,"brand":{"id":"b1","제목":"새 소식"}})").delayed(delayMs)});
    }
    // Types the id into the form and the password into its field.
    StickyController* filledForm(const QString& id, const QString& pw) {
        StickyController* n = openLogin();
        typeAfter(n, "아이디:", id);
        n->login.pwOverlay->setText(pw);
        return n;
    }
};

} // namespace

TEST_F(LoginSticker, ALogInSendsEveryRequestAndClosesWhileRepliesArePending) {
    const QString pw = QStringLiteral(" Zq7-secret ");
    cloud.setPassword("kps", pw);
    ChannelPrefs::set(ChannelPrefs::eventKey, false);
    messengerReplies(messengerOk("kps").delayed(1500));
    feedReplies(1500);
    QStringList toasts;
    UserNotice::setToastSink([&](const QString& m, double) { toasts << m; });
    StderrCapture err;

    StickyController* n = filledForm("  kps \t", pw);
    ASSERT_TRUE(n);
    EXPECT_TRUE(n->login.pwOverlay->isVisible());
    click(n, "<로그인>");
    ASSERT_TRUE(waitFor([&] { return n->textView->text().contains("로그인 완료 ✓"); }));
    EXPECT_FALSE(n->login.pwOverlay->isVisible());
    EXPECT_TRUE(n->textView->text().contains("\n로그인 중…\n로그인 완료 ✓"));

    const auto idp = sent("idp", "/api/auth/login");
    ASSERT_EQ(idp.size(), 1);
    EXPECT_EQ(idp[0].jsonBody().value("id"), "kps") << "id trimmed";
    EXPECT_EQ(idp[0].jsonBody().value("password"), pw) << "password as typed";
    ASSERT_TRUE(waitFor([&] {
        return sent("feed", "/api/feed").size() == 1 && sent("vesk", "/api/auth/login").size() == 1 &&
               !sent("feed", "/api/channels").isEmpty();
    }));
    EXPECT_EQ(sent("vesk", "/api/auth/login")[0].jsonBody(), (QJsonObject{{"id", "kps"}, {"pw", pw}}));
    const auto channels = sent("feed", "/api/channels");
    ASSERT_EQ(channels.size(), 1);
    EXPECT_EQ(channels[0].jsonBody(),
              (QJsonObject{{"owner", "kps"}, {"brand", 1}, {"event", -1}, {"crew", 1}}));
    EXPECT_EQ(sent("feed", "/api/feed")[0].query, "owner=kps");
    const auto reads = [&](const QByteArray& query) {
        int count = 0;
        for (const ReceivedRequest& r : sent("memo", "/api/merge"))
            if (r.method == "GET" && r.query == query) ++count;
        return count;
    };
    ASSERT_TRUE(waitFor([&] { return reads("key=sticky") == 1 && reads("key=sticky_sets") == 1; }))
        << "the pull and the set list";
    EXPECT_EQ(LumoraSession::shared().memoOwner, "kps");

    // 1.5 s later the sticker is gone, with the messenger and the feed still unanswered.
    clock.advance(1.49);
    EXPECT_TRUE(app->notes.contains(n));
    clock.advance(0.02);
    EXPECT_FALSE(app->loginNote);
    EXPECT_TRUE(app->notes.isEmpty());
    EXPECT_FALSE(LumoraSession::shared().token) << "the messenger has not answered yet";
    ASSERT_TRUE(waitFor([&] { return LumoraSession::shared().token.has_value() && app->notes.size() == 1; }));
    EXPECT_EQ(LumoraSession::shared().token, "vt-kps");
    EXPECT_EQ(LumoraSession::shared().role, "member");
    EXPECT_EQ(toasts, QStringList{"루모라벡 연결됨 — 메시지·송금 사용 가능"});
    EXPECT_EQ(app->notes[0]->id, "feed-brand-b1");
    UserNotice::setToastSink({});

    // The password went out in the two log-in bodies and nowhere else.
    app->saveNow();
    ErrorLog::record(QStringLiteral("probe"));
    const QByteArray secret = pw.trimmed().toUtf8();
    int carrying = 0;
    for (const ReceivedRequest& r : server.requests())
        if (r.body.contains(secret) || r.query.contains(secret)) ++carrying;
    EXPECT_EQ(carrying, 2);
    EXPECT_FALSE(readAll(app->storeURL).contains(secret));
    EXPECT_FALSE(readAll(AppPaths::errorLogPath()).contains(secret));
    EXPECT_FALSE(err.release().contains(secret));
}

TEST_F(LoginSticker, AnotherAccountKeepsNothingOfThePreviousMessengerSession) {
    LumoraSession::shared().save("annA", "token-A", "에이", "admin");
    cloud.setPassword("bee", "pw-bee");
    messengerReplies(FakeReply::json(401, R"({"ok":false,"error":"bad"})"));
    feedReplies(0);
    // The panel shows while A's messenger session is held; log out of it to reach the form.
    StickyController* panel = openLogin();
    ASSERT_TRUE(panel->textView->text().startsWith("루모라 로그인\n\n로그인됨: annA\n\n<로그아웃>  <닫기>"));
    EXPECT_FALSE(panel->login.pwOverlay->isVisible()) << "no field on the panel";
    LumoraSession::shared().save("annA", "token-A", "에이", "admin"); // as if the log-out had not run
    app->closeLoginNote(panel);
    LumoraSession::shared().memoToken = QStringLiteral("annA.1.x"); // expired: the form opens

    StickyController* n = openLogin();
    ASSERT_TRUE(n->textView->text().startsWith(loginForm));
    typeAfter(n, "아이디:", "bee");
    n->login.pwOverlay->setText("pw-bee");
    n->login.pwOverlay->setFocus();
    QTest::keyClick(n->login.pwOverlay, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return sent("vesk", "/api/auth/login").size() == 1; }));
    waitUntil([] { return false; }, 100);
    const LumoraSession& s = LumoraSession::shared();
    EXPECT_EQ(s.lumoraId, "bee");
    EXPECT_EQ(s.memoOwner, "bee");
    EXPECT_FALSE(s.token || s.name || s.role) << "A's token, name and role are gone";
    QMutexLocker guard(&KCBundle::lock());
    const KCDict bundle = KCBundle::load();
    EXPECT_FALSE(bundle.contains("token") || bundle.contains("name") || bundle.contains("role"));
}

TEST_F(LoginSticker, WhileALogInIsInFlightOnlyTheTailLinesReactAndAFailureKeepsThePassword) {
    server.route("idp", "POST", "/api/auth/login",
                 {FakeReply::json(401, R"({"error":"invalid_credentials"})").delayed(600)});
    LoadedSets::set({"집"});
    StickyController* n = filledForm("kps", "wrong-pw");
    click(n, "<로그인>", /*twice=*/true); // a double click sends once
    ASSERT_TRUE(n->login.busy);
    QTest::keyClick(n->login.pwOverlay, Qt::Key_Return);
    click(n, "<로그인>");
    click(n, "<회원가입>");
    EXPECT_FALSE(n->login.signupMode) << "busy: the form's own tokens are ordinary text";

    click(n, "<브랜드 ✓>");
    EXPECT_FALSE(ChannelPrefs::get(ChannelPrefs::brandKey));
    EXPECT_TRUE(n->textView->text().contains("채널: <브랜드 ✗> <이벤트 ✓> <크루소식 ✓>"));
    click(n, "<마을>");
    EXPECT_EQ(app->features, QList<StickerFeatureKind>{StickerFeatureKind::village});
    click(n, "<집 ✓>");
    EXPECT_TRUE(LoadedSets::get().isEmpty()) << "the set is taken off this computer";
    EXPECT_TRUE(n->textView->text().contains("세트: 공용 ✓") && !n->textView->text().contains("<집"));

    ASSERT_TRUE(waitFor([&] { return !n->login.busy; }));
    EXPECT_EQ(sent("idp", "/api/auth/login").size(), 1);
    EXPECT_TRUE(n->textView->text().contains("\n로그인 중…\n로그인 실패: 아이디 또는 비밀번호가"));
    EXPECT_EQ(sent("feed", "/api/channels").size(), 1) << "the switch, for the typed id";
    EXPECT_EQ(n->login.pwOverlay->text(), "wrong-pw");
    EXPECT_TRUE(n->login.pwOverlay->isVisible());
    EXPECT_EQ(n->textView->textCursor().selectedText(), "") << "a taken click selects no word";
}

TEST_F(LoginSticker, EmptyFieldsAndATokenTypedEarlier) {
    struct Case {
        const char* name;
        QString id, pw;
    } cases[] = {{"no id", "", "pw"}, {"id of blanks", "   ", "pw"}, {"no password", "kps", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StickyController* n = filledForm(c.id, c.pw);
        click(n, "<로그인>");
        EXPECT_TRUE(n->textView->text().endsWith("\n아이디와 비밀번호를 입력하세요"));
        EXPECT_FALSE(n->login.busy);
        app->closeLoginNote(n);
    }
    // "<로그인>" typed above the form: that occurrence is the button, the form's own is plain text.
    StickyController* n = openLogin();
    QTextCursor start(n->textView->document());
    n->textView->setTextCursor(start);
    n->textView->insertPlainText("메모 <로그인> ");
    const auto typed = formTokenRect(n->textView, "<로그인>");
    const QString before = n->textView->text();
    const qsizetype formToken = before.indexOf("<로그인>", before.indexOf('\n'));
    QTextCursor c(n->textView->document());
    c.setPosition(int(formToken + 2));
    const QRect later = n->textView->cursorRect(c);
    QTest::mouseClick(n->textView->viewport(), Qt::LeftButton, {}, later.center());
    EXPECT_EQ(n->textView->text(), before) << "an ordinary click";
    EXPECT_EQ(n->textView->textCursor().position(), formToken + 2);
    QTest::mouseClick(n->textView->viewport(), Qt::LeftButton, {}, typed->center().toPoint());
    EXPECT_TRUE(n->textView->text().endsWith("아이디와 비밀번호를 입력하세요"));
    EXPECT_EQ(server.requests().size(), 0);
}

TEST_F(LoginSticker, SignUpChecksSendNothingAndTheGroupsReplyShowsOneGroup) {
    server.route("vesk", "GET", "/api/auth/groups",
                 {FakeReply::json(
                     200, R"({"groups":[{"id":"운영자","name":"운영"},{"id":"VIP","name":"브이아이피"}]})")});
    StickyController* n = filledForm("kps", "");
    const QString tail = loginTailLines(n->textView->text());
    click(n, "<회원가입>");
    EXPECT_TRUE(n->login.signupMode);
    EXPECT_EQ(n->textView->text(), signupFormText("kps", "그룹: <일반 ✓> <가족> <파트너>") + tail);
    ASSERT_TRUE(waitFor([&] { return n->textView->text().contains("그룹: <VIP ✓>\n"); }))
        << "only the other group, marked";
    EXPECT_EQ(n->login.signupGroup, "VIP");

    struct Case {
        const char* name;
        QString id, pw, referrer, code;
    } cases[] = {
        {"id too short", "ab", "secret1", "ref", "id"},
        {"id not ASCII", "김철수", "secret1", "ref", "id"},
        {"password too short", "kps", "12345", "ref", "pw"},
        {"no referrer", "kps", "secret1", "", "referrer_required"},
        {"referrer is the id in other letters", "kps", "secret1", "KPS", "referrer_self"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        n->setApplicationText(
            replacingFirstLineStartingWith(n->textView->text(), "아이디:", "아이디: " + c.id));
        n->setApplicationText(
            replacingFirstLineStartingWith(n->textView->text(), "소개자:", "소개자: " + c.referrer));
        n->login.pwOverlay->setText(c.pw);
        QTest::keyClick(n->login.pwOverlay, Qt::Key_Return); // Return signs up on the sign-up form
        ASSERT_TRUE(waitFor([&] { return !n->login.busy; }));
        EXPECT_TRUE(
            n->textView->text().endsWith("\n가입 중…\n가입 실패: " + LumoraIdentity::friendly(c.code)));
    }
    EXPECT_TRUE(sent("vesk", "/api/auth/signup").isEmpty());
    EXPECT_TRUE(sent("idp", "/api/auth/login").isEmpty());

    // Back to the log-in form: the id and the three tail lines stay, the status lines and password go.
    click(n, "<로그인으로>");
    EXPECT_EQ(n->textView->text(), loginFormText("kps") + tail);
    EXPECT_TRUE(n->login.pwOverlay->text().isEmpty());
}

TEST_F(LoginSticker, ALateGroupsReplyAfterTheSwitchBackChangesNothing) {
    server.route("vesk", "GET", "/api/auth/groups",
                 {FakeReply::json(200, R"({"groups":[{"id":"VIP","name":"v"}]})").delayed(300)});
    StickyController* n = filledForm("kps", "");
    click(n, "<회원가입>");
    click(n, "<로그인으로>");
    const QString shown = n->textView->text();
    ASSERT_TRUE(waitFor([&] { return sent("vesk", "/api/auth/groups").size() == 1; }));
    waitUntil([] { return false; }, 500);
    EXPECT_EQ(n->textView->text(), shown);
    EXPECT_EQ(n->login.signupGroup, "일반");
}

TEST_F(LoginSticker, ChannelSwitchesSendOnlyForAValidTypedId) {
    server.route("feed", "POST", "/api/channels", {FakeReply::json(200, R"({"ok":true})")});
    struct Case {
        const char* name;
        bool panel;
        QString id;
        bool sends;
    } cases[] = {
        {"valid owner id", false, "kps_01", true},
        {"e-mail id", false, "kps@mail.test", false},
        {"the panel", true, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        userDefaults()->remove(ChannelPrefs::eventKey);
        LumoraSession& s = LumoraSession::shared();
        if (c.panel) s.save("kps", "t", "n", "r");
        StickyController* n = openLogin();
        EXPECT_EQ(n->textView->text().contains("로그인됨: kps"), c.panel);
        if (!c.panel) typeAfter(n, "아이디:", c.id);
        const qsizetype before = sent("feed", "/api/channels").size();
        click(n, "<이벤트 ✓>");
        EXPECT_FALSE(ChannelPrefs::get(ChannelPrefs::eventKey));
        EXPECT_TRUE(n->textView->text().contains("\n채널: <브랜드 ✓> <이벤트 ✗> <크루소식 ✓>\n기능:"));
        waitUntil([] { return false; }, 150);
        const auto all = sent("feed", "/api/channels");
        ASSERT_EQ(all.size(), before + (c.sends ? 1 : 0));
        if (c.sends) {
            EXPECT_EQ(all.last().jsonBody(),
                      (QJsonObject{{"owner", c.id}, {"brand", 1}, {"event", -1}, {"crew", 1}}));
        }
        app->closeLoginNote(n);
        s.lumoraId = s.token = s.name = s.role = std::nullopt;
    }
}

TEST_F(LoginSticker, ThePanelLogsOutAndTheSetsLineLoadsAndUnloads) {
    LumoraSession::shared().save("kps", "t", "n", "r");
    LumoraSession::shared().saveMemo("kps", cloud.issueToken("kps", clock.now() + 3600));
    SetRegistryCache::known() = {"집", "회사"};
    StickyController* panel = openLogin();
    const std::optional<QString> host = app->hostSetName();
    const QString hostPart = host ? " · <" + *host + " ✓>" : QString();
    EXPECT_TRUE(panel->textView->text().endsWith("\n세트: 공용 ✓" + hostPart + " · <집> · <회사>"));

    const auto reads = [&] {
        int count = 0;
        for (const ReceivedRequest& r : sent("memo", "/api/merge"))
            count += r.method == "GET";
        return count;
    };
    click(panel, "<회사>");
    EXPECT_EQ(LoadedSets::get(), QStringList{"회사"});
    EXPECT_TRUE(panel->textView->text().endsWith("\n세트: 공용 ✓" + hostPart + " · <회사 ✓> · <집>"));
    ASSERT_TRUE(waitFor([&] { return reads() > 0; })) << "loading a set pulls";
    click(panel, "<회사 ✓>");
    EXPECT_TRUE(LoadedSets::get().isEmpty());
    EXPECT_TRUE(panel->textView->text().endsWith(" · <집> · <회사>"));

    click(panel, "<로그아웃>");
    EXPECT_FALSE(LumoraSession::shared().lumoraId || LumoraSession::shared().memoToken);
    ASSERT_TRUE(app->loginNote);
    EXPECT_NE(app->loginNote.data(), panel);
    EXPECT_EQ(app->notes, QList<StickyController*>{app->loginNote.data()});
    EXPECT_TRUE(app->loginNote->textView->text().startsWith(loginForm));
}

namespace {
// Where the password field should sit: right of "비밀번호:" on its line, in viewport coordinates.
QRect expectedField(StickyController* n) {
    const qsizetype at = n->textView->text().indexOf("비밀번호:");
    QTextCursor c(n->textView->document());
    c.setPosition(int(at + 5));
    return n->textView->cursorRect(c);
}
QRect fieldInViewport(StickyController* n) {
    const QLineEdit* f = n->login.pwOverlay;
    return QRect(n->textView->viewport()->mapFrom(n->window, f->geometry().topLeft()), f->size());
}
} // namespace

TEST_F(LoginSticker, ThePasswordFieldFollowsTextFontSizeAndScrolling) {
    StickyController* n = openLogin();
    struct Step {
        const char* name;
        std::function<void()> change;
    } steps[] = {
        {"opened", [] {}},
        {"a line typed above", [&] { typeAfter(n, "루모라 로그인", "\n메모 한 줄"); }},
        {"bigger font", [&] { n->setFontSize(20); }},
        {"wider note",
         [&] {
             n->setFrameProgrammatically({100, 100, 400, 300});
         }},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        s.change();
        QCoreApplication::processEvents();
        ASSERT_TRUE(n->login.pwOverlay->isVisible());
        const QRect want = expectedField(n), got = fieldInViewport(n);
        EXPECT_NEAR(got.left(), want.left(), 2);
        EXPECT_EQ(got.top(), want.top());
        EXPECT_EQ(got.height(), want.height());
        EXPECT_NEAR(got.right(), n->textView->viewport()->width() - 6, 2);
        EXPECT_EQ(QFontInfo(n->login.pwOverlay->font()).pixelSize(),
                  QFontInfo(n->textView->font()).pixelSize());
    }
    // Scrolled: it moves with its line, and goes when the line leaves the body.
    n->setFrameProgrammatically({100, 100, 240, 160});
    QCoreApplication::processEvents();
    QScrollBar* bar = n->textView->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 2);
    bar->setValue(1);
    QCoreApplication::processEvents();
    EXPECT_EQ(fieldInViewport(n).top(), expectedField(n).top());
    bar->setValue(bar->maximum());
    EXPECT_FALSE(n->login.pwOverlay->isVisible());
    bar->setValue(0);
    EXPECT_TRUE(n->login.pwOverlay->isVisible());
}

// A note builds no password field; the form builds one, over its header, and a second ask
// hands back the same field.
TEST_F(LoginSticker, OnlyTheFormBuildsThePasswordField) {
    StickyController* note = app->newNote(QStringLiteral("비밀번호: 아님"));
    ASSERT_TRUE(note);
    EXPECT_EQ(note->login.pwOverlay, nullptr);
    EXPECT_TRUE(note->window->findChildren<QLineEdit*>().isEmpty());

    StickyController* n = openLogin();
    ASSERT_TRUE(n && n->login.pwOverlay);
    EXPECT_EQ(n->window->findChildren<QLineEdit*>(), QList<QLineEdit*>{n->login.pwOverlay});
    EXPECT_EQ(n->loginPasswordField(), n->login.pwOverlay);
    const QObjectList stack = n->window->children();
    EXPECT_GT(stack.indexOf(n->login.pwOverlay), stack.indexOf(n->header)) << "drawn over the header";
    EXPECT_GT(stack.indexOf(n->login.pwOverlay), stack.indexOf(n->textView));
    EXPECT_TRUE(n->login.pwOverlay->isVisible());
}

TEST_F(LoginSticker, OpeningBringsTheOpenStickerForwardUnlessItIsAStalePanel) {
    LumoraSession& s = LumoraSession::shared();
    struct Case {
        const char* name;
        bool messengerSession;
        std::optional<QString> memoToken;
        bool panelFirst, sameNoteAfterExpiry;
    } cases[] = {
        {"form, then expired: the same form", false, std::nullopt, false, true},
        {"panel without a memo token", true, std::nullopt, true, true},
        {"panel, then expired: a fresh form", true, QStringLiteral("kps.4102444800.x"), true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        s.lumoraId = s.token = s.memoToken = std::nullopt;
        if (c.messengerSession) s.lumoraId = s.token = QStringLiteral("kps");
        s.memoToken = c.memoToken;
        StickyController* first = openLogin();
        EXPECT_EQ(first->textView->text().startsWith("루모라 로그인\n\n로그인됨: kps"), c.panelFirst);
        EXPECT_EQ(openLogin(), first) << "opening twice shows one note";
        if (c.memoToken) s.memoToken = QStringLiteral("kps.1.x");
        StickyController* again = openLogin();
        EXPECT_EQ(again == first, c.sameNoteAfterExpiry);
        EXPECT_EQ(app->notes.size(), 1);
        if (!c.sameNoteAfterExpiry) {
            EXPECT_TRUE(again->textView->text().startsWith(loginForm));
        }
        app->closeLoginNote(again);
    }
    // A sticker deleted through the header is gone from the list: opening builds a new one.
    StickyController* n = openLogin();
    app->notes.removeAll(n);
    EXPECT_NE(openLogin(), n);
    n->deleteLater();
}

// Opened while the user's note sits in the middle of the screen (the welcome's button, a later
// launch): the sticker goes beside it. With nothing holding the keyboard, the sticker takes it (that
// the user's active note keeps it is seen under X11: the offscreen platform activates every window
// it shows).
TEST_F(LoginSticker, OpensBesideTheUsersNote) {
    NoteInit init;
    init.id = "FIRST";
    init.fields.color = PALETTE[0].color;
    init.frame = {580, 327.5, 240, 220};
    init.text = QStringLiteral("첫 메모");
    init.app = app.get();
    auto* first = new StickyController(init);
    app->notes.append(first);
    first->window->show();

    StickyController* sticker = openLogin();
    ASSERT_TRUE(sticker);
    const ScreenRect s = sticker->frame(), n = first->frame();
    const bool overlap =
        s.minX() < n.maxX() && n.minX() < s.maxX() && s.minY() < n.maxY() && n.minY() < s.maxY();
    EXPECT_FALSE(overlap) << s.x << "," << s.y;
    app->closeLoginNote(sticker);

    first->window->hide();
    QApplication::setActiveWindow(nullptr);
    ASSERT_TRUE(QTest::qWaitFor([] { return !QApplication::activeWindow(); }));
    sticker = openLogin();
    ASSERT_TRUE(sticker);
    EXPECT_TRUE(QTest::qWaitForWindowActive(sticker->window));
    EXPECT_TRUE(sticker->textView->hasFocus());
}

TEST_F(LoginSticker, ALegacyMemoAccountSaysWhereToSwitch) {
    const QString token = cloud.issueToken("old1", clock.now() + 3600);
    server.route("memo", "POST", "/api/auth/login",
                 {FakeReply::json(200, QJsonObject{{"ok", true}, {"token", token}})});
    messengerReplies(FakeReply::json(401, R"({"ok":false})"));
    feedReplies(0);
    StickyController* n = filledForm("old1", "pw");
    click(n, "<로그인>");
    ASSERT_TRUE(waitFor([&] { return n->login.done; }));
    EXPECT_TRUE(n->textView->text().endsWith(
        "\n로그인 중…\n(기존 메모 계정 — 통합계정 전환은 id.lumora.test)\n로그인 완료 ✓"));
    EXPECT_EQ(LumoraSession::shared().memoToken, token);
}

TEST_F(LoginSticker, BothPressesOfADoubleClickOnATokenAreTaken) {
    StickyController* n = openLogin();
    const int caret = n->textView->textCursor().position();
    click(n, "<브랜드 ✓>", /*twice=*/true);
    EXPECT_TRUE(ChannelPrefs::get(ChannelPrefs::brandKey)) << "switched off and on again";
    EXPECT_TRUE(n->textView->text().contains("채널: <브랜드 ✓> <이벤트 ✓> <크루소식 ✓>"));
    EXPECT_EQ(n->textView->textCursor().selectedText(), "") << "no word selected";
    EXPECT_EQ(n->textView->textCursor().position(), caret) << "the caret stays";
}

// Once logged in, the password field stays hidden and empty while the sticker shows its last lines:
// the text's next layouts used to show it again.
TEST_F(LoginSticker, ThePasswordFieldStaysHiddenOnceLoggedIn) {
    cloud.setPassword("kps", "pw-1");
    messengerReplies(messengerOk("kps"));
    StickyController* n = filledForm("kps", "pw-1");
    ASSERT_TRUE(n);
    ASSERT_TRUE(n->login.pwOverlay->isVisible());
    click(n, "<로그인>");
    ASSERT_TRUE(waitFor([&] { return n->textView->text().contains("로그인 완료 ✓"); }));
    loginAppendLine(n, QStringLiteral("다음 줄"));
    for (int i = 0; i < 5; ++i) {
        QTest::qWait(20);
        EXPECT_FALSE(n->login.pwOverlay->isVisible());
    }
    EXPECT_TRUE(n->login.pwOverlay->text().isEmpty());
}

// A session that appears under the sticker (the keychain read after the launch's first paint) takes
// the place of a log-in form nobody typed into; a form being filled in stays the user's.
TEST_F(LoginSticker, AnUntouchedFormGivesWayToASessionThatAppeared) {
    struct Case {
        const char* name;
        QString id, pw;
        const char* line; // the third line afterwards
    } cases[] = {
        {"untouched", "", "", "로그인됨: kcs"},
        {"an id typed", "kps", "", "아이디: kps"},
        {"a password typed", "", "pw", "아이디: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LumoraSession& s = LumoraSession::shared();
        s.lumoraId = s.token = std::nullopt;
        std::unique_ptr<StickyController> n(makeLoginSticker(app.get(), {0, 0, 240, 220}, clock.now()));
        ASSERT_TRUE(n->textView->text().startsWith(loginForm));
        if (!c.id.isEmpty()) typeAfter(n.get(), "아이디:", c.id);
        n->login.pwOverlay->setText(c.pw);
        s.save("kcs", "t", "n", "r");
        loginStickerFollowSession(n.get());
        EXPECT_EQ(n->textView->text().section('\n', 2, 2), QString::fromUtf8(c.line));
    }
}

// A log-in through the sticker while the keychain the launch skipped is still being read (another
// keyring left the mark that it holds nothing, and this one holds kim's session and is slow): the
// sticker finishes and a key typed meanwhile is taken without waiting for the keychain, and once it
// answers, before or after a read gave up on it, it holds the new account's session alone, as does
// the next launch. A log-out made after the log-in wins, also over the messenger's late reply.
TEST_F(LoginSticker, ALogInDuringTheLateKeychainReadIsStoredWholeForTheNewAccount) {
    const KCDict kim = formerAccountSession();
    cloud.setPassword("lee", "pw-lee");
    feedReplies(0);
    for (const LateLogInCase& c : lateLogInCases) {
        SCOPED_TRACE(c.name);
        LumoraSession& s = LumoraSession::shared();
        LateKeychainRead late(kim, c.givenUp ? std::chrono::milliseconds(300) : std::chrono::seconds(20));
        ASSERT_TRUE(late.reading);
        // With a log-out to follow, the messenger answers only after it.
        messengerReplies(messengerOk("lee").delayed(c.logOut ? 700 : 0));
        const qsizetype messengerAsked = sent("vesk", "/api/auth/login").size();

        StickyController* n = filledForm("lee", "pw-lee");
        ASSERT_TRUE(n);
        click(n, "<로그인>");
        ASSERT_TRUE(waitFor([&] { return n->textView->text().contains("로그인 완료 ✓"); }));
        QLineEdit typed;
        typed.show();
        QTest::keyClicks(&typed, "abc");
        EXPECT_EQ(typed.text(), "abc");
        if (c.givenUp) {
            EXPECT_FALSE(KCBundle::get("remoteK1")); // a sticker's keys: the read is given up on
        } else {
            EXPECT_EQ(late.state(), KeychainBundle::LoadState::notLoaded) << "nothing waited for it";
        }
        ASSERT_TRUE(waitFor([&] { return sent("vesk", "/api/auth/login").size() == messengerAsked + 1; }));
        KCDict expected;
        if (c.logOut) {
            app->logoutAction();
            waitUntil([] { return false; }, 1200); // the messenger's reply lands meanwhile
        } else {
            ASSERT_TRUE(waitFor([&] { return s.token.has_value(); }));
            expected = {{"lumoraId", "lee"}, {"token", "vt-lee"},  {"name", "이름lee"},
                        {"role", "member"},  {"memoOwner", "lee"}, {"memoToken", *s.memoToken}};
        }
        expectStoredWholeOnAnswer(late, expected);
        clock.advance(2); // the sticker closes
        app->closeLoginNote(app->loginNote);
    }
}
