#include "account/login_window.h"
#include "app/app_delegate.h"
#include "core/app_paths.h"
#include "core/palette.h"
#include "core/user_defaults.h"
#include "forms/confirm_sticker.h"
#include "forms/feed_sticker.h"
#include "notes/note_look.h"
#include "notes/note_views.h"
#include "notes/sticky_controller.h"
#include "platform/window_system.h"
#include "support/root_screen.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPaintEvent>
#include <QPointer>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

// Under Xvfb with no compositor (ctest x11_windows_drawn_openbox and x11_windows_drawn_no_wm): each
// kind of window of ours, right after it opens, also exactly over another of ours, is on the screen
// as the root window's pixels show it: its paper over most of it and some text.
namespace {

bool onX11() {
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

const QColor kUnderPaper = toQColor(PALETTE[8].color); // blue: nothing else here has it

QRect onScreen(const QWidget* w) {
    return {w->mapToGlobal(QPoint(0, 0)), w->size()};
}

// The screen after the window system had a moment to show what was mapped.
QImage settledScreen() {
    QTest::qWait(700);
    return grabRootScreen();
}

void expectDrawn(const QImage& screen, const QWidget* w, const QColor& paper, const char* what) {
    const PaperCheck c = checkPaper(screen, onScreen(w), paper);
    EXPECT_GT(c.paperShare, 0.5) << what << ": its paper is not on screen";
    EXPECT_TRUE(c.hasInk) << what << ": no text on screen";
}

class X11Drawn : public testing::Test {
protected:
    void SetUp() override {
        if (!onX11()) GTEST_SKIP() << "runs under Xvfb: ctest -R x11_windows_drawn";
        // No compositor in these sessions: the windows must not count on one.
        ASSERT_FALSE(WindowSystem::compositing());
    }
    void TearDown() override {
        for (StickyController* c : app.notes)
            c->window->hide();
    }

    StickyController* note(const QString& id, const Rgba& color, ScreenRect frame, const QString& text) {
        NoteInit init;
        init.id = id;
        init.fields.color = color;
        init.frame = frame;
        init.text = text;
        init.app = &app;
        auto* c = new StickyController(init);
        app.notes.append(c);
        c->window->show();
        c->window->raise();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(c->window));
        return c;
    }
    // A blue note with text where the next window opens.
    StickyController* under(ScreenRect frame) {
        return note(QStringLiteral("UNDER%1").arg(app.notes.size()), PALETTE[8].color, frame,
                    QStringLiteral("아래 메모\n장보기: 우유, 달걀"));
    }
    ScreenRect centre(ScreenSize s) const {
        const auto main = screenProvider().mainScreen();
        const ScreenRect v = main ? main->visibleFrame : ScreenRect{0, 0, 1600, 1000};
        return {v.midX() - s.width / 2, v.midY() - s.height / 2, s.width, s.height};
    }

    // A returning user's three notes, in a file that holds no desktop for them.
    static bool returningUserWithThreeNotes() {
        userDefaults()->setValue("lumora.sticker.onboarded", true);
        QJsonArray saved;
        for (int i = 0; i < 3; ++i)
            saved.append(QJsonObject{{"id", QStringLiteral("N%1").arg(i)},
                                     {"text", QStringLiteral("메모 %1\n할 일: 우유 사기").arg(i + 1)},
                                     {"r", 1}, {"g", 0.96}, {"b", 0.62}, {"a", 1}, {"displayUUID", "nowhere"},
                                     {"offsetX", 40 + 280 * i}, {"offsetY", 600}, {"width", 240}, {"height", 200}});
        QDir().mkpath(QFileInfo(AppPaths::notesPath()).path());
        QFile file(AppPaths::notesPath());
        return file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(saved).toJson()) > 0;
    }

    AppDelegate app;
};

} // namespace

TEST_F(X11Drawn, NotesAndStickersExactlyOverAnotherNote) {
    // Each window opens where a note already is, and is not moved after (a move makes it draw).
    const ScreenRect noteAt{150, 150, 240, 220}, feedAt{1150, 150, 240, 220};
    const ScreenRect confirmAt = centre(confirmStickerSize);
    under(noteAt);
    under(feedAt);
    under(confirmAt);
    StickyController* plain = note("TOP", PALETTE[0].color, noteAt, QStringLiteral("위 메모\n할 일: 전화하기"));

    FeedStickerSpec spec;
    spec.kind = "brand";
    spec.noteId = "FEED";
    spec.paletteIndex = 4;
    spec.text = QStringLiteral("새 소식\n이번 주 할인 행사");
    StickyController* feed = makeFeedSticker(&app, spec, feedAt, 1000);
    app.notes.append(feed);
    feed->window->show();
    feed->window->raise();

    app.presentConfirmSticker(nullptr, QStringLiteral("삭제할까요?"), QStringLiteral("메모를 지웁니다"),
                              QStringLiteral("<삭제>"), [] {});
    StickyController* confirm = app.notes.last();
    ASSERT_NE(confirm, feed);
    ASSERT_EQ(confirm->frame(), confirmAt);

    const QImage screen = settledScreen();
    ASSERT_FALSE(screen.isNull());
    expectDrawn(screen, plain->window, toQColor(plain->window->paperColor), "a note over a note");
    expectDrawn(screen, feed->window, toQColor(feed->window->paperColor), "a feed sticker over a note");
    expectDrawn(screen, confirm->window, toQColor(confirm->window->paperColor),
                "a confirmation sticker over a note");
    // The notes beneath are covered, not shown through.
    for (const StickyController* top : {plain, feed, confirm})
        EXPECT_LT(checkPaper(screen, onScreen(top->window), kUnderPaper).paperShare, 0.05);
}

// The welcome's first button, and every later launch, open the log-in sticker while the first note
// sits in the middle of the screen: both are on screen, and the note keeps the keyboard.
TEST_F(X11Drawn, TheLogInStickerBesideTheFirstNoteWhichStaysTypable) {
    StickyController* first =
        note("FIRST", PALETTE[8].color, centre({240, 220}), QStringLiteral("환영합니다\n첫 메모"));
    first->window->activateWindow();
    first->textView->setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(first->window, 5000));
    app.presentLoginWindow();
    ASSERT_TRUE(app.loginNote);
    StickyController* sticker = app.loginNote;
    const QImage screen = settledScreen();
    ASSERT_FALSE(screen.isNull());
    expectDrawn(screen, sticker->window, toQColor(sticker->window->paperColor), "the log-in sticker");
    expectDrawn(screen, first->window, kUnderPaper, "the first note beside it");

    // Typed keys go to the first note.
    QTest::qWait(300);
    EXPECT_TRUE(first->window->isActiveWindow());
    ASSERT_EQ(QProcess::execute("xdotool", {"type", "--delay", "30", "abc"}), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return first->textView->text().contains("abc"); }, 3000))
        << first->textView->text().toStdString();
    EXPECT_FALSE(sticker->textView->text().contains("abc"));
}

// "루모라 로그인 창…" centres the paper log-in window, here exactly over a note.
TEST_F(X11Drawn, TheLogInWindowOverANote) {
    LoginWindowController wc(&app);
    const ScreenRect at = centre({LoginWindowController::panelWidth, LoginWindowController::panelHeight});
    under(at);
    wc.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(wc.window));
    const QImage screen = settledScreen();
    ASSERT_FALSE(screen.isNull());
    expectDrawn(screen, wc.window, toQColor(PALETTE[0].color), "the log-in window");
}

// A later launch with three notes: each window (the notes and the log-in sticker) is drawn whole
// once, not at its first expose and again for the update queued when it was shown; all are on
// screen, and the front note's key border, drawn later along its edges alone, is too.
TEST_F(X11Drawn, TheLaunchDrawsEachWindowWholeOnce) {
    ASSERT_TRUE(returningUserWithThreeNotes());

    struct WholePaints : QObject {
        QHash<QObject*, int> count;
        bool eventFilter(QObject* o, QEvent* e) override {
            if (e->type() == QEvent::Paint)
                if (auto* w = qobject_cast<StickyWindow*>(o);
                    w && static_cast<QPaintEvent*>(e)->region() == QRegion(w->rect()))
                    ++count[w];
            return false;
        }
    } paints;
    qApp->installEventFilter(&paints);
    // From the event loop, as the program runs it.
    QTimer::singleShot(0, &app, [this] { app.applicationDidFinishLaunching(); });
    const QImage screen = settledScreen();
    qApp->removeEventFilter(&paints);
    ASSERT_FALSE(screen.isNull());

    ASSERT_EQ(app.notes.size(), 4);
    ASSERT_TRUE(app.loginNote);
    int whole = 0;
    for (const StickyController* c : app.notes) {
        SCOPED_TRACE(c->titleText().toStdString());
        EXPECT_GE(paints.count.value(c->window), 1);
        whole += paints.count.value(c->window);
        expectDrawn(screen, c->window, toQColor(c->window->paperColor), "a window of the launch");
    }
    // One more is the window manager's to cause (a window it resized once placed); drawn twice
    // each, the launch would show 8.
    EXPECT_LE(whole, 5);
    const StickyController* front = app.notes[2];
    ASSERT_TRUE(QTest::qWaitFor([&] { return front->window->isActiveWindow(); }, 3000));
    const QImage later = settledScreen();
    const QRect at = onScreen(front->window);
    const QColor edge = later.pixelColor(at.left() + 1, at.center().y());
    const QColor key = toQColor(keyBorderColor);
    EXPECT_LE(std::abs(edge.red() - key.red()) + std::abs(edge.green() - key.green()) +
                  std::abs(edge.blue() - key.blue()),
              24)
        << edge.name().toStdString();
}

// The window manager gives each note of the launch its desktop; the records a save or a sync check
// reads then know it without asking the X server (a thousand notes would wait a thousand times).
TEST_F(X11Drawn, NotesOfTheLaunchAreRecordedWithoutAskingTheServer) {
    ASSERT_TRUE(returningUserWithThreeNotes());
    QTimer::singleShot(0, &app, [this] { app.applicationDidFinishLaunching(); });
    settledScreen();
    ASSERT_EQ(app.notes.size(), 4);
    xcb_connection_t* conn = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    // Requests numbered between two no-ops: the second one, and at most the number of desktops,
    // read once for all notes; never one per window.
    const unsigned first = xcb_no_operation(conn).sequence;
    for (StickyController* c : app.notes)
        c->data();
    EXPECT_LE(xcb_no_operation(conn).sequence - first, 2u);
}
