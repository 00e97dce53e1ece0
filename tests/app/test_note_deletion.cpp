/*
 * Drives note deletion through the application delegate, from the request to its traces in the
 * note list, the saved file, the tombstones and the pending cloud deletes. An empty note goes at
 * once, while one with text first gets a confirmation sticker, whose tokens are clicked as a user
 * would. Stickers sit in the same list as the notes, so the helpers tell them apart by their
 * confirm state. The tombstones outlive a single delegate, which is why tests that delete notes
 * through it and check those traces reload them first.
 */
#include "account/local_tombstones.h"
#include "account/lumora_session.h"
#include "app/app_delegate.h"
#include "core/memo_token.h"
#include "core/note_file.h"
#include "forms/form_tokens.h"
#include "notes/note_look.h"
#include "notes/note_views.h"
#include "notes/sticky_controller.h"
#include "support/fake_screens.h"
#include "support/recording_app.h"
#include "support/test_files.h"

#include <QTest>
#include <gtest/gtest.h>

namespace {
const ScreenInfo kMain{"MAIN", {0, 0, 1400, 900}, {0, 0, 1400, 875}};

// Puts a controller straight into the delegate's list, without showing its window or saving. Once
// a note is removed through the delegate, the returned pointer must not be used.
StickyController* add(AppDelegate& app, const QString& id, const QString& text,
                      ScreenRect frame = {100, 300, 240, 200}) {
    NoteInit init;
    init.id = id;
    init.fields.color = PALETTE[0].color;
    init.frame = frame;
    init.text = text;
    init.app = &app;
    auto* c = new StickyController(init);
    app.notes.append(c);
    return c;
}

// Keeps the order of the note list, so first() is the oldest open sticker and last() the newest.
QList<StickyController*> stickers(const AppDelegate& app) {
    QList<StickyController*> out;
    for (StickyController* c : app.notes)
        if (c->confirm.active) out << c;
    return out;
}

// A real click on a token of the sticker, through the text view's own mouse handling.
void clickToken(StickyController* sticker, const QString& token) {
    // The rectangle is missing when the token is not in the text. The assertion then leaves only
    // this helper, and the calling test goes on with a recorded failure.
    const auto r = formTokenRect(sticker->textView, token);
    ASSERT_TRUE(r) << token.toStdString();
    QTest::mouseClick(sticker->textView->viewport(), Qt::LeftButton, {}, r->center().toPoint());
}

QStringList savedIds(const AppDelegate& app) {
    QStringList ids;
    // Reads the file back from disk, so it shows what was really written and not what the delegate
    // holds in memory.
    for (const NoteData& d : NoteFile::load(app.storeURL, qint64(nowSeconds())).notes)
        ids << d.id;
    return ids;
}
} // namespace

TEST(NoteDeletion, AnEmptyNoteGoesAtOnceAndLeavesATombstone) {
    FakeScreens screens({kMain});
    LocalTombstones::reloadForTesting();
    AppDelegate app;
    StickyController* gone = add(app, "GONE", "");
    StickyController* keep = add(app, "KEEP", "keep");
    keep->fields.links = {"GONE"};
    gone->fields.links = {"KEEP"};
    // Builds the title while the link still exists, so the later check of the link count covers
    // the refresh done by the deletion.
    keep->updateTitle();
    app.removeNote(gone);
    EXPECT_EQ(app.notes, QList<StickyController*>{keep});
    EXPECT_TRUE(stickers(app).isEmpty());
    EXPECT_TRUE(keep->fields.links.isEmpty());
    EXPECT_EQ(keep->titleLabel->linkCount(), -1);
    EXPECT_EQ(savedIds(app), QStringList{"KEEP"}) << "written at once";
    EXPECT_TRUE(LocalTombstones::contains("GONE"));
    ASSERT_EQ(app.pendingCloudDeletes().size(), 1);
    EXPECT_EQ(app.pendingCloudDeletes()[0].first, "GONE");
    // The second half of the pair is the deletion time in seconds; the tolerance allows for a slow
    // run.
    EXPECT_NEAR(app.pendingCloudDeletes()[0].second, nowSeconds(), 5);
}

TEST(NoteDeletion, ANoteWithTextAsksThroughOneStickerAndDeletesOnlyOnConfirm) {
    FakeScreens screens({kMain});
    LocalTombstones::reloadForTesting();
    AppDelegate app;
    StickyController* note = add(app, "N", "  ", {1200, 300, 200, 200}); // blanks count as text
    note->window->show();
    app.removeNote(note);
    app.removeNote(note); // asking again brings the same sticker forward
    ASSERT_EQ(stickers(app).size(), 1);
    StickyController* sticker = stickers(app).first();
    EXPECT_TRUE(app.notes.contains(note));
    EXPECT_EQ(sticker->textView->text(),
              "삭제 확인\n\n이 메모를 삭제할까요?\n삭제하면 내용이 사라집니다.\n\n<삭제>  <취소>");
    EXPECT_EQ(sticker->titleText(), "삭제 확인");
    // The sticker is centred on the note and then kept on screen. The note's centre is (1300,
    // 400), which gives x 1300 - 120 = 1180 and y 400 - 75 = 325; 1180 + 240 would pass the edge
    // at 1400, so x becomes 1400 - 240 = 1160.
    EXPECT_EQ(sticker->frame(), (ScreenRect{1160, 325, 240, 150})) << "flush with the screen's right edge";
    EXPECT_EQ(sticker->fields.color, PALETTE[0].color);
    EXPECT_EQ(sticker->fields.fontSize, 12);
    EXPECT_TRUE(sticker->textView->isReadOnly());
    QTest::keyClicks(sticker->textView, "abc");
    EXPECT_FALSE(sticker->textView->text().contains("abc"));

    // Never written: the file holds the note, not the sticker.
    app.saveNow();
    // Saved while the sticker is still open and in the note list, so the save itself has to leave
    // it out.
    EXPECT_EQ(savedIds(app), QStringList{"N"});

    // A click on the text that is no token is an ordinary click.
    QTest::mouseClick(sticker->textView->viewport(), Qt::LeftButton, {}, QPoint(8, 8));
    EXPECT_EQ(stickers(app).size(), 1);

    clickToken(sticker, "<취소>");
    EXPECT_TRUE(stickers(app).isEmpty());
    EXPECT_TRUE(app.notes.contains(note));

    // The sticker's own close button closes it without the action.
    app.removeNote(note);
    ASSERT_EQ(stickers(app).size(), 1);
    stickers(app).first()->closeButton->click();
    EXPECT_TRUE(stickers(app).isEmpty());
    EXPECT_TRUE(app.notes.contains(note));
    EXPECT_FALSE(LocalTombstones::contains("N"));
    EXPECT_TRUE(app.pendingCloudDeletes().isEmpty());

    // Both ways of declining left nothing behind, so this request opens a fresh sticker.
    app.removeNote(note);
    clickToken(stickers(app).first(), "<삭제>");
    EXPECT_TRUE(app.notes.isEmpty()) << "sticker closed, note deleted";
    EXPECT_TRUE(LocalTombstones::contains("N"));
    EXPECT_EQ(app.pendingCloudDeletes().size(), 1);
    EXPECT_TRUE(savedIds(app).isEmpty());
}

TEST(NoteDeletion, AConfirmationOutlivingItsNoteDoesNothing) {
    FakeScreens screens({kMain});
    LocalTombstones::reloadForTesting();
    AppDelegate app;
    StickyController* note = add(app, "N", "text");
    StickyController* other = add(app, "O", "");
    app.removeNote(note);
    StickyController* sticker = stickers(app).first();
    app.reallyRemoveNote(note); // gone some other way meanwhile
    // Destruction needs a turn of the event loop. From here on the note pointer dangles, and the
    // sticker's action must notice that its target is gone.
    QTest::qWait(10);           // and destroyed
    clickToken(sticker, "<삭제>");
    // The click still closes the sticker itself; only the deletion is skipped.
    EXPECT_EQ(app.notes, QList<StickyController*>{other});
    EXPECT_EQ(app.pendingCloudDeletes().size(), 1) << "one deletion, not two";
}

TEST(ConfirmStickers, StickersWithoutATargetAreNeverMerged) {
    FakeScreens screens({kMain});
    AppDelegate app;
    int ran = 0;
    app.presentConfirmSticker(nullptr, "옮길까요?", "임시 위치", "<이동>", [&] { ++ran; });
    app.presentConfirmSticker(nullptr, "옮길까요?", "임시 위치", "<이동>", [&] { ++ran; });
    ASSERT_EQ(stickers(app).size(), 2);
    // Centred in the usable 1400 x 875 area, not the full 900 height: (1400 - 240) / 2 = 580 and
    // (875 - 150) / 2 = 362.5, where the full height would give 375.
    const ScreenRect f = stickers(app)[0]->frame(); // centred; the window keeps whole pixels
    EXPECT_EQ(f.x, 580);
    EXPECT_NEAR(f.y, 362.5, 1);
    EXPECT_EQ(f.size(), (ScreenSize{240, 150}));
    EXPECT_EQ(ran, 0);
    clickToken(stickers(app)[0], "<이동>");
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(stickers(app).size(), 1);
    // A message holding the confirm token before the button line takes the button's place.
    app.presentConfirmSticker(nullptr, "t", "<이동> 먼저", "<이동>", [&] { ran += 10; });
    // The older sticker is still open and would add 1, so a total of 11 shows that the new
    // sticker's action ran, and ran once.
    clickToken(stickers(app).last(), "<이동>");
    EXPECT_EQ(ran, 11);
}

TEST(AppMenuCommands, PaletteSavesBothAndCloseActsOnTheKeyNote) {
    FakeScreens screens({kMain});
    RecordingApp app;
    StickyController* n = app.add("N", "x");
    app.closeFrontNote(); // no key note: nothing
    EXPECT_EQ(app.notes.size(), 1);
    n->window->show();
    n->window->activateWindow();
    // Activation is asynchronous, and without a key note the palette command would have nothing to
    // act on.
    ASSERT_TRUE(QTest::qWaitForWindowActive(n->window));
    ASSERT_EQ(app.keyNote(), n);
    app.paletteShortcut(8);
    EXPECT_EQ(n->fields.color, PALETTE[8].color);
    EXPECT_EQ(app.saves, 1);
    EXPECT_EQ(app.cloudSaves, 1);
    // Recolouring the key note must not take away the border that marks it as key.
    EXPECT_EQ(n->window->borderColor, keyBorderColor);
    app.paletteShortcut(16); // out of range: nothing
    EXPECT_EQ(app.saves, 1);

    // The close command acts on the key note only.
    StickyController* m = app.add("M", "");
    m->window->show();
    m->window->activateWindow();
    // Waits for the delegate's own view of the key note, since N was key until now and closing too
    // early would hit N.
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.keyNote() == m; }, 10000));
    // M is empty, so it goes without a confirmation sticker and only N remains.
    app.closeFrontNote();
    EXPECT_EQ(app.notes, QList<StickyController*>{n});
}
