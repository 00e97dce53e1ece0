// The envelope menu and the inbox in a real X session: real clicks and real typing (xdotool).
#include "social_fixture.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QProcess>

namespace {

bool xdotool(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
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
        if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs X11";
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
