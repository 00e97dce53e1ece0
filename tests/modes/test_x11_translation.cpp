#include "account/lumora_session.h"
#include "modes/word_translation.h"
#include "notes/note_views.h"
#include "support/fake_service_server.h"
#include "support/recording_app.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

QString run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    // The event loop turns meanwhile, so what this process sends to the X server goes out.
    if (!QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 5000)) return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Where the X server has the window's top left corner.
QPoint placed(QWidget* w) {
    const QString info = run("xwininfo", {"-id", QString::number(w->windowHandle()->winId())});
    const auto field = [&](const char* name) {
        return info.section(QLatin1String(name), 1, 1).section('\n', 0, 0).trimmed().toInt();
    };
    return {field("Absolute upper-left X:"), field("Absolute upper-left Y:")};
}

bool viewable(QWidget* w) {
    // The window's own handle: QWidget::winId() of a tool tip can name a window Qt already replaced.
    const QWindow* handle = w->windowHandle();
    return handle && run("xwininfo", {"-id", QString::number(handle->winId())}).contains("IsViewable");
}

QString activeWindow() {
    return run("xprop", {"-root", "_NET_ACTIVE_WINDOW"}).section("#", 1).trimmed();
}

} // namespace

// Under a real X server and window manager (ctest x11_word_translation): an Alt-click by the X input
// path reaches the note; the card appears 6 px below the point without taking the focus, survives a
// click elsewhere, stays on screen on another desktop, and is gone after its 8 s.
TEST(X11Translation, CardUnderAnAltClick) {
    if (QGuiApplication::platformName() != QLatin1String("xcb") ||
        !qEnvironmentVariableIsSet("ZR_X11_TRANSLATION"))
        GTEST_SKIP() << "runs under Xvfb, Alt-click left to it: ctest -R x11_word_translation";
    FakeServiceServer translator;
    translator.route("tr", "POST", "/api/tr/batch", {FakeReply::html(200, "#v1\n0|티|apple|사과\n")});
    qputenv("LUMORA_TR_BASE", translator.serviceBase("tr").toUtf8());
    LumoraSession::shared().token = QStringLiteral("tok");

    RecordingApp app;
    StickyController* note = app.add("n", "apple banana", {300, 500, 260, 200});
    note->window->show();
    note->window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(note->window));
    note->textView->setFocus();
    QTest::qWait(300);
    const QString noteWindow = QStringLiteral("0x%1").arg(note->window->winId(), 0, 16);
    ASSERT_EQ(activeWindow(), noteWindow);

    QTextCursor at(note->textView->document());
    at.setPosition(2);
    const QPoint click = note->textView->viewport()->mapToGlobal(note->textView->cursorRect(at).center());
    run("xdotool", {"mousemove", QString::number(click.x()), QString::number(click.y()), "keydown", "alt",
                    "click", "1", "keyup", "alt"});
    ASSERT_TRUE(QTest::qWaitFor([] { return StickyTr::currentCard() != nullptr; }, 5000));
    QElapsedTimer shown;
    shown.start();
    const QPointer<TrPopoverPanel> card = StickyTr::currentCard();
    EXPECT_EQ(card->word, "apple");
    QTest::qWait(300);
    EXPECT_EQ(placed(card), click + QPoint(0, 6));
    EXPECT_TRUE(viewable(card));
    EXPECT_EQ(activeWindow(), noteWindow) << "the card takes no focus";
    EXPECT_EQ(QApplication::focusWidget(), note->textView);

    run("xdotool", {"mousemove", "1500", "950", "click", "1"});
    QTest::qWait(300);
    ASSERT_TRUE(card);
    EXPECT_TRUE(viewable(card)) << "a click elsewhere leaves the card";

    run("wmctrl", {"-s", "1"});
    QTest::qWait(500);
    EXPECT_FALSE(viewable(note->window)) << "the note stays on its desktop";
    ASSERT_TRUE(card);
    EXPECT_TRUE(viewable(card)) << "the card shows on every desktop";
    run("wmctrl", {"-s", "0"});

    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.elapsed() > 7000; }, 9000));
    EXPECT_TRUE(card && card->isVisible()) << "not before its time";
    EXPECT_TRUE(QTest::qWaitFor([&] { return !card || !card->isVisible(); }, 10000));
    EXPECT_FALSE(StickyTr::currentCard());
    LumoraSession::shared().token.reset();
}
