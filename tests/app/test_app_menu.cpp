/*
 * Checks the application menu from its description to the effect of its commands.
 * `applicationMenuTable` describes the items; `buildMenu` turns the keyed ones into actions that
 * note windows and the log-in window carry, and `applicationMenu` makes the menu widgets around
 * those same actions when first asked. Commands act on the key note, the one whose window is
 * active, so tests activate a window and wait for it before sending keys or calling an action.
 * `RecordingApp` counts saves and collects notices, which shows what an action did besides
 * changing the note. The last tests compare the icons pixel by pixel.
 */
#include "account/login_window.h"
#include "app/app_menu.h"
#include "core/note_codec.h"
#include "core/palette.h"
#include "notes/note_views.h"
#include "notes/paper_widgets.h"
#include "platform/desktops_fake.h"
#include "support/fake_screens.h"
#include "support/recording_app.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

namespace {

const ScreenInfo kMain{"MAIN", {0, 0, 1400, 900}, {0, 0, 1400, 875}};

// One line per item: title, key combination, tag, hidden; submenus indented under their title.
void dump(const QList<MenuEntry>& items, const QString& indent, QStringList& out) {
    // Walks the table depth first, two more spaces per level, in the form of the expected list:
    // desktop 10 becomes "데스크톱 10 cmd+ctrl+0 #10" below its submenu. A tag of 0 counts as none and
    // is left out. Check marks are not printed, so they need checks of their own.
    for (const MenuEntry& e : items) {
        if (e.kind == MenuEntry::Kind::separator) {
            out << indent + QStringLiteral("—");
            continue;
        }
        if (e.kind == MenuEntry::Kind::submenu) {
            out << indent + e.title + QStringLiteral(" >");
            dump(e.items, indent + QStringLiteral("  "), out);
            continue;
        }
        QString line = indent + e.title;
        if (e.key) line += u' ' + keyCombo(e);
        if (e.tag) line += QStringLiteral(" #") + QString::number(e.tag);
        if (e.hidden) line += QStringLiteral(" hidden");
        out << line;
    }
}

// The menu as the user meets it, written out from the menu's description.
const char* const kExpectedMenu[] = {
    "루모라 스티커 >",
    "  루모라 스티커",
    "  —",
    "  가리기 cmd+h",
    "  —",
    "  루모라 로그인…",
    "  로그아웃",
    "  루모라 로그인 창…",
    "  —",
    "  지갑 스티커",
    "  클로드코드 리모트 스티커",
    "  벡 채팅 스티커",
    "  마을 행동 스티커",
    "  작업지시 스티커",
    "  —",
    "  지금 동기화",
    "  확장 업로드…",
    "  확장 마당 열기",
    "  문제 신고…",
    "  업데이트 확인…",
    "  문구 언어 / Language >",
    "    한국어",
    "    English",
    "  —",
    "  종료 cmd+q",
    "메모 >",
    "  새 메모 cmd+n",
    "  메모 닫기 cmd+w",
    "  —",
    "  글자/상단바 크게 cmd++",
    "  글자/상단바 크게 cmd+= hidden",
    "  글자/상단바 작게 cmd+-",
    "  —",
    "  데스크톱으로 보내기 >",
    "    데스크톱 1 cmd+ctrl+1 #1",
    "    데스크톱 2 cmd+ctrl+2 #2",
    "    데스크톱 3 cmd+ctrl+3 #3",
    "    데스크톱 4 cmd+ctrl+4 #4",
    "    데스크톱 5 cmd+ctrl+5 #5",
    "    데스크톱 6 cmd+ctrl+6 #6",
    "    데스크톱 7 cmd+ctrl+7 #7",
    "    데스크톱 8 cmd+ctrl+8 #8",
    "    데스크톱 9 cmd+ctrl+9 #9",
    "    데스크톱 10 cmd+ctrl+0 #10",
    "    데스크톱 11 cmd+ctrl+shift+1 #11",
    "    데스크톱 12 cmd+ctrl+shift+2 #12",
    "    데스크톱 13 cmd+ctrl+shift+3 #13",
    "    데스크톱 14 cmd+ctrl+shift+4 #14",
    "    데스크톱 15 cmd+ctrl+shift+5 #15",
    "    데스크톱 16 cmd+ctrl+shift+6 #16",
    "  —",
    "  말아올리기 cmd+shift+r #9002",
    "  배경색 >",
    "    노랑 cmd+option+1 #1",
    "    레몬 cmd+option+2 #2",
    "    주황 cmd+option+3 #3",
    "    복숭아 cmd+option+4 #4",
    "    분홍 cmd+option+5 #5",
    "    장미 cmd+option+6 #6",
    "    보라 cmd+option+7 #7",
    "    라벤더 cmd+option+8 #8",
    "    파랑 cmd+option+9 #9",
    "  다음 색으로 순환 cmd+option+c",
    "  —",
    "  파일 첨부… cmd+shift+a",
    "  스티커로 붙이기… cmd+shift+s",
    "  —",
    "  루모라 채팅 활성 cmd+shift+k #9001",
    "  오늘의 문구 채택 cmd+shift+y",
    "  다음 문구 cmd+shift+.",
    "  이전 문구 cmd+shift+,",
    "  나를 기록하기 (질문응답) cmd+shift+q #9003",
    "  저장된 답변 펼쳐보기",
    "  나의 특성 요약",
    "  크기·위치 >",
    "    넓히기 (오른쪽) ctrl+option+right #1",
    "    좁히기 (왼쪽) ctrl+option+left #2",
    "    높이기 (위) ctrl+option+up #3",
    "    낮추기 (아래) ctrl+option+down #4",
    "    크기 미세조절 ctrl+option+shift+right #1 hidden",
    "    크기 미세조절 ctrl+option+shift+left #2 hidden",
    "    크기 미세조절 ctrl+option+shift+up #3 hidden",
    "    크기 미세조절 ctrl+option+shift+down #4 hidden",
    "    —",
    "    오른쪽으로 이동 cmd+option+right #1",
    "    왼쪽으로 이동 cmd+option+left #2",
    "    위로 이동 cmd+option+up #3",
    "    아래로 이동 cmd+option+down #4",
    "    이동 미세조절 cmd+option+shift+right #1 hidden",
    "    이동 미세조절 cmd+option+shift+left #2 hidden",
    "    이동 미세조절 cmd+option+shift+up #3 hidden",
    "    이동 미세조절 cmd+option+shift+down #4 hidden",
    "    —",
    "    왼쪽 절반 cmd+ctrl+option+left #1",
    "    오른쪽 절반 cmd+ctrl+option+right #2",
    "    최대화 cmd+ctrl+option+up #3",
    "    원래대로 cmd+ctrl+option+down #4",
    "편집 >",
    "  실행 취소 cmd+z",
    "  다시 실행 cmd+shift+z",
    "  —",
    "  잘라내기 cmd+x",
    "  복사 cmd+c",
    "  붙여넣기 cmd+v",
    "  전체 선택 cmd+a",
};

// Searches the actions put on the windows, not the menu, so hidden items are found as well and no
// menu widgets get built by asking. Returns null when no action has the key.
QAction* actionFor(AppDelegate& app, const QKeySequence& key) {
    for (QAction* a : app.shortcutActions())
        if (a->shortcut() == key) return a;
    return nullptr;
}

// Needs `buildMenu` to have run, since `applicationMenu` is null before that. Asking here also
// creates the menu widgets if they don't exist yet.
QMenu* noteMenu(AppDelegate& app) {
    for (QAction* a : app.applicationMenu()->actions())
        if (a->menu() && a->text() == QStringLiteral("메모")) return a->menu();
    return nullptr;
}

// Finds an item by the tag in its data, because the title of the roll-up item changes with the
// note's state. Submenus are not searched, and an item without a tag reads as 0, so pass a tag
// that is used once at this level, such as 9001 to 9003.
QAction* itemTitled(QMenu* menu, int tag) {
    for (QAction* a : menu->actions())
        if (a->data().toInt() == tag) return a;
    return nullptr;
}

// A note window made active, as the window system does for the note the user clicked.
bool makeKey(StickyController* c) {
    // Activation is granted by the window system some time after the request. Without the wait
    // `keyNote` could still see no active note, so callers assert on the result before they go on.
    c->window->show();
    c->window->activateWindow();
    return QTest::qWaitForWindowActive(c->window);
}

} // namespace

TEST(AppMenu, EveryItemKeyTagAndHiddenFlagAsDescribed) {
    QStringList got;
    dump(applicationMenuTable(QStringLiteral("ko")), QString(), got);
    QStringList want;
    for (const char* line : kExpectedMenu)
        want << QString::fromUtf8(line);
    // Compared as one text each, so a failure shows the differing lines instead of stopping at the
    // first.
    EXPECT_EQ(got.join(u'\n').toStdString(), want.join(u'\n').toStdString());

    // The language item of the phrase language is checked, and only that one.
    const MenuEntry language = applicationMenuTable(QStringLiteral("en"))[0].items[19];
    // Index 19 of the first submenu is the language submenu, separators counted. Adding or
    // removing an item above it shifts this index.
    EXPECT_FALSE(language.items[0].checked);
    EXPECT_TRUE(language.items[1].checked);
}

TEST(AppMenu, NoTwoItemsShareAKeyCombinationAndTheCheckFindsOne) {
    QStringList combos;
    for (const MenuEntry& e : keyedEntries(applicationMenuTable(QStringLiteral("ko"))))
        combos << keyCombo(e);
    // The 67 include the 9 hidden items: the second key for a bigger font and the 8 fine steps for
    // size and position. They take up keys just as visible items do.
    EXPECT_EQ(combos.size(), 67);
    EXPECT_EQ(duplicateCount(combos), 0);
    // Modifiers come out in a fixed order and the letter in lower case, so two spellings of one
    // combination can't slip past the comparison of strings.
    EXPECT_EQ(keyCombo(QStringLiteral("N"), {QStringLiteral("shift"), QStringLiteral("cmd")}), "cmd+shift+n");
    // "cmd+h" is already taken by the hide item; one extra use counts as one duplicate.
    combos << QStringLiteral("cmd+h");
    EXPECT_EQ(duplicateCount(combos), 1);
}

// Hidden items are kept out of the menu but answer to their keys in every note window, visible
// ones are both; Qt would switch off a hidden action's shortcut.
TEST(AppMenu, EveryKeyEquivalentIsAShortcutOfEveryNoteWindow) {
    FakeScreens screens({kMain});
    RecordingApp app;
    // This note exists before the menu is built and gets the actions from `buildMenu`; the second
    // one comes later and gets them on activation.
    StickyController* a = app.add("A", "a");
    app.buildMenu();
    // A note made by anyone else gets them when it becomes active.
    StickyController* b = app.add("B", "b");
    ASSERT_TRUE(makeKey(b));
    b->textView->setFocus();
    const QList<MenuEntry> keyed = keyedEntries(applicationMenuTable(QStringLiteral("ko")));
    ASSERT_EQ(app.shortcutActions().size(), keyed.size());
    QList<QAction*> inMenus;
    // A `std::function` rather than `auto`, because the lambda calls itself for submenus.
    const std::function<void(QMenu*)> walk = [&](QMenu* m) {
        for (QAction* x : m->actions()) {
            inMenus << x;
            if (x->menu()) walk(x->menu());
        }
    };
    walk(app.applicationMenu());
    for (const MenuEntry& e : keyed) {
        SCOPED_TRACE(keyCombo(e).toStdString());
        QAction* action = actionFor(app, e.shortcut());
        ASSERT_TRUE(action);
        // Hidden items too must be visible as actions, or Qt would not fire their shortcuts. They
        // are hidden by being left out of the menus, which the next check looks at.
        EXPECT_TRUE(action->isVisible());
        EXPECT_EQ(inMenus.contains(action), !e.hidden);
        EXPECT_TRUE(a->window->actions().contains(action));
        EXPECT_TRUE(b->window->actions().contains(action));
    }
}

// The paper log-in window, while it is the active window, answers to the application's keys.
TEST(AppMenu, TheLogInWindowAnswersToTheApplicationsKeys) {
    FakeScreens screens({kMain});
    RecordingApp app;
    app.add("A", "a", {300, 300, 240, 200});
    app.buildMenu();
    app.presentLoginWindowController();
    ASSERT_TRUE(app.loginWC);
    QWidget* panel = app.loginWC->window;
    panel->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel));
    const qsizetype before = app.notes.size();
    // The key goes to whichever widget has the focus inside the panel, as a real key press would.
    // The wait above must have succeeded, or there might be no focus widget to send it to.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(app.notes.size(), before + 1);
    // Also after the menu was built again (a language change): the keys are the new menu's.
    app.buildMenu();
    // The first Ctrl+N opened a note window, so the panel is made active again before the second
    // key. The rebuild has replaced the actions, and the panel must now carry the new ones.
    panel->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel));
    app.loginWC->idField->setFocus();
    QTest::keyClick(app.loginWC->idField, Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(app.notes.size(), before + 2);
}

// Keys pressed in a note window reach the menu's actions, hidden ones included.
TEST(AppMenu, KeysInANoteWindowRunTheirActions) {
    FakeScreens screens({kMain});
    RecordingApp app;
    StickyController* c = app.add("A", "a", {300, 300, 240, 200});
    app.buildMenu();
    ASSERT_TRUE(makeKey(c));
    const double font = c->fields.fontSize;
    // Ctrl with = is the hidden twin of the item shown with cmd++, so this passes only if a
    // shortcut outside the menu works.
    QTest::keyClick(c->textView, Qt::Key_Equal, Qt::ControlModifier);
    EXPECT_EQ(c->fields.fontSize, font + 2);
    const ScreenRect before = c->frame();
    // The table's "ctrl" is Qt's Meta, its "cmd" is Qt's Control and its "option" is Alt; mixing
    // up the first two would move the note instead of resizing it. With Shift the step is 10.
    QTest::keyClick(c->textView, Qt::Key_Right, Qt::MetaModifier | Qt::AltModifier | Qt::ShiftModifier);
    EXPECT_EQ(c->frame().width, before.width + 10);
    QTest::keyClick(c->textView, Qt::Key_Right, Qt::MetaModifier | Qt::AltModifier);
    // The width is compared with the start: 10 from the fine step and 40 from the full one make
    // 50.
    EXPECT_EQ(c->frame().width, before.width + 50);
    QTest::keyClick(c->textView, Qt::Key_Up, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    // Up adds to `y`: screen coordinates here grow upwards, unlike Qt's own.
    EXPECT_EQ(c->frame().y, before.y + 10);
    // The text view keeps its own editing keys: select-all selects the text, it is not a menu action.
    QTest::keyClick(c->textView, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(c->textView->textCursor().selectedText(), "a");
}

TEST(AppMenu, TheNoteMenuShowsTheKeyNotesState) {
    FakeScreens screens({kMain});
    RecordingApp app;
    StickyController* c = app.add("A", "a");
    app.buildMenu();
    QMenu* menu = noteMenu(app);
    ASSERT_TRUE(menu);
    // Set once, before both cases: the first case finds the same chat and rolled-up state in the
    // note, but may not show it because that note is not the key one.
    c->fields.chatActive = true;
    c->collapse();
    struct Case {
        const char* name;
        bool key;
        const char* rollupTitle;
        bool rollupChecked, chatChecked;
    } cases[] = {{"no key note", false, "말아올리기", false, false},
                 {"rolled-up key note", true, "펼치기", true, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        if (k.key) {
            ASSERT_TRUE(makeKey(c));
        } else {
            // A hidden window can't be the active one, so the menu has no key note to describe.
            c->window->hide();
        }
        // Called directly, so the items are brought up to date without opening a popup.
        app.menuNeedsUpdate(menu);
        EXPECT_EQ(itemTitled(menu, rollupItemTag)->text(), QString::fromUtf8(k.rollupTitle));
        EXPECT_EQ(itemTitled(menu, rollupItemTag)->isChecked(), k.rollupChecked);
        EXPECT_EQ(itemTitled(menu, chatItemTag)->isChecked(), k.chatChecked);
        // The profile mode is never switched on here, so its item stays unchecked even when the
        // other two are checked.
        EXPECT_FALSE(itemTitled(menu, profileItemTag)->isChecked());
    }
}

TEST(AppMenu, ChoosingALanguageRebuildsTheMenuWithItsCheckMark) {
    FakeScreens screens({kMain});
    RecordingApp app;
    app.buildMenu();
    const auto languageItems = [&app] {
        // The first top-level entry is the application's submenu, and the language submenu is the
        // only submenu inside it. It is looked up afresh on each call because a rebuild deletes
        // the old actions.
        QMenu* application = app.applicationMenu()->actions()[0]->menu();
        for (QAction* a : application->actions())
            if (a->menu()) return a->menu()->actions();
        return QList<QAction*>();
    };
    QList<QAction*> items = languageItems();
    ASSERT_EQ(items.size(), 2);
    // The pointers in `items` may not be used after this: the actions belong to the menu that gets
    // replaced.
    items[1]->trigger(); // "English", from inside the menu it belongs to
    // Lets the event loop run before looking again, so that a rebuild put off until the triggered
    // item has returned is done by then.
    QTest::qWait(0);
    QCoreApplication::processEvents();
    items = languageItems();
    ASSERT_EQ(items.size(), 2);
    EXPECT_FALSE(items[0]->isChecked());
    EXPECT_TRUE(items[1]->isChecked());
}

TEST(KeyNote, TheFirstNoteWhoseWindowIsActive) {
    FakeScreens screens({kMain});
    RecordingApp app;
    EXPECT_EQ(app.keyNote(), nullptr);
    StickyController* a = app.add("A", "a", {100, 100, 240, 200});
    a->window->show();
    // Being on screen is not enough; without this check a `keyNote` that returned the first
    // visible note would pass the ones that follow.
    EXPECT_EQ(app.keyNote(), nullptr); // shown but not active
    ASSERT_TRUE(makeKey(a));
    EXPECT_EQ(app.keyNote(), a);
    StickyController* b = app.add("B", "b", {500, 100, 240, 200});
    ASSERT_TRUE(makeKey(b));
    // The other note comes first in the list and is still shown, yet the active window decides.
    EXPECT_EQ(app.keyNote(), b);
}

// Each note action on the key note, and what it does without one.
TEST(MenuActions, OnTheKeyNoteAndWithoutOne) {
    FakeScreens screens({kMain});
    // Two desktops exist, so sending to number 2 works and to number 3 ends in a notice. Menu
    // numbers start at 1 while `spaceOrderIndex` starts at 0: desktop 2 has index 1.
    FakeDesktops desktops(2, 0);
    struct Case {
        const char* name;
        std::function<void(RecordingApp&)> act;
        // What the key note shows afterwards; nothing to check without a key note but that no note
        // changed (its record stays as it was).
        std::function<bool(StickyController*)> changed;
        // `saves` is a lower bound, since one action may ask for several; `cloudSaves` only tells
        // none from some. Changing the font size, for example, saves locally and not to the cloud.
        int saves, cloudSaves;   // with a key note
        const char* notice;      // with a key note
        const char* noticeAlone; // without one
    } cases[] = {
        {"bigger font", [](RecordingApp& a) { a.biggerFont(); },
         [](StickyController* c) { return c->fields.fontSize == 16; }, 1, 0, "", ""},
        {"smaller font", [](RecordingApp& a) { a.smallerFont(); },
         [](StickyController* c) { return c->fields.fontSize == 12; }, 1, 0, "", ""},
        {"colour 9 is 파랑",
         [](RecordingApp& a) { a.performMenuCommand(MenuCommand::paletteShortcut, 9, {}); },
         [](StickyController* c) { return c->fields.color == PALETTE[8].color && c->updatedAt > 1000; }, 1, 1,
         "", ""},
        {"next colour after 노랑", [](RecordingApp& a) { a.cycleColorForward(); },
         [](StickyController* c) { return c->fields.color == PALETTE[1].color; }, 1, 1, "", ""},
        {"roll up", [](RecordingApp& a) { a.rollupShortcut(); },
         [](StickyController* c) { return c->fields.collapsed; }, 1, 1, "", ""},
        {"widen by 40", [](RecordingApp& a) { a.resizeShortcut(1, Qt::MetaModifier | Qt::AltModifier); },
         [](StickyController* c) { return c->frame().width == 280; }, 1, 1, "", ""},
        {"lower by the fine step",
         [](RecordingApp& a) {
             // Direction 4 is down and Shift picks the step of 10, so the note at `y` 400 ends at
             // 390.
             a.moveShortcut(4, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
         },
         [](StickyController* c) { return c->frame().y == 390; }, 1, 1, "", ""},
        {"left half", [](RecordingApp& a) { a.snapShortcut(1); },
         [](StickyController* c) { return c->frame().x == 0 && c->frame().width == 700; }, 1, 1, "", ""},
        {"to desktop 2", [](RecordingApp& a) { a.sendActiveNoteToDesktop(2); },
         [](StickyController* c) { return c->fields.spaceID == 2 && c->fields.spaceOrderIndex == 1; }, 1, 1,
         "", ""},
        {"to desktop 3 of 2", [](RecordingApp& a) { a.sendActiveNoteToDesktop(3); },
         [](StickyController* c) { return !c->fields.spaceID.has_value(); }, 0, 0, "데스크톱 이동 불가", ""},
        {"send as sticker", [](RecordingApp& a) { a.sendStickerShortcut(); },
         [](StickyController*) { return true; }, 0, 0, "", "먼저 메모를 선택하세요"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        for (const bool withKey : {true, false}) {
            SCOPED_TRACE(withKey ? "key note" : "no key note");
            // A fresh application for each run, so its counters start from zero and no earlier
            // action has touched the note.
            RecordingApp app;
            // The numbers in the table start from this frame: widening by 40 takes 240 to 280, and
            // the left half of a 1400 wide screen is 700 from `x` 0.
            StickyController* c = app.add("A", "a", {300, 400, 240, 200});
            if (withKey) {
                ASSERT_TRUE(makeKey(c));
            }
            // Taken after activation, so that only what the action itself does can make a
            // difference.
            const NoteData before = c->data();
            k.act(app);
            if (withKey) {
                EXPECT_TRUE(k.changed(c));
                EXPECT_GE(app.saves, k.saves);
                EXPECT_EQ(app.cloudSaves > 0, k.cloudSaves > 0);
                // Joined into one string, so an empty list matches the table's "".
                EXPECT_EQ(app.notices.join(""), QString::fromUtf8(k.notice));
            } else {
                // Comparing the encoded records covers all the fields that are saved at once, not
                // just the one the action is about.
                EXPECT_EQ(NoteCodec::encodeNotes({c->data()}).json, NoteCodec::encodeNotes({before}).json);
                EXPECT_EQ(app.saves + app.cloudSaves, 0);
                EXPECT_EQ(app.notices.join(""), QString::fromUtf8(k.noticeAlone));
            }
        }
    }
}

TEST(MenuActions, ColourCycleWrapsAndRestartsOffThePalette) {
    FakeScreens screens({kMain});
    RecordingApp app;
    StickyController* c = app.add("A", "a");
    ASSERT_TRUE(makeKey(c));
    struct Case {
        const char* name;
        // The third colour lies within 0.01 of `PALETTE[8]` in each channel, so the cycle goes on
        // to `PALETTE[9]`. An exact comparison would take it for a foreign colour and restart at
        // `PALETTE[0]`. The first case starts at the last entry, 15, and wraps.
        Rgba from, to;
    } cases[] = {{"흰색 wraps to 노랑", PALETTE[15].color, PALETTE[0].color},
                 {"a colour off the palette restarts", {0.5, 0.1, 0.1, 1}, PALETTE[0].color},
                 {"within 0.01 counts as the entry", {0.625, 0.845, 0.985, 1}, PALETTE[9].color}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Sets the start colour anew, so a case doesn't depend on where the one before it ended.
        c->applyColor(k.from);
        app.cycleColorForward();
        EXPECT_EQ(c->fields.color, k.to);
    }
}

// The chat and profile toggles act on the key note and save also without one; the add-on hub.
TEST(MenuActions, ForwardingActions) {
    FakeScreens screens({kMain});
    RecordingApp app;
    // No note exists yet: nothing can be toggled, but both kinds of save are still asked for.
    app.toggleChatActiveShortcut();
    EXPECT_EQ(app.saves, 1);
    EXPECT_EQ(app.cloudSaves, 1);
    StickyController* c = app.add("A", "a");
    ASSERT_TRUE(makeKey(c));
    app.toggleChatActiveShortcut();
    EXPECT_TRUE(c->fields.chatActive);
    EXPECT_EQ(app.saves, 2);
    EXPECT_EQ(app.cloudSaves, 2);
    // The profile toggle: the key note's mode, a local save only.
    app.toggleProfileActiveShortcut();
    EXPECT_TRUE(c->profile.active);
    EXPECT_EQ(app.saves, 3);
    EXPECT_EQ(app.cloudSaves, 2);
    QList<QUrl> opened;
    // Collects the address instead of opening a browser. Below, just the end of its path is
    // compared, so the server may differ between setups.
    app.openExternalURL = [&opened](const QUrl& u) { opened << u; };
    app.openAddonHub();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened[0].path().endsWith("/contrib"));
}

// Without a menu bar the menu is a note header's context menu.
TEST(AppMenu, TheHeaderContextMenuIsTheApplicationMenu) {
    FakeScreens screens({kMain});
    RecordingApp app;
    StickyController* c = app.add("A", "a");
    c->window->show();
    app.buildMenu();
    // The event carries the same point twice, in the header's coordinates and in the screen's, as
    // Qt does for a real right click.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), c->header->mapToGlobal(QPoint(5, 5)));
    QCoreApplication::sendEvent(c->header, &event);
    // The menu may come up after the event has been handled, so its visibility is polled.
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.applicationMenu()->isVisible(); }, 10000));
    // An open popup takes mouse and keyboard input, so it is closed before the test ends.
    app.applicationMenu()->hide();
}

// Hiding the application hides every note; a plain launch (or the tray icon) brings them back
// instead of opening a new note.
TEST(MenuActions, HideAndBackAgain) {
    FakeScreens screens({kMain});
    RecordingApp app;
    StickyController* a = app.add("A", "a");
    StickyController* b = app.add("B", "b", {500, 100, 240, 200});
    a->window->show();
    b->window->show();
    app.performMenuCommand(MenuCommand::hide, 0, {});
    EXPECT_FALSE(a->window->isVisible());
    EXPECT_FALSE(b->window->isVisible());
    // An empty string is a plain second launch. It opens a new note when none is on screen, but
    // after the hide command the notes that were hidden count: the number stays 2 and both come
    // back.
    app.openedWith(QString());
    EXPECT_EQ(app.notes.size(), 2);
    EXPECT_TRUE(a->window->isVisible());
    EXPECT_TRUE(b->window->isVisible());
}

// The tray shows the launcher entry's own drawing, built into the program: a yellow note.
TEST(AppMenu, TheTrayIconIsTheLaunchersNote) {
    const QIcon icon = applicationIcon();
    ASSERT_FALSE(icon.isNull());
    const QImage image = icon.pixmap(QSize(64, 64)).toImage();
    ASSERT_FALSE(image.isNull());
    // The point is given as a fraction of the real image, which may differ from the size asked for
    // on a scaled display. At 64 by 64 it is (16, 24), a spot on the plain paper; the tolerance of
    // 8 per channel allows for rounding.
    const QColor paper = image.pixelColor(image.width() / 4, image.height() * 3 / 8);
    EXPECT_NEAR(paper.red(), 0xff, 8);
    EXPECT_NEAR(paper.green(), 0xf5, 8);
    EXPECT_NEAR(paper.blue(), 0x9e, 8);
}

// The windows carry the same drawing, painted in code at the sizes window lists ask for: nothing of it
// may drift from the launcher's file.
TEST(AppMenu, TheWindowIconIsTheSameDrawingAtEverySize) {
    const QIcon windows = applicationWindowIcon();
    // The exact list matters: a missing size would be scaled from another one and blur, and an
    // extra one would not be compared below.
    EXPECT_EQ(windows.availableSizes(), (QList<QSize>{{16, 16}, {32, 32}, {48, 48}, {64, 64}}));
    const QIcon drawing(QStringLiteral(":/zovidarodode.svg"));
    for (const int side : {16, 32, 48, 64}) {
        SCOPED_TRACE(side);
        // Both images are brought to one format with plain alpha, so their channels can be
        // compared directly.
        const QImage ready =
            windows.pixmap(QSize(side, side)).toImage().convertToFormat(QImage::Format_ARGB32);
        const QImage drawn =
            drawing.pixmap(QSize(side, side)).toImage().convertToFormat(QImage::Format_ARGB32);
        // Equal sizes are asserted before the loop, since it reads both images at the same
        // coordinates.
        ASSERT_EQ(ready.size(), QSize(side, side));
        ASSERT_EQ(drawn.size(), QSize(side, side));
        int worst = 0;
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                const QColor a = ready.pixelColor(x, y), b = drawn.pixelColor(x, y);
                // Keeps the largest difference of any channel at any pixel. A mean would let a
                // small shape that is drawn wrongly disappear among the matching pixels.
                worst = std::max({worst, std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                                  std::abs(a.blue() - b.blue()), std::abs(a.alpha() - b.alpha())});
            }
        EXPECT_LE(worst, 12); // edge pixels of two rasterisations of one drawing
    }
}

// The launch makes only the key equivalents; the menu's widgets come the first time the menu is
// asked for, with those same actions in it, and a rebuild (a language change) starts over.
TEST(AppMenu, TheMenuIsBuiltWhenFirstAskedFor) {
    FakeScreens screens({kMain});
    RecordingApp app;
    StickyController* a = app.add("A", "a");
    // Counts the menus of the whole process, not just this application's, so a menu left over from
    // elsewhere would break the checks for 0.
    const auto menus = [] {
        int n = 0;
        for (QWidget* w : QApplication::allWidgets())
            n += qobject_cast<QMenu*>(w) != nullptr;
        return n;
    };
    EXPECT_EQ(app.applicationMenu(), nullptr) << "no menu before one is built";
    app.buildMenu();
    // The shortcuts work from here on although no menu widget exists; the next lines find the
    // new-note action on the window.
    EXPECT_EQ(menus(), 0);
    QAction* newNote = actionFor(app, QKeySequence(Qt::CTRL | Qt::Key_N));
    ASSERT_TRUE(newNote);
    EXPECT_TRUE(a->window->actions().contains(newNote));

    QMenu* menu = app.applicationMenu();
    ASSERT_TRUE(menu);
    EXPECT_GT(menus(), 0);
    // A second request returns the same menu; it is built once per `buildMenu`.
    EXPECT_EQ(app.applicationMenu(), menu);
    ASSERT_TRUE(noteMenu(app));
    // The menu shows the very action the windows carry. A copy with the same key would make the
    // shortcut ambiguous, and Qt would then run neither.
    EXPECT_TRUE(noteMenu(app)->actions().contains(newNote));

    // A `QPointer` turns null when its object is deleted. The plain `newNote` pointer dangles
    // after the rebuild, and comparing addresses would prove nothing, since a new action may get
    // the old one's memory.
    const QPointer<QAction> old(newNote);
    app.buildMenu();
    // No events are processed in between, so the old menu has to be deleted within `buildMenu`
    // itself, not later.
    EXPECT_EQ(menus(), 0) << "the old menu went with its actions";
    EXPECT_TRUE(old.isNull());
    QAction* again = actionFor(app, QKeySequence(Qt::CTRL | Qt::Key_N));
    ASSERT_TRUE(again);
    EXPECT_TRUE(a->window->actions().contains(again));
    // Asking for the menu builds it a second time, now around the new actions.
    ASSERT_TRUE(noteMenu(app));
    EXPECT_TRUE(noteMenu(app)->actions().contains(again));
}
