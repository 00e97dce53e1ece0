// The remote, chat and village stickers in a real X session (openbox): links open each kind once,
// the chat acknowledges only what the user can see, whatever window the window manager activates,
// real typing goes on in the input line while messages arrive, and a real double click sends once.
#include "fake_chat_messenger.h"
#include "fake_friend_picker.h"
#include "fake_remote_service.h"
#include "fake_village_service.h"
#include "feature_fixture.h"

#include "features/chat_sticker.h"

#include <QProcess>
#include <QTest>

namespace {

bool onX11() {
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

QString xdotool(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    if (!p.waitForFinished(10000) || p.exitStatus() != QProcess::NormalExit) return QStringLiteral("?");
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Real presses at a point of the widget; events are handled while xdotool runs, so a reply can land
// between two presses as it would for a user.
bool realClick(QWidget* on, QPointF at, int presses = 1) {
    const QPoint g = on->mapToGlobal(at.toPoint());
    QProcess p;
    p.start(QStringLiteral("xdotool"),
            {"mousemove", "--sync", QString::number(g.x()), QString::number(g.y()), "click", "--repeat",
             QString::number(presses), "--delay", "200", "1"});
    return QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 10000) &&
           p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The visible top-level windows with exactly this title.
int windowsTitled(const QString& title) {
    const QString ids = xdotool({"search", "--onlyvisible", "--name", "^" + title + "$"});
    return ids.isEmpty() ? 0 : int(ids.split('\n').size());
}

// A chat sticker opened as its link opens it, once its window is on screen.
StickyController* openChatSticker(FeatureFixture& f) {
    f.app.handleURL("zovidarodode://feature?kind=chat");
    waitUntil([&] { return findFeatureSticker(f.app.notes, StickerFeatureKind::chat) != nullptr; }, 5000);
    StickyController* note = findFeatureSticker(f.app.notes, StickerFeatureKind::chat);
    return note && QTest::qWaitForWindowExposed(note->window) ? note : nullptr;
}

// Amy logged in, her chat sticker connected to 김철수 and its room listed: where the chat tests start.
// Null when a step failed (the failure is reported).
StickyController* chatWithKim(FeatureFixture& f, FakeChatMessenger& messenger) {
    featureServices().vesk = {messenger.base()};
    messenger.addAccount("amy", "T-amy");
    f.logIn("amy", "T-amy");
    const auto pickers = FakeFriendPicker::install();
    StickyController* note = openChatSticker(f);
    const bool connected =
        note && f.click(note, "<친구 선택>") && !pickers->open.isEmpty() &&
        (pickers->open.last()->pick({"kim", "김철수", std::nullopt}), f.click(note, "<연결>")) &&
        waitUntil([&] { return note->feature->room && !f.server.requests("chat", "/api/msg/list").isEmpty(); },
                  10000);
    EXPECT_TRUE(connected) << "the chat sticker did not connect to 김철수";
    return connected ? note : nullptr;
}

} // namespace

TEST(X11Features, LinksOpenEachKindOnce) {
    if (!onX11()) GTEST_SKIP() << "runs under Xvfb: ctest -R x11_remote_chat_village";
    FeatureFixture f;
    FakeRemoteService remote(f.server);
    FakeVillageService village(f.server);
    for (int round = 0; round < 2; ++round)
        for (const char* kind : {"remote", "chat", "village"})
            f.app.handleURL(QStringLiteral("zovidarodode://feature?kind=") + kind);
    const struct {
        StickerFeatureKind kind;
        QString title;
    } kinds[] = {{StickerFeatureKind::remote, "클로드코드 리모트"},
                 {StickerFeatureKind::chat, "벡 채팅"},
                 {StickerFeatureKind::village, "루모라 마을"}};
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.title.toStdString());
        ASSERT_TRUE(waitUntil([&] { return windowsTitled(k.title) >= 1; }, 10000));
        QTest::qWait(200);
        EXPECT_EQ(windowsTitled(k.title), 1);
        int count = 0;
        for (StickyController* n : f.app.notes)
            count += n->feature && n->feature->kind == k.kind;
        EXPECT_EQ(count, 1);
    }
}

TEST(X11Features, ChatAcknowledgesOnlyWhenARealClickBringsItForward) {
    if (!onX11()) GTEST_SKIP() << "runs under Xvfb: ctest -R x11_remote_chat_village";
    FeatureFixture f;
    FakeChatMessenger messenger(f.server);
    StickyController* note = chatWithKim(f, messenger);
    ASSERT_TRUE(note);

    // Another window of the desktop is active: new messages show, nothing is acknowledged.
    QWidget other;
    other.setWindowTitle("다른 창");
    other.resize(300, 200);
    other.move(1200, 700);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    xdotool({"windowactivate", "--sync", QString::number(other.winId())});
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    messenger.post("dm-amy-kim", "kim", "하나");
    messenger.post("dm-amy-kim", "kim", "둘");
    const qsizetype lists = f.server.requests("chat", "/api/msg/list").size();
    f.clock.advance(15);
    ASSERT_TRUE(waitUntil([&] { return f.text(note).contains("김철수: 둘"); }, 5000))
        << f.text(note).toStdString();
    EXPECT_GT(f.server.requests("chat", "/api/msg/list").size(), lists);
    QTest::qWait(300);
    EXPECT_TRUE(messenger.acks().isEmpty());

    // A real click on the sticker's title line makes it the active window: one acknowledgement, of the
    // newest message.
    const QPoint at = note->textView->viewport()->mapToGlobal(QPoint(20, 6));
    xdotool({"mousemove", "--sync", QString::number(at.x()), QString::number(at.y()), "click", "1"});
    ASSERT_TRUE(waitUntil([&] { return messenger.acks().size() >= 1; }, 5000));
    QTest::qWait(300);
    ASSERT_EQ(messenger.acks().size(), 1);
    EXPECT_EQ(messenger.acks()[0].value("seq"), 2);
    EXPECT_EQ(messenger.acks()[0].value("room"), "dm-amy-kim");
    FriendPicker::setFactory({});
}

TEST(X11Features, ChatTypingStaysInTheInputLineAndADoubleClickSendsOnce) {
    if (!onX11()) GTEST_SKIP() << "runs under Xvfb: ctest -R x11_remote_chat_village";
    FeatureFixture f;
    FakeChatMessenger messenger(f.server);
    StickyController* note = chatWithKim(f, messenger);
    ASSERT_TRUE(note);
    note->window->resize(420, 640); // room for a full conversation without scrolling
    const auto input = [&] { return f.text(note).section('\n', -3, -3); };

    // A real click past the end of "입력: " puts the caret there; keys, a message, more keys.
    QWidget* viewport = note->textView->viewport();
    QTextCursor end(note->textView->document());
    end.setPosition(int(f.text(note).lastIndexOf("입력: ") + 4));
    ASSERT_TRUE(realClick(viewport, note->textView->cursorRect(end).center() + QPoint(40, 0)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return note->textView->hasFocus(); }, 5000));
    ASSERT_NE(xdotool({"type", "--delay", "40", "abc"}), "?");
    ASSERT_TRUE(QTest::qWaitFor([&] { return input() == "입력: abc"; }, 5000)) << input().toStdString();
    messenger.post("dm-amy-kim", "kim", "새 소식");
    f.clock.advance(20);
    ASSERT_TRUE(waitUntil([&] { return f.text(note).contains("김철수: 새 소식"); }, 5000));
    ASSERT_NE(xdotool({"type", "--delay", "40", "def"}), "?");
    ASSERT_TRUE(QTest::qWaitFor([&] { return input() == "입력: abcdef"; }, 5000))
        << f.text(note).toStdString();

    // A real double click on "<보내기>" against an instant refusal: the outcome is in before the second
    // press, which sends nothing and leaves it on show.
    // A full conversation: the failure takes the place of the oldest line, so the button stays put.
    for (int i = 0; i < 8; ++i)
        messenger.post("dm-amy-kim", "kim", "m" + QString::number(i));
    f.clock.advance(20);
    ASSERT_TRUE(waitUntil([&] { return f.text(note).contains("김철수: m7"); }, 5000));
    messenger.failSends({"전송 거부", "전송 거부"});
    const auto button = featureTokenRect(note, "<보내기>");
    ASSERT_TRUE(button);
    ASSERT_TRUE(realClick(viewport, button->center(), 2));
    ASSERT_TRUE(waitUntil([&] { return messenger.sends().size() >= 1 && !note->feature->busy; }, 5000));
    QTest::qWait(500);
    EXPECT_EQ(messenger.sends().size(), 1);
    EXPECT_EQ(messenger.sends()[0].value("body"), "abcdef");
    EXPECT_EQ(f.text(note).section('\n', -4, -4), "전송 실패: 전송 거부");
    EXPECT_EQ(input(), "입력: abcdef");
    FriendPicker::setFactory({});
}
