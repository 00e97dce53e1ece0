// The task-order sticker in a real X session: a Hangul order typed with real keys, a real click.
#include "task_fixture.h"

#include <QAbstractScrollArea>
#include <QGuiApplication>
#include <QProcess>
#include <QSet>

namespace {

bool xdotool(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    return p.waitForFinished(15000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Puts each non-ASCII character of the text on a keycode of its own before any key is pressed, so the
// keys xdotool presses already stand in the keymap the application has read.
bool mapCharacters(const QString& text) {
    QStringList args;
    int keycode = 200;
    QSet<uint> seen;
    for (const uint u : text.toUcs4()) {
        if (u < 0x80 || seen.contains(u)) continue;
        seen.insert(u);
        args << "-e" << QStringLiteral("keycode %1 = U%2").arg(keycode++).arg(u, 4, 16, QChar('0'));
    }
    QProcess p;
    p.start(QStringLiteral("xmodmap"), args);
    return p.waitForFinished(15000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool realClick(QWidget* on, QPointF at) {
    const QPoint g = on->mapToGlobal(at.toPoint());
    return xdotool({"mousemove", "--sync", QString::number(g.x()), QString::number(g.y()), "click", "1"});
}

} // namespace

class X11TaskSticker : public TaskStickerTest {};

TEST_F(X11TaskSticker, TypedHangulOrderReachesTheServiceExactly) {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "runs under Xvfb: ctest -R x11_task_sticker";
    open({FakeTask::list({}), FakeTask::list({FakeTask::row("k7", "대기", "빌드", "dev")})});
    server.route("vesk", "POST", "/api/task", {FakeTask::ok({{"id", "k7"}})});
    ASSERT_TRUE(QTest::qWaitForWindowExposed(note->window));
    note->window->activateWindow();

    // A real click right after "다음 지시: " puts the caret there.
    const int lineStart = int(note->textView->text().indexOf("다음 지시: "));
    ASSERT_GE(lineStart, 0);
    QTextCursor c(note->textView->document());
    c.setPosition(lineStart + int(QStringLiteral("다음 지시: ").size()));
    const QRect caret = note->textView->cursorRect(c);
    QWidget* viewport = note->textView->viewport();
    ASSERT_TRUE(realClick(viewport, QPointF(caret.center().x() + 30, caret.center().y())));
    ASSERT_TRUE(QTest::qWaitFor([&] { return note->textView->hasFocus(); }, 5000));

    const QString order = QStringLiteral("배포 전에 테스트 돌려줘");
    ASSERT_TRUE(mapCharacters(order));
    QTest::qWait(300);
    ASSERT_TRUE(xdotool({"type", "--delay", "40", order}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return orderLine() == "다음 지시: " + order; }, 10000))
        << orderLine().toStdString();

    const auto button = featureTokenRect(note, "<등록>");
    ASSERT_TRUE(button);
    ASSERT_TRUE(realClick(viewport, button->center()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return status().startsWith("지시 등록 ✓ id="); }, 10000))
        << status().toStdString();
    EXPECT_EQ(status(), "지시 등록 ✓ id=k7");
    const auto posts = sent("/api/task");
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(posts[0].jsonBody().value("지시").toString(), order);
    EXPECT_EQ(orderLine(), "다음 지시: ");
    EXPECT_EQ(lines()[3], "k7 ○대기 빌드");
}
