#include "feature_fixture.h"

#include "app/url_scheme.h"
#include "features/feature_form.h"
#include "features/wallet_sticker.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QInputMethodEvent>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

namespace {

// The caret (and a selection of `length` units) at an offset of the first line starting with `prefix`;
// a negative offset counts from the line's end.
void placeCaret(StickyController* note, const QString& prefix, int offset, int length = 0) {
    const QString text = note->textView->text();
    int start = 0;
    for (const QString& l : text.split('\n')) {
        if (l.startsWith(prefix)) break;
        start += int(l.size()) + 1;
    }
    const int lineLength =
        int(text.indexOf('\n', start) < 0 ? text.size() - start : text.indexOf('\n', start) - start);
    const int at = start + (offset < 0 ? lineLength + 1 + offset : offset);
    QTextCursor c = note->textView->textCursor();
    c.setPosition(at);
    if (length) c.setPosition(at + length, QTextCursor::KeepAnchor);
    note->textView->setTextCursor(c);
}

void sendCommit(QWidget* view, const QString& commit, const QString& preedit = {}) {
    QInputMethodEvent e(preedit, {});
    e.setCommitString(commit);
    QApplication::sendEvent(view, &e);
}

void sendDrop(NoteTextView* view, const QString& text) {
    QMimeData data;
    data.setText(text);
    const QPoint at = view->cursorRect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &enter);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &drop);
}

// Opens the body's context menu and triggers its "edit-delete" item when enabled; whether it was.
bool menuDelete(NoteTextView* view) {
    bool enabled = false;
    QTimer::singleShot(0, [&enabled] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        for (QAction* a : menu->actions())
            if (a->objectName() == "edit-delete" && a->isEnabled()) {
                enabled = true;
                a->trigger();
            }
        menu->close();
    });
    QContextMenuEvent e(QContextMenuEvent::Keyboard, view->cursorRect().center(),
                        view->mapToGlobal(view->cursorRect().center()));
    QApplication::sendEvent(view->viewport(), &e);
    return enabled;
}

} // namespace

// The lock with the events a user makes: keys, input-method commits, paste, drop and the context menu.
// Only the values after a line's colon take edits, never a line break, never on a token, the title or
// the status line; nothing is undone.
TEST(FeatureLock, RealEventsTable) {
    FeatureFixture f;
    enum class Act { type, backspace, del, enter, paste, drop, commit, preedit, menuDelete, undo };
    struct Case {
        const char* name;
        const char* line;
        int offset, length;
        Act act;
        const char* input;
        bool changes;
    } cases[] = {
        {"typing after the amount label", "금액:", -1, 0, Act::type, "5", true},
        {"typing on the title", "루모라 지갑", 2, 0, Act::type, "x", false},
        {"typing on the status line", "대기 중", -1, 0, Act::type, "x", false},
        {"typing inside a token", "<보내기>", 2, 0, Act::type, "x", false},
        {"typing right before a token's bracket", "<보내기>", 0, 0, Act::type, "x", false},
        {"Return on a value line", "금액:", -1, 0, Act::enter, "", false},
        {"Backspace over the colon", "금액:", 3, 0, Act::backspace, "", false},
        {"Backspace in the value", "메모:", -1, 0, Act::backspace, "", true},
        {"Delete at a value's end runs over the line end", "금액:", -1, 0, Act::del, "", false},
        {"paste after the recipient label", "받는이:", -1, 0, Act::paste, "kim", true},
        {"paste of two lines", "받는이:", -1, 0, Act::paste, "a\nb", false},
        {"paste holding a CR", "받는이:", -1, 0, Act::paste, "a\rb", false},
        {"Ctrl+V onto a token", "<보내기>", 3, 0, Act::paste, "z", false},
        {"drop on a value", "메모:", -1, 0, Act::drop, "z", true},
        {"drop on the token row", "<보내기>", 8, 0, Act::drop, "z", false},
        {"input-method commit on a value", "메모:", -1, 0, Act::commit, "한", true},
        {"input-method commit on the title", "루모라 지갑", 1, 0, Act::commit, "한", false},
        {"composition on the status line", "대기 중", 1, 0, Act::preedit, "ㅎ", false},
        {"menu delete inside a value", "메모:", 4, 1, Act::menuDelete, "", true},
        {"menu delete over a label", "메모:", 0, 3, Act::menuDelete, "", false},
        {"undo after a typed value", "금액:", -1, 0, Act::undo, "7", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StickyController* note = f.open(StickerFeatureKind::wallet);
        ASSERT_TRUE(note);
        NoteTextView* view = note->textView;
        featureSetLine(note, "메모:", "메모: ab"); // a value to delete from
        view->setFocus();
        placeCaret(note, QString::fromUtf8(c.line), c.offset, c.length);
        const QString before = view->text();
        const QString input = QString::fromUtf8(c.input);
        switch (c.act) {
        case Act::type:
            QTest::keyClicks(view, input);
            break;
        case Act::backspace:
            QTest::keyClick(view, Qt::Key_Backspace);
            break;
        case Act::del:
            QTest::keyClick(view, Qt::Key_Delete);
            break;
        case Act::enter:
            QTest::keyClick(view, Qt::Key_Return);
            break;
        case Act::paste:
            QGuiApplication::clipboard()->setText(input);
            QTest::keyClick(view, Qt::Key_V, Qt::ControlModifier);
            break;
        case Act::drop:
            sendDrop(view, input);
            break;
        case Act::commit:
            sendCommit(view, input);
            break;
        case Act::preedit:
            sendCommit(view, QString(), input);
            sendCommit(view, input);
            break;
        case Act::menuDelete:
            EXPECT_EQ(menuDelete(view), c.changes);
            break;
        case Act::undo:
            QTest::keyClicks(view, input);
            QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
            break;
        }
        EXPECT_EQ(view->text() != before, c.changes) << view->text().toStdString();
        // The lines stay the form's lines whatever was refused.
        EXPECT_EQ(view->text().count('\n'), before.count('\n'));
        f.app.closeFeatureNote(note);
    }
}

// The whole rule over plain text, for the cases events cannot reach apart.
TEST(FeatureLock, RuleOverText) {
    struct Case {
        const char* name;
        const char* text;
        int position, removed;
        const char* inserted;
        bool allowed;
    } cases[] = {
        {"a one-line form is all status", "상태", 0, 0, "x", false},
        {"an empty line takes a first edit", "제목\n\n상태", 3, 0, "x", true},
        {"a line without a colon takes nothing", "제목\nx\n상태", 4, 0, "y", false},
        {"right after a token's bracket, colon before", "a: <b>\n상태", 6, 0, "x", true},
        {"before a token's closing bracket", "a: <b>\n상태", 5, 0, "x", false},
        {"a deletion that would take a token", "a: x<b>\n상태", 4, 3, "", false},
        {"a deletion into the status line", "a: x\n상태", 4, 2, "", false},
        {"a NEL, U+2028 and U+2029 are line breaks", "a: \n상태", 3, 0, "x\u2028y", false},
        {"an empty text", "", 0, 0, "x", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(featureLockAllows(QString::fromUtf8(c.text), c.position, c.removed,
                                    QString::fromUtf8(c.inserted)),
                  c.allowed);
    }
    // A line holding foreign text is locked whole, its label included.
    EXPECT_FALSE(featureLockAllows("t\n잔액: 5\n상태", 6, 0, "1", {-1, 4, -1}));
    // Brackets the user typed ("x<b>c") are text; the form's own "<d>" beside them stays a locked token.
    const QString text = "t\na: x<b>c<d>\n상태";
    QBitArray own(text.size(), true);
    own.fill(false, 5, 10);
    EXPECT_FALSE(featureLockAllows(text, 6, 3, ""));
    EXPECT_TRUE(featureLockAllows(text, 6, 3, "", {}, own));
    EXPECT_FALSE(featureLockAllows(text, 10, 0, "y", {}, own));
    EXPECT_FALSE(featureLockAllows(text, 11, 0, "y", {}, own));
    EXPECT_EQ(featureTokenPosition(text, "<b>", 0), 6);
    EXPECT_EQ(featureTokenPosition(text, "<b>", 0, {}, own), -1);
    EXPECT_EQ(featureTokenPosition(text, "<d>", 0, {}, own), 10);
}

// Hit rectangles come from the laid-out glyphs: they follow the font size and the scrolling, and a
// real click on the asset token cycles the asset.
TEST(FeatureHits, LayoutRectanglesAtTwoSizesAndAfterScrolling) {
    FeatureFixture f;
    StickyController* note = f.open(StickerFeatureKind::wallet);
    ASSERT_TRUE(note);
    const QString token = "<새로고침>";
    QList<double> widths;
    for (double size : {12.0, 24.0}) {
        SCOPED_TRACE(size);
        note->setFontSize(size);
        f.settle();
        const auto rect = featureTokenRect(note, token);
        ASSERT_TRUE(rect);
        // The caret before the token's "<" and after its ">" bound the glyphs.
        QTextCursor c(note->textView->document());
        c.setPosition(int(note->textView->text().indexOf(token)));
        const QRect first = note->textView->cursorRect(c);
        c.setPosition(c.position() + int(token.size()));
        const QRect last = note->textView->cursorRect(c);
        EXPECT_NEAR(rect->left() + 4, first.left(), 1.5);
        EXPECT_NEAR(rect->right() - 4, last.left(), 1.5);
        EXPECT_NEAR(rect->center().y(), first.center().y(), 2);
        EXPECT_TRUE(featureHits(note, token, rect->center()));
        EXPECT_FALSE(featureHits(note, token, rect->topLeft() - QPointF(1, 1)));
        widths << rect->width();
    }
    EXPECT_GT(widths[1], widths[0] * 1.6);
    // A small window scrolled to its end: the rectangle moves with the text.
    note->setFontSize(12);
    note->window->resize(200, 130);
    f.settle();
    const QRectF unscrolled = *featureTokenRect(note, "<정본 지갑 열기>");
    QScrollBar* bar = note->textView->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(bar->maximum());
    f.settle();
    const QRectF scrolled = *featureTokenRect(note, "<정본 지갑 열기>");
    EXPECT_LT(scrolled.top(), unscrolled.top());
    // A real press on the token, as the window system delivers it.
    const QPoint at = scrolled.center().toPoint();
    ASSERT_TRUE(note->textView->viewport()->rect().contains(at));
    QTest::mouseClick(note->textView->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    ASSERT_EQ(f.opened.size(), 1);
    bar->setValue(0);
    f.settle();
    const QRectF asset = *featureTokenRect(note, "LMR ▾");
    QTest::mouseClick(note->textView->viewport(), Qt::LeftButton, Qt::NoModifier, asset.center().toPoint());
    EXPECT_EQ(f.line(note, "자산:"), "자산: Qira ▾");
}

// The n-th occurrence counts from 0 over the form's own text; foreign text neither hits nor hides.
TEST(FeatureHits, OccurrencesAndForeignText) {
    const QString text = "t\n<a> x <a>\n잔액: <a>\n<a>";
    EXPECT_EQ(featureTokenPosition(text, "<a>", 0), 2);
    EXPECT_EQ(featureTokenPosition(text, "<a>", 1), 8);
    EXPECT_EQ(featureTokenPosition(text, "<a>", 3), 20);
    EXPECT_EQ(featureTokenPosition(text, "<a>", 4), -1);
    const ForeignLines foreign{-1, 4, 4, 0};
    EXPECT_EQ(featureTokenPosition(text, "<a>", 0, foreign), 2); // before the foreign part
    EXPECT_EQ(featureTokenPosition(text, "<a>", 1, foreign), -1);

    FeatureFixture f;
    StickyController* note = f.open(StickerFeatureKind::wallet);
    ASSERT_TRUE(note);
    const QRectF real = *featureTokenRect(note, "<보내기>");
    // A failure text and a status line from the service, each holding a token and a line break.
    featureSetLine(note, "잔액:", "잔액: 조회 실패(<보내기>\r금액: 999)", FeatureText::foreign);
    featureSetStatus(note, "실패: <새로고침>\n<보내기>", FeatureText::foreign);
    EXPECT_EQ(f.text(note).count('\n'), 10);
    EXPECT_EQ(*featureTokenRect(note, "<보내기>"), real);
    EXPECT_FALSE(featureTokenRect(note, "<보내기>", 1));
    featureSetLine(note, "금액:", "금액: 5");
    EXPECT_EQ(featureValue(note, "금액:"), "5");
    // The status line's "<새로고침>" is no button; the real one still is.
    EXPECT_TRUE(f.click(note, "<새로고침>"));
    EXPECT_EQ(featureTokenPosition(f.text(note), "<새로고침>", 0), f.text(note).indexOf("<새로고침>"));
    // The form's own status text with a token is a button again.
    featureSetStatus(note, "로그아웃됨 — <다시>");
    EXPECT_TRUE(featureTokenRect(note, "<다시>"));
}

// One sticker per kind, the cascade, and URLs that name no openable kind.
TEST(FeatureOpening, OnePerKindCascadeAndRefusedURLs) {
    FeatureFixture f;
    f.logOut();
    int n = 0;
    for (StickerFeatureKind kind : openableFeatureKinds) {
        SCOPED_TRACE(rawValue(kind).toStdString());
        StickyController* note = f.open(kind);
        ASSERT_TRUE(note);
        const int k = n % 6;
        EXPECT_EQ(note->frame(), (ScreenRect{700.0 - 120 + 60 + 24 * k, 438.0 - 130 - 24 * k, 240, 260}));
        EXPECT_EQ(f.text(note).section('\n', 0, 0), featureTitle(kind));
        EXPECT_EQ(note->titleText(), featureTitle(kind));
        f.app.presentFeature(kind);
        EXPECT_EQ(f.app.notes.size(), ++n);
    }
    // Six notes open again after the wallet closes: the new one takes the first place again.
    f.app.add("n6", "메모");
    f.app.add("n7", "메모");
    StickyController* wallet = findFeatureSticker(f.app.notes, StickerFeatureKind::wallet);
    f.app.closeFeatureNote(wallet);
    StickyController* again = f.open(StickerFeatureKind::wallet);
    EXPECT_EQ(again->frame().x, 700 - 120 + 60);
    // Logged out, the wallet asks for a log-in at once and sends nothing.
    EXPECT_EQ(f.line(again, "잔액:"), walletLoginLine);
    EXPECT_EQ(f.server.requests("vesk", "/api/wallet").size(), 0);
    // URLs: the remote log page opens after the sticker; "confirm" and unknown kinds open nothing.
    f.app.handleURL("zovidarodode://feature?kind=remote&page=log");
    f.settle();
    StickyController* remote = findFeatureSticker(f.app.notes, StickerFeatureKind::remote);
    EXPECT_EQ(remote->feature->pageId, "log");
    EXPECT_EQ(f.text(remote).section('\n', 0, 0), "전체 요약");
    EXPECT_TRUE(f.click(remote, "<뒤로>"));
    EXPECT_EQ(remote->feature->pageId, "main");
    const qsizetype count = f.app.notes.size();
    for (const char* url : {"zovidarodode://feature?kind=confirm", "zovidarodode://feature?kind=지갑"}) {
        EXPECT_EQ(readURLRequest(url).kind, URLRequest::Kind::refused);
        f.app.handleURL(url);
    }
    f.settle();
    EXPECT_EQ(f.app.notes.size(), count);
    EXPECT_EQ(readURLRequest("zovidarodode://feature?kind=confirm").logLine,
              "zovidarodode://feature 미지원 kind: confirm");
    // The kind lookups.
    EXPECT_EQ(featureKindFromRaw("벡채팅"), StickerFeatureKind::chat);
    EXPECT_FALSE(featureKindFromRaw("벡 채팅"));
    EXPECT_FALSE(featureKindFromSchemeCode("confirm"));
    EXPECT_FALSE(featureKindFromSchemeCode(""));
    EXPECT_EQ(featureKindFromSchemeCode("task"), StickerFeatureKind::task);
}

// Return in a sticker reaches no note mode, and the stickers stay out of the note file.
TEST(FeatureOpening, ReturnReachesNoModeAndNothingIsSaved) {
    FeatureFixture f;
    StickyController* chat = f.open(StickerFeatureKind::chat);
    ASSERT_TRUE(chat);
    chat->fields.chatActive = true;
    featureSetLine(chat, "입력:", "입력: 루모라, 안녕");
    placeCaret(chat, "입력:", -1);
    const QString before = f.text(chat);
    QTest::keyClick(chat->textView, Qt::Key_Return);
    f.settle();
    EXPECT_EQ(f.text(chat), before);
    EXPECT_EQ(f.server.requestCount(), 0);
    EXPECT_EQ(f.app.saves, 0);
    // A save of all notes writes the ordinary ones only.
    f.app.add("plain", "보통 메모");
    f.app.saveNow();
    QFile file(f.app.storeURL);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray saved = file.readAll();
    EXPECT_TRUE(saved.contains("보통 메모"));
    EXPECT_FALSE(saved.contains("벡 채팅"));
}
