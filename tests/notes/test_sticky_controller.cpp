#include "account/lumora_session.h"
#include "app/app_delegate.h"
#include "core/palette.h"
#include "notes/note_look.h"
#include "notes/note_title.h"
#include "notes/note_views.h"
#include "notes/sticky_controller.h"
#include "notes/text_origin.h"
#include "support/fake_screens.h"

#include <QAction>
#include <QAnimationDriver>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QStyleHints>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {

const ScreenInfo kMain{"MAIN-UUID", {0, 0, 1000, 800}, {0, 40, 1000, 740}};

NoteInit noteAt(const QString& id, ScreenRect frame, AppDelegate* app = nullptr) {
    NoteInit init;
    init.id = id;
    init.fields.color = PALETTE[0].color;
    init.frame = frame;
    init.text = QStringLiteral("제목");
    init.app = app;
    return init;
}

// Records which Return handlers were asked, and lets the terminal one consume the line.
class RecordingNote : public StickyController {
public:
    using StickyController::StickyController;
    QStringList asked;
    bool terminalConsumes = false;
    void handleProfileEnter() override { asked << "profile"; }
    bool handleTerminalEnter() override {
        asked << "terminal";
        return terminalConsumes;
    }
    bool handleChatEnter() override {
        asked << "chat";
        return false;
    }
};

} // namespace

TEST(StickyController, ConstructionRules) {
    FakeScreens screens({kMain});
    {
        NoteInit init = noteAt("a", {100, 100, 240, 200});
        init.fields.fontSize = 8;
        init.fields.terminalActive = true;
        StickyController c(init);
        EXPECT_EQ(c.fields.fontSize, 9);
        EXPECT_EQ(c.homeDisplayUUID, "MAIN-UUID");
        EXPECT_EQ(c.homeOffsetX, 100);
        EXPECT_EQ(c.frame(), (ScreenRect{100, 100, 240, 200}));
        EXPECT_EQ(c.fields.terminalCWD, QDir::homePath());
        EXPECT_FALSE(c.colorWell->isVisible());
        EXPECT_LT(c.colorWell->geometry().right(), 0);
    }
    {
        // Midpoint on no display and no given home: "main" and the frame origin as offsets.
        StickyController c(noteAt("b", {5000, 5000, 240, 200}));
        EXPECT_EQ(c.homeDisplayUUID, "main");
        EXPECT_EQ(c.homeOffsetX, 5000);
        EXPECT_EQ(c.homeOffsetY, 5000);
    }
    {
        // A given home with only one offset: offsets come from the frame.
        NoteInit init = noteAt("c", {300, 200, 240, 200});
        init.homeDisplayUUID = "ELSEWHERE";
        init.homeOffsetX = 7;
        init.fields.fontSize = 48.5;
        init.fields.terminalActive = true;
        init.fields.terminalCWD = "/no/such/folder";
        StickyController c(init);
        EXPECT_EQ(c.homeDisplayUUID, "ELSEWHERE");
        EXPECT_EQ(c.homeOffsetX, 300);
        EXPECT_EQ(c.homeOffsetY, 200);
        EXPECT_EQ(c.fields.fontSize, 48);
        EXPECT_EQ(c.fields.terminalCWD, QDir::homePath());
    }
    {
        NoteInit init = noteAt("d", {100, 100, 240, 200});
        init.fields.collapsed = true;
        StickyController c(init);
        EXPECT_FALSE(c.scroll->isVisibleTo(c.window));
        EXPECT_FALSE(c.window->resizable);
        EXPECT_EQ(c.window->minimumHeight(), int(c.headerHeight()));
        EXPECT_EQ(c.frame().height, 200); // the frame is left as given
        // A stored rolled-up note comes back as its header band alone.
        init.frame = {100, 100, 240, 26};
        StickyController band(init);
        EXPECT_EQ(band.frame(), (ScreenRect{100, 100, 240, 26}));
    }
}

TEST(StickyController, LookFollowsColourAndKeyState) {
    FakeScreens screens({kMain});
    StickyController c(noteAt("look", {100, 100, 240, 200}));
    c.applyColor(PALETTE[14].color); // 숯: dark paper, light text
    EXPECT_EQ(c.titleLabel->textColor(), toQColor(Rgba{0.97, 0.97, 0.97, 1}));
    EXPECT_EQ(c.window->borderWidth, 1.0);
    c.windowDidBecomeKey();
    EXPECT_EQ(c.window->borderWidth, 2.5);
    EXPECT_EQ(c.window->borderColor, (Rgba{0.788, 0.663, 0.38, 1.0}));
    c.windowDidResignKey();
    EXPECT_EQ(c.window->borderWidth, 1.0);
    // Header geometry in widget coordinates at font size 14: 26 high, buttons 18 wide.
    EXPECT_EQ(c.header->geometry(), QRect(0, 0, 240, 26));
    EXPECT_EQ(c.colorButton->geometry().x(), 240 - 18 - 5);
    EXPECT_EQ(c.textView->geometry(), QRect(0, 26, 240, 174));
}

TEST(StickyController, TitleRules) {
    FakeScreens screens({kMain});
    AppDelegate app;
    auto* a = new StickyController(noteAt("A", {100, 100, 240, 200}, &app));
    auto* b = new StickyController(noteAt("B", {400, 100, 240, 200}, &app));
    app.notes = {a, b};
    a->textView->setPlainText("  Plan  \nrest");
    EXPECT_EQ(a->titleText(), "Plan");
    // The window title follows, so the task bar tells notes apart; an empty note shows the app's name.
    EXPECT_EQ(a->window->windowTitle(), "Plan");
    b->textView->setPlainText("Other");
    b->textView->clear();
    EXPECT_EQ(b->window->windowTitle(), QCoreApplication::applicationName());
    a->fields.terminalActive = true;
    a->textView->setPlainText("ls");
    EXPECT_EQ(a->titleText(), "$ ls");
    a->textView->clear();
    EXPECT_EQ(a->titleText(), "$ ");
    a->fields.terminalActive = false;
    // A first line of a mebibyte titles the note with what a title bar can show.
    a->textView->setPlainText(QString(1 << 20, u'가') + "\nrest");
    EXPECT_EQ(a->titleText(), QString(titleCharacters, u'가'));
    EXPECT_EQ(a->window->windowTitle(), QString(titleCharacters, u'가'));
    a->textView->setPlainText("Plan");

    QAction item;
    item.setData(QStringLiteral("B"));
    a->toggleLink(&item);
    EXPECT_EQ(a->titleLabel->linkCount(), 1);
    EXPECT_EQ(b->titleLabel->linkCount(), 1);
    EXPECT_EQ(b->fields.links, QSet<QString>{"A"});
    a->toggleLink(&item);
    EXPECT_EQ(a->titleLabel->linkCount(), -1);
    EXPECT_TRUE(b->fields.links.isEmpty());

    // A link to a note that is not open is kept on this side only.
    QAction ghost;
    ghost.setData(QStringLiteral("GONE"));
    a->toggleLink(&ghost);
    EXPECT_EQ(a->fields.links, QSet<QString>{"GONE"});
}

TEST(StickyController, ReturnGoesToTheModesInOrderAndStillInsertsTheLineBreak) {
    FakeScreens screens({kMain});
    struct Case {
        bool profile, terminalConsumes;
        QStringList expected;
    } cases[] = {
        {false, false, {"terminal", "chat"}},
        {false, true, {"terminal"}},
        {true, false, {"profile"}},
    };
    for (const auto& k : cases) {
        RecordingNote c(noteAt("r", {100, 100, 240, 200}));
        c.profile.active = k.profile;
        c.terminalConsumes = k.terminalConsumes;
        c.textView->setPlainText("x");
        c.textView->moveCursor(QTextCursor::End);
        QTest::keyClick(c.textView, Qt::Key_Return);
        EXPECT_EQ(c.asked, k.expected);
        EXPECT_EQ(c.textView->text(), "x\n");
        QTest::keyClick(c.textView, Qt::Key_Tab);
        EXPECT_EQ(c.asked, k.expected) << "other commands never reach the handlers";
        c.asked.clear();
        QTest::keyClick(c.textView, Qt::Key_Return, Qt::ShiftModifier);
        EXPECT_EQ(c.asked, k.expected);
        EXPECT_EQ(c.textView->text(), "x\n\t\n") << "Shift+Return ends the line like Return";
    }
}

TEST(StickyController, EditsScheduleSavesButPrivateNotesAreNotPushed) {
    FakeScreens screens({kMain});
    auto& session = LumoraSession::shared();
    session.memoToken = QStringLiteral("owner.%1.1.abcd").arg(qint64(nowSeconds()) + 3600);
    {
        AppDelegate app;
        auto* c = new StickyController(noteAt("p", {100, 100, 240, 200}, &app));
        app.notes = {c};
        const double before = c->updatedAt;
        QTest::qWait(5);
        c->fields.containsPrivateProfile = true;
        c->textView->setPlainText("비밀");
        EXPECT_GT(c->updatedAt, before);
        EXPECT_FALSE(app.hasPendingCloudSave());
        EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(app.storeURL); }, 10000));
        c->fields.containsPrivateProfile = false;
        c->textView->setPlainText("공개");
        EXPECT_TRUE(app.hasPendingCloudSave());
    }
    session.memoToken = QStringLiteral("owner.%1.1.abcd").arg(qint64(nowSeconds()) - 1);
    {
        AppDelegate app;
        auto* c = new StickyController(noteAt("q", {100, 100, 240, 200}, &app));
        app.notes = {c};
        c->textView->setPlainText("만료");
        EXPECT_FALSE(app.hasPendingCloudSave()) << "an expired memo token starts no push";
    }
    session.memoToken.reset();
}

TEST(StickyController, DailyPhraseGoesAwayForGoodOnceTyped) {
    FakeScreens screens({kMain});
    StickyController c(noteAt("d", {100, 100, 240, 200}));
    c.textView->clear();
    c.setDailyPlaceholderText(QStringLiteral("오늘의 문구"));
    EXPECT_TRUE(c.dailyPlaceholderLabel->isVisibleTo(c.window));
    c.textView->setPlainText("a");
    EXPECT_FALSE(c.dailyPlaceholderLabel->isVisibleTo(c.window));
    c.textView->clear();
    EXPECT_FALSE(c.phrase.placeholderText);
    EXPECT_FALSE(c.dailyPlaceholderLabel->isVisibleTo(c.window));
}

// A rewrite line by line leaves the lines it keeps as they were, the user's typing in them still the
// user's, and the caret in its line and column; a line that gives way takes the caret to its successor.
TEST(StickyController, LineRewriteKeepsLinesTheirWritersAndTheCaretItsLine) {
    FakeScreens screens({kMain});
    struct Case {
        const char* name;
        const char* after; // "typed" stands where the user typed it, on line 1 of the old text
        int line, column;  // where the caret ends
    } cases[] = {
        {"lines come above", "a\nx\ny\nb: typed\nc", 3, 8},
        {"lines come at the end", "a\nb: typed\nc\nz1\nz2", 1, 8},
        {"the last line goes", "a\nb: typed", 1, 8},
        {"the line above is replaced", "q\nb: typed\nc", 1, 8},
        {"the caret's line is rewritten shorter", "a\nb: \nc", 1, 3},
        {"everything changes", "1\n2\n3\n4", 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StickyController n(noteAt("r", {100, 100, 240, 200}));
        n.setApplicationText("a\nb: \nc");
        QTextCursor at(n.textView->document());
        at.setPosition(5);
        n.textView->setTextCursor(at);
        QTest::keyClicks(n.textView, "typed");
        ASSERT_EQ(n.textView->text(), "a\nb: typed\nc");
        n.rewriteApplicationText(QString::fromUtf8(c.after));
        const QString text = n.textView->text();
        EXPECT_EQ(text, QString::fromUtf8(c.after));
        const int position = n.textView->textCursor().position();
        EXPECT_EQ(text.left(position).count('\n'), c.line);
        EXPECT_EQ(position - (text.lastIndexOf('\n', position - 1) + 1), c.column);
        const QBitArray written = applicationCharacters(n.textView->document());
        const qsizetype typed = text.indexOf("typed");
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text[i] == '\n') continue; // a line's end is no character of either
            EXPECT_EQ(written.testBit(i), typed < 0 || i < typed || i >= typed + 5) << i;
        }
    }
}

TEST(NoteTextView, AnIdleCaretStopsBlinkingAndInputBringsItBack) {
    FakeScreens screens({kMain});
    StickyController c(noteAt("caret", {100, 100, 240, 200}));
    QStyleHints* hints = QGuiApplication::styleHints();
    const int normal = hints->cursorFlashTime();
    ASSERT_GT(normal, 1);
    c.textView->setCaretIdleInterval(50);
    c.window->show();
    c.window->activateWindow();
    c.textView->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.textView->hasFocus(); }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return c.textView->caretBlinkStopped(); }, 10000));
    EXPECT_EQ(hints->cursorFlashTime(), 0);
    QTest::keyClick(c.textView, Qt::Key_A);
    EXPECT_FALSE(c.textView->caretBlinkStopped());
    EXPECT_EQ(hints->cursorFlashTime(), normal);
    EXPECT_TRUE(QTest::qWaitFor([&] { return c.textView->caretBlinkStopped(); }, 10000)) << "stops again";
    c.textView->clearFocus();
    EXPECT_EQ(hints->cursorFlashTime(), normal) << "other widgets get the blinking back";
}

TEST(StickyController, FontSizeAndLinksLeaveTheChangeTimeAlone) {
    FakeScreens screens({kMain});
    auto& session = LumoraSession::shared();
    session.memoToken = QStringLiteral("owner.%1.1.abcd").arg(qint64(nowSeconds()) + 3600);
    AppDelegate app;
    auto* a = new StickyController(noteAt("A", {100, 100, 240, 200}, &app));
    auto* b = new StickyController(noteAt("B", {400, 100, 240, 200}, &app));
    app.notes = {a, b};
    a->updatedAt = b->updatedAt = 1000;
    a->setFontSize(20);
    QAction item;
    item.setData(QStringLiteral("B"));
    a->toggleLink(&item);
    a->applyColor(PALETTE[3].color);
    EXPECT_EQ(a->updatedAt, 1000);
    EXPECT_EQ(b->updatedAt, 1000);
    EXPECT_FALSE(app.hasPendingCloudSave()) << "these changes save locally only";
    session.memoToken.reset();
}

namespace {
// Animation time that moves only when the test says so.
class ManualAnimationDriver : public QAnimationDriver {
public:
    qint64 elapsed() const override { return ms; }
    void advanceTo(qint64 t) {
        ms = t;
        advance();
    }
    qint64 ms = 0;
};
} // namespace

// The link flash ends on the note's own border, also when the animation's last tick comes after the
// restore (a busy event loop delays animation ticks, not the restore).
TEST(StickyController, LinkFlashEndsOnTheNotesOwnBorder) {
    FakeScreens screens({kMain});
    ManualAnimationDriver driver;
    driver.install();
    StickyController c(noteAt("A", {100, 100, 240, 200}));
    const Rgba own = c.window->borderColor;
    const double ownWidth = c.window->borderWidth;
    c.flash();
    QTest::qWait(20); // the animation timers start from the event loop
    driver.advanceTo(100);
    EXPECT_NE(c.window->borderColor, own) << "the flash shows";
    // The restore is due after 0.8 s; the animation has not moved since.
    EXPECT_TRUE(QTest::qWaitFor([&] { return c.window->borderColor == own; }, 5000));
    driver.advanceTo(790); // the late tick
    EXPECT_EQ(c.window->borderColor, own);
    EXPECT_EQ(c.window->borderWidth, ownWidth);
    driver.uninstall();
}

// Every header button says in Korean what it does; × that it deletes, after asking.
TEST(StickyController, EveryHeaderButtonHasItsTip) {
    FakeScreens screens({kMain});
    StickyController c(noteAt("tips", {100, 100, 240, 200}));
    const struct {
        const char* name;
        HeaderButton* button;
        QString tip;
    } cases[] = {
        {"paperclip", c.attachButton, "파일 첨부 — 올린 파일의 링크를 메모에 넣습니다"},
        {"envelope", c.veskButton, "친구에게 보내기 — 메시지나 스티커로"},
        {"links", c.linkButton, "다른 메모와 연결하거나 연결된 메모 보기"},
        {"colour", c.colorButton, "메모 색상 바꾸기"},
        {"×", c.closeButton, "메모 삭제 — 내용이 있으면 먼저 묻습니다"},
        {"globe", c.scopeButton, "모든 컴퓨터에서 보임 — 클릭하면 이 컴퓨터 전용으로"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        ASSERT_NE(k.button, nullptr);
        EXPECT_EQ(k.button->toolTip(), k.tip);
    }
}

// A border change repaints only a band along the edges: every pixel a border change alters, the key
// border, the link flash at its widest and back, square and rounded corners, lies in that band.
TEST(StickyController, ABorderChangeAltersNothingOutsideItsBand) {
    FakeScreens screens({kMain});
    StickyController c(noteAt("BAND", {100, 100, 240, 200}));
    StickyWindow* w = c.window;
    struct Case {
        const char* name;
        bool rounded;
        Rgba from, to;
        double fromWidth, toWidth;
    } cases[] = {
        {"becomes key", false, w->borderColor, keyBorderColor, normalBorderWidth, keyBorderWidth},
        {"resigns key", false, keyBorderColor, w->borderColor, keyBorderWidth, normalBorderWidth},
        {"flash starts", false, keyBorderColor, linkFlashColor, keyBorderWidth, 4.0},
        {"flash thins", true, linkFlashColor, linkFlashColor, 4.0, 1.7},
        {"rounded, becomes key", true, w->borderColor, keyBorderColor, normalBorderWidth, keyBorderWidth},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        w->roundedCorners = k.rounded;
        w->setBorder(k.from, k.fromWidth);
        const QImage before = w->grab().toImage();
        w->setBorder(k.to, k.toWidth);
        const QImage after = w->grab().toImage();
        const QRegion band = w->borderBand(std::max(k.fromWidth, k.toWidth));
        int changed = 0, outside = 0;
        for (int y = 0; y < before.height(); ++y)
            for (int x = 0; x < before.width(); ++x)
                if (before.pixel(x, y) != after.pixel(x, y)) {
                    ++changed;
                    if (!band.contains(QPoint(x, y))) ++outside;
                }
        EXPECT_GT(changed, 0);
        EXPECT_EQ(outside, 0);
    }
}

// A key redraws what it changed: below the first line, or past where a long first line is cut, the
// header's title is not drawn again; before that it is, with the new text. The window's own title
// follows once the typing pauses. A carriage return ends the body's line as a line feed does.
TEST(StickyController, AKeyRedrawsTheTitleOnlyWhenTheFirstLineChanged) {
    FakeScreens screens({kMain});
    AppDelegate app;
    auto* note = new StickyController(noteAt("KEY", {100, 100, 240, 200}, &app));
    app.notes = {note};
    struct TitlePaints : QObject {
        int count = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint) ++count;
            return false;
        }
    } paints;
    note->window->show();
    note->window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(note->window));
    note->textView->setFocus();
    note->titleLabel->installEventFilter(&paints);
    const QString longLine = QStringLiteral("회의 메모 — 예산안 검토, 다음 주 초안 공유");
    const QString mixedLine = QStringLiteral("שלום עולם مرحبا بالعالم 회의 메모 — שלום مرحبا");
    struct Case {
        const char* name;
        QString text;
        QTextCursor::MoveOperation at;
        QString title;
        bool drawn;
    } cases[] = {
        {"into an empty note", QString(), QTextCursor::Start, QStringLiteral("x"), true},
        {"below the first line", QStringLiteral("머리\n둘째 줄"), QTextCursor::End, QStringLiteral("머리"),
         false},
        {"on the first line", QStringLiteral("머리\n둘째 줄"), QTextCursor::Start, QStringLiteral("x머리"),
         true},
        {"past the cut of a long first line", longLine + QStringLiteral("\n둘째"), QTextCursor::EndOfBlock,
         longLine + QStringLiteral("x"), false},
        {"before the cut of a long first line", longLine + QStringLiteral("\n둘째"), QTextCursor::Start,
         QStringLiteral("x") + longLine, true},
        // Right-to-left and left-to-right runs in one line: the cut is still made in the text's order.
        {"past the cut of a long mixed-direction line", mixedLine + QStringLiteral("\n둘째"),
         QTextCursor::EndOfBlock, mixedLine + QStringLiteral("x"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        note->textView->setPlainText(c.text);
        QTest::qWait(StickyController::windowTitleDelayMs + 100);
        QTextCursor cursor = note->textView->textCursor();
        cursor.movePosition(QTextCursor::Start);
        cursor.movePosition(c.at);
        note->textView->setTextCursor(cursor);
        QCoreApplication::processEvents();
        const QString windowTitleBefore = note->window->windowTitle();
        paints.count = 0;
        QTest::keyClick(note->textView, Qt::Key_X, Qt::NoModifier);
        QCoreApplication::processEvents();
        EXPECT_EQ(note->titleText(), c.title);
        EXPECT_EQ(paints.count > 0, c.drawn);
        // What the header shows is what a title drawn afresh with the same text shows.
        TitleLabel fresh(nullptr);
        fresh.setFont(note->titleLabel->font());
        fresh.resize(note->titleLabel->size());
        fresh.setTextColor(note->titleLabel->textColor());
        fresh.setPlain(c.title);
        const auto drawn = [](QWidget* label) {
            QImage image(label->size(), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            label->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
            return image;
        };
        EXPECT_EQ(drawn(note->titleLabel), drawn(&fresh));
        // The window's own title follows once the typing pauses.
        EXPECT_EQ(note->window->windowTitle(), windowTitleBefore);
        QTRY_COMPARE(note->window->windowTitle(), c.title);
    }
    note->titleLabel->removeEventFilter(&paints);
    note->textView->setPlainText(QStringLiteral("a\r\nb\nc"));
    EXPECT_EQ(note->titleText(), QStringLiteral("a"));
}

// A key repaints a strip of the paper under the text; the strip must look as the whole paper does there.
TEST(StickyController, APaintedStripOfThePaperIsWhatTheWholePaperShowsThere) {
    FakeScreens screens({kMain});
    AppDelegate app;
    auto* note = new StickyController(noteAt("STRIP", {100, 100, 240, 200}, &app));
    app.notes = {note};
    StickyWindow* w = note->window;
    const QRect titleArea(25, 4, 106, 16), line(0, 60, 240, 17);
    struct Case {
        const char* name;
        double border;
        bool rounded;
        QRegion area;
    } cases[] = {
        {"a line of the body", 1, true, line},
        {"the title and a line", 1, true, QRegion(titleArea) + line},
        {"a line on the bottom edge", 1, true, QRect(40, 190, 160, 10)},
        {"a thick border", 3, true, QRegion(titleArea) + line},
        {"a thin border", 0.5, true, line},
        {"square corners", 1, false, line},
        {"a corner", 1, true, QRect(0, 0, 30, 30)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        w->setBorder(w->borderColor, c.border);
        w->roundedCorners = c.rounded;
        const auto painted = [&](const QRegion& area) {
            QImage image(w->size(), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            w->render(&image, area.boundingRect().topLeft(), area, QWidget::RenderFlags());
            return image;
        };
        const QImage whole = painted(QRegion(w->rect()));
        const QImage strip = painted(c.area);
        int differing = 0;
        for (const QRect& r : c.area)
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x)
                    if (strip.pixel(x, y) != whole.pixel(x, y)) ++differing;
        EXPECT_EQ(differing, 0);
    }
}
