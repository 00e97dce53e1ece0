#include "core/palette.h"
#include "notes/color_panel.h"
#include "notes/note_look.h"
#include "notes/note_views.h"
#include "support/fake_screens.h"
#include "support/recording_app.h"

#include <QAction>
#include <QColorDialog>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

namespace {
const ScreenInfo kMain{"MAIN", {0, 0, 1000, 800}, {0, 40, 1000, 740}};
const Rgba kBlue{0.0, 0.48, 1.0, 1.0};

QStringList titles(const QMenu& menu) {
    QStringList out;
    for (QAction* a : menu.actions())
        out << (a->isSeparator() ? QStringLiteral("—") : a->text());
    return out;
}

QAction* item(const QMenu& menu, const QString& text) {
    for (QAction* a : menu.actions())
        if (a->text() == text) return a;
    return nullptr;
}
} // namespace

TEST(NoteLinks, MenuTogglesSymmetricLinksAndFlashesOnlyWhenLinking) {
    FakeScreens screens({kMain});
    RecordingApp app;
    StickyController* a = app.add("A", "가계부\n본문");
    {
        QMenu alone;
        a->populateLinkMenu(&alone);
        // The set-move item comes also when there is no other note to link to.
        EXPECT_EQ(titles(alone), (QStringList{"연결할 다른 메모가 없습니다", "—", "세트로 이동"}));
        EXPECT_FALSE(alone.actions().first()->isEnabled());
    }
    StickyController* b = app.add("B", "");
    StickyController* c = app.add("C", "장보기");

    QMenu menu;
    a->populateLinkMenu(&menu);
    EXPECT_EQ(titles(menu), (QStringList{"연결 (체크=연결됨, 클릭=토글/이동)", "(제목 없음)", "장보기", "—",
                                         "연결된 메모 모두 보기", "—", "세트로 이동"}));
    EXPECT_FALSE(menu.actions()[0]->isEnabled());
    EXPECT_FALSE(item(menu, "(제목 없음)")->isChecked());
    EXPECT_FALSE(item(menu, "연결된 메모 모두 보기")->isEnabled());

    item(menu, "(제목 없음)")->trigger();
    EXPECT_EQ(a->fields.links, QSet<QString>{"B"});
    EXPECT_EQ(b->fields.links, QSet<QString>{"A"});
    QTest::qWait(50);
    EXPECT_EQ(b->window->borderColor, kBlue);
    EXPECT_EQ(app.saves, 1);
    EXPECT_EQ(app.cloudSaves, 0);
    EXPECT_EQ(a->updatedAt, 1000);

    QMenu again;
    a->populateLinkMenu(&again);
    EXPECT_TRUE(item(again, "(제목 없음)")->isChecked());
    EXPECT_TRUE(item(again, "연결된 메모 모두 보기")->isEnabled());
    // Unlinking does not flash: C's border stays its own when C is unlinked.
    item(again, "장보기")->trigger();
    QMenu third;
    a->populateLinkMenu(&third);
    const Rgba cBorder = darkened(c->fields.color);
    ASSERT_TRUE(QTest::qWaitFor([&] { return c->window->borderColor == kBlue; }, 5000)) << "C flashes";
    ASSERT_TRUE(QTest::qWaitFor([&] { return c->window->borderColor == cBorder; }, 5000))
        << "the flash is over";
    item(third, "장보기")->trigger();
    EXPECT_TRUE(c->fields.links.isEmpty());
    EXPECT_EQ(c->window->borderColor, cBorder);
    EXPECT_EQ(a->fields.links, QSet<QString>{"B"});
}

TEST(NoteLinks, RevealFlashesOpenLinksAndSkipsClosedOnes) {
    FakeScreens screens({kMain});
    RecordingApp app;
    StickyController* a = app.add("A", "a");
    StickyController* b = app.add("B", "b");
    a->fields.links = {"B", "GONE"};
    a->revealLinks();
    QTest::qWait(50);
    EXPECT_TRUE(b->window->isVisible());
    EXPECT_EQ(b->window->borderColor, kBlue);
    EXPECT_TRUE(a->window->isVisible());
    // The keyboard moving while the flash runs (A activating after B showed) leaves the flash be.
    b->windowDidBecomeKey();
    b->windowDidResignKey();
    EXPECT_EQ(b->window->borderColor, kBlue);
    EXPECT_TRUE(QTest::qWaitFor([&] { return b->window->borderColor == darkened(b->fields.color); }, 5000))
        << "the flash ends in the note's own border";
}

TEST(NotePalette, MenuAndPresetsSaveLocallyOnly) {
    FakeScreens screens({kMain});
    RecordingApp app;
    StickyController* n = app.add("N", "x");
    QMenu menu;
    n->populatePaletteMenu(&menu);
    ASSERT_EQ(menu.actions().size(), 18);
    for (int i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(menu.actions()[i]->text(), QString::fromUtf8(PALETTE[i].name));
        EXPECT_FALSE(menu.actions()[i]->icon().isNull());
    }
    EXPECT_TRUE(menu.actions()[16]->isSeparator());
    EXPECT_EQ(menu.actions()[17]->text(), "사용자 지정 색…");

    menu.actions()[14]->trigger();
    EXPECT_EQ(n->fields.color, PALETTE[14].color);
    EXPECT_EQ(app.saves, 1);
    EXPECT_EQ(app.cloudSaves, 0);
    EXPECT_EQ(n->updatedAt, 1000);
    QAction stray;
    stray.setData(QStringLiteral("red"));
    n->pickPreset(&stray);
    EXPECT_EQ(n->fields.color, PALETTE[14].color);
    EXPECT_EQ(app.saves, 1);
}

TEST(NotePalette, SharedPanelStartsAtTheNoteColourWithoutOpacity) {
    FakeScreens screens({kMain});
    RecordingApp app;
    StickyController* n = app.add("N", "x");
    StickyController* m = app.add("M", "y");
    n->applyColor(PALETTE[8].color);
    n->pickCustom();
    QColorDialog* panel = ColorPanel::shared();
    EXPECT_TRUE(panel->isVisible());
    EXPECT_FALSE(panel->isModal());
    EXPECT_FALSE(panel->testOption(QColorDialog::ShowAlphaChannel));
    EXPECT_EQ(panel->currentColor().rgb(), toQColor(PALETTE[8].color).rgb());
    EXPECT_EQ(n->fields.color, PALETTE[8].color) << "opening the panel changes nothing";
    EXPECT_EQ(app.saves, 0);

    panel->setCurrentColor(QColor(255, 0, 0));
    EXPECT_EQ(n->fields.color, (Rgba{1, 0, 0, 1}));
    EXPECT_EQ(app.saves, 1);
    EXPECT_EQ(app.cloudSaves, 0);
    // The panel follows the note that asked last; the first one no longer changes.
    m->pickCustom();
    EXPECT_EQ(ColorPanel::shared(), panel);
    panel->setCurrentColor(QColor(0, 0, 255));
    EXPECT_EQ(n->fields.color, (Rgba{1, 0, 0, 1}));
    EXPECT_EQ(m->fields.color, (Rgba{0, 0, 1, 1}));
    panel->hide();
}

TEST(NotePalette, CommandsOnTheKeyNoteKeepItsGoldBorder) {
    FakeScreens screens({kMain});
    RecordingApp app;
    StickyController* n = app.add("N", "x");
    app.add("O", "o");
    n->windowDidBecomeKey();
    const auto expectGold = [&](const char* after) {
        SCOPED_TRACE(after);
        EXPECT_EQ(n->window->borderColor, keyBorderColor);
        EXPECT_EQ(n->window->borderWidth, keyBorderWidth);
    };
    QMenu menu;
    n->populatePaletteMenu(&menu);
    menu.actions()[3]->trigger();
    expectGold("preset");
    n->setFontSize(20);
    expectGold("font size");
    n->wellChanged(Rgba{0.5, 0.5, 0.5, 1});
    expectGold("panel colour");
    QAction link;
    link.setData(QStringLiteral("O"));
    n->toggleLink(&link);
    expectGold("link");
    n->windowDidResignKey();
    EXPECT_EQ(n->window->borderWidth, normalBorderWidth);
}

TEST(NoteText, TextTheApplicationWritesIsNotAnEdit) {
    FakeScreens screens({kMain});
    RecordingApp app;
    QString lines;
    for (int i = 0; i < 60; ++i)
        lines += QStringLiteral("줄 %1\n").arg(i);
    StickyController* n = app.add("N", lines);
    n->window->show();
    QTextCursor cur = n->textView->textCursor();
    cur.setPosition(5);
    cur.setPosition(8, QTextCursor::KeepAnchor);
    n->textView->setTextCursor(cur);
    QScrollBar* bar = n->textView->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 10);
    bar->setValue(10);

    n->setApplicationText("머리\n" + lines);
    EXPECT_EQ(n->textView->text(), "머리\n" + lines);
    EXPECT_EQ(n->titleText(), "머리");
    EXPECT_EQ(n->updatedAt, 1000);
    EXPECT_EQ(app.saves + app.cloudSaves, 0);
    EXPECT_EQ(n->textView->textCursor().anchor(), 5);
    EXPECT_EQ(n->textView->textCursor().position(), 8);
    EXPECT_EQ(bar->value(), 10);

    // Shorter text: the caret stays inside it.
    n->setApplicationText("ab");
    EXPECT_EQ(n->textView->textCursor().position(), 2);

    // The user's typing still counts.
    QTest::keyClicks(n->textView, "c");
    EXPECT_GT(n->updatedAt, 1000);
    EXPECT_EQ(app.saves, 1);
}
