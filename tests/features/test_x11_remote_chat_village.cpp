// The remote, chat and village stickers in a real X session (openbox): links open each kind once,
// and the chat acknowledges only what the user can see, whatever window the window manager activates.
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

// The visible top-level windows with exactly this title.
int windowsTitled(const QString& title) {
    const QString ids = xdotool({"search", "--onlyvisible", "--name", "^" + title + "$"});
    return ids.isEmpty() ? 0 : int(ids.split('\n').size());
}

} // namespace

TEST(X11Features, LinksOpenEachKindOnce) {
    if (!onX11()) GTEST_SKIP() << "needs X11";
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
    if (!onX11()) GTEST_SKIP() << "needs X11";
    FeatureFixture f;
    FakeChatMessenger messenger(f.server);
    featureServices().vesk = {messenger.base()};
    messenger.addAccount("amy", "T-amy");
    f.logIn("amy", "T-amy");
    auto pickers = FakeFriendPicker::install();

    f.app.handleURL("zovidarodode://feature?kind=chat");
    ASSERT_TRUE(waitUntil(
        [&] { return findFeatureSticker(f.app.notes, StickerFeatureKind::chat) != nullptr; }, 5000));
    StickyController* note = findFeatureSticker(f.app.notes, StickerFeatureKind::chat);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(note->window));
    ASSERT_TRUE(f.click(note, "<친구 선택>"));
    ASSERT_FALSE(pickers->open.isEmpty());
    pickers->open.last()->pick({"kim", "김철수", std::nullopt});
    ASSERT_TRUE(f.click(note, "<연결>"));
    ASSERT_TRUE(waitUntil(
        [&] { return note->feature->room && !f.server.requests("chat", "/api/msg/list").isEmpty(); }, 10000));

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
