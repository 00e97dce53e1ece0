#include "core/app_paths.h"
#include "core/error_log.h"
#include "core/lumora_config.h"
#include "core/user_notice.h"
#include "form_fixture.h"
#include "forms/login_sticker.h"
#include "net/lumora_identity_auth.h"

#include <QFile>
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
        return sent("feed", "/api/feed").size() == 1 && sent("vesk", "/api/auth/login").size() == 1;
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
