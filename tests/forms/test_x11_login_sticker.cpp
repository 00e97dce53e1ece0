// The log-in sticker's password field in a real X session: a real click, real typing, Return.
#include "form_fixture.h"

#include <QProcess>

namespace {

bool xdotool(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QString point(int v) {
    return QString::number(v);
}

} // namespace

class X11LoginSticker : public FormsTest {};

TEST_F(X11LoginSticker, TypedPasswordGoesOnlyToTheServer) {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "runs under Xvfb: ctest -R x11_login_password_field";
    const QString pw = QStringLiteral("Xv9pass word");
    cloud.setPassword("kps", pw);
    StickyController* n = openLogin();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(n->window));
    typeAfter(n, "아이디:", "kps");
    ASSERT_TRUE(waitFor([&] { return n->login.pwOverlay->isVisible(); }));

    // A real click into the field gives it the keyboard.
    QLineEdit* field = n->login.pwOverlay;
    const QPoint mid = field->mapToGlobal(field->rect().center());
    ASSERT_TRUE(xdotool({"mousemove", point(mid.x()), point(mid.y()), "click", "1"}));
    ASSERT_TRUE(waitFor([&] { return field->hasFocus(); })) << "the click focuses the field";
    ASSERT_TRUE(xdotool({"type", "--delay", "15", pw}));
    ASSERT_TRUE(waitFor([&] { return field->text() == pw; })) << field->text().toStdString();
    EXPECT_FALSE(n->textView->text().contains(pw));

    // Selecting the typed password with the mouse leaves the primary selection alone.
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText(QStringLiteral("앞의 선택"), QClipboard::Selection);
    const QPoint left = field->mapToGlobal(QPoint(2, field->height() / 2));
    const QPoint right = field->mapToGlobal(QPoint(field->width() - 2, field->height() / 2));
    ASSERT_TRUE(xdotool({"mousemove", point(left.x()), point(left.y()), "mousedown", "1", "mousemove",
                         point(right.x()), point(right.y()), "mouseup", "1"}));
    ASSERT_TRUE(waitFor([&] { return field->hasSelectedText(); }));
    QTest::qWait(100);
    EXPECT_FALSE(clipboard->text(QClipboard::Selection).contains(pw));

    ASSERT_TRUE(xdotool({"key", "End", "Return"}));
    ASSERT_TRUE(waitFor([&] { return n->textView->text().contains("로그인 완료 ✓"); }, 10000));
    const auto idp = sent("idp", "/api/auth/login");
    ASSERT_EQ(idp.size(), 1);
    EXPECT_EQ(idp[0].jsonBody().value("password"), pw);
    EXPECT_EQ(idp[0].jsonBody().value("id"), "kps");
    EXPECT_FALSE(n->textView->text().contains(pw));
}
