#include "app/app_delegate.h"
#include "core/app_paths.h"
#include "core/note_codec.h"
#include "core/note_file.h"
#include "core/palette.h"
#include "core/user_notice.h"
#include "notes/note_views.h"
#include "notes/sticky_controller.h"
#include "support/fake_screens.h"
#include "support/test_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {
const ScreenInfo kMain{"MAIN", {0, 0, 1400, 900}, {0, 0, 1400, 875}};
}

TEST(AppDelegate, NewNotesCascadeFromTheCentreOfTheMainDisplay) {
    FakeScreens screens({kMain});
    AppDelegate app;
    const double cx = 700 - 120, cy = 437.5 - 110;
    struct Case {
        int existing;
        double dx;
    } cases[] = {{0, 0}, {3, 72}, {8, 0}, {9, 24}};
    for (const auto& c : cases) {
        while (app.notes.size() < c.existing)
            app.newNote("filler");
        app.newNote(QString());
        StickyController* n = app.notes.last();
        const ScreenRect f = n->frame();
        EXPECT_NEAR(f.x, cx + c.dx, 0.5) << c.existing;
        EXPECT_NEAR(f.y, cy - c.dx, 0.5) << c.existing;
        EXPECT_EQ(f.size(), (ScreenSize{240, 220}));
        EXPECT_EQ(n->fields.fontSize, 12);
        EXPECT_EQ(n->fields.color, PALETTE[0].color);
        EXPECT_EQ(n->id, n->id.toUpper());
        EXPECT_EQ(n->homeDisplayUUID, "MAIN");
        EXPECT_TRUE(n->window->isVisible());
    }
    // Written after the debounce although nothing was typed.
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(app.storeURL); }, 10000));
}

TEST(AppDelegate, SaveDebounceWritesOnceAfterABurst) {
    FakeScreens screens({kMain});
    AppDelegate app;
    app.newNote("x");
    QTest::qWait(500);
    QFile::remove(app.storeURL);
    for (int i = 0; i < 10; ++i) {
        app.scheduleSave();
        QTest::qWait(30);
    }
    EXPECT_FALSE(QFile::exists(app.storeURL)) << "nothing is written while requests keep coming";
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(app.storeURL); }, 10000));
}

TEST(AppDelegate, NotesComeBackWhereTheyWereAfterARestart) {
    FakeScreens screens({kMain, {"SIDE", {1400, 0, 1000, 900}, {1400, 0, 1000, 900}}});
    {
        AppDelegate app;
        app.newNote("first\nbody");
        app.newNote("second");
        app.notes[1]->setFrameProgrammatically({1500, 300, 260, 240});
        app.notes[1]->markHomePlacement();
        app.saveNow();
    }
    AppDelegate app;
    app.load();
    ASSERT_EQ(app.notes.size(), 2);
    EXPECT_EQ(app.notes[0]->textView->toPlainText(), "first\nbody");
    EXPECT_EQ(app.notes[0]->titleText(), "first");
    EXPECT_EQ(app.notes[1]->frame(), (ScreenRect{1500, 300, 260, 240}));
    EXPECT_EQ(app.notes[1]->homeDisplayUUID, "SIDE");
    EXPECT_FALSE(app.notes[1]->isFallbackPlacement);
    EXPECT_TRUE(app.notes[1]->window->isVisible());
}

TEST(AppDelegate, ANoteWhoseDisplayIsGoneOpensOnTheMainDisplayAndKeepsItsHome) {
    FakeScreens screens({kMain, {"SIDE", {1400, 0, 1000, 900}, {1400, 0, 1000, 900}}});
    {
        AppDelegate app;
        app.newNote("side");
        app.notes[0]->setFrameProgrammatically({1500, 300, 240, 220});
        app.notes[0]->markHomePlacement();
        app.saveNow();
    }
    screens.setScreens({kMain});
    AppDelegate app;
    app.load();
    ASSERT_EQ(app.notes.size(), 1);
    StickyController* n = app.notes[0];
    EXPECT_TRUE(n->isFallbackPlacement);
    EXPECT_EQ(n->homeDisplayUUID, "SIDE");
    EXPECT_EQ(n->frame(), (ScreenRect{100, 300, 240, 220}));
    // Loading never re-homes a note or stamps it as changed.
    EXPECT_EQ(n->homeOffsetX, 100);
}

TEST(AppDelegate, ClosingEveryNoteKeepsTheApplicationRunning) {
    EXPECT_FALSE(AppDelegate::applicationShouldTerminateAfterLastWindowClosed());
}

TEST(AppDelegate, AnUnusableNoteFileIsSetAsideAndOneEmptyNoteOpens) {
    FakeScreens screens({kMain});
    AppDelegate app;
    QDir().mkpath(QFileInfo(app.storeURL).absolutePath());
    QFile f(app.storeURL);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[]");
    f.close();
    app.load();
    ASSERT_EQ(app.notes.size(), 1);
    EXPECT_TRUE(app.notes[0]->textView->toPlainText().isEmpty());
    const QStringList aside = QDir(QFileInfo(app.storeURL).absolutePath()).entryList({"notes.json.bad-*"});
    EXPECT_EQ(aside.size(), 1);
}

TEST(AppDelegate, ANonFiniteNumberInOneNoteDoesNotStopSaving) {
    FakeScreens screens({kMain});
    AppDelegate app;
    app.newNote("good");
    app.newNote("broken");
    app.notes[1]->updatedAt = std::numeric_limits<double>::quiet_NaN();
    for (int i = 0; i < 3; ++i) {
        app.saveNow();
        EXPECT_TRUE(app.lastSaveSucceeded());
    }
    AppDelegate again;
    again.load();
    ASSERT_EQ(again.notes.size(), 2);
    EXPECT_EQ(again.notes[1]->textView->toPlainText(), "broken");
    EXPECT_TRUE(std::isfinite(again.notes[1]->updatedAt));
    QFile log(QFileInfo(app.storeURL).absolutePath() + "/errors.log");
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // Once, not once per save: the log keeps only its last lines.
    EXPECT_EQ(QString::fromUtf8(log.readAll()).count("updatedAt"), 1);
}

TEST(AppDelegate, ALoadedNoteIsSavedBackWithItsTextUnchanged) {
    FakeScreens screens({kMain});
    NoteData d;
    d.id = "nbsp";
    // No-break spaces (a French "« »", a pasted web page) and line breaks, blank lines included.
    d.text = QString::fromUtf8("«\u00a0Plan\u00a0»\n\n100\u00a0km\n");
    d.r = 1, d.g = 0.96, d.b = 0.62, d.a = 1;
    d.displayUUID = "MAIN";
    d.offsetX = 100, d.offsetY = 100, d.width = 240, d.height = 220;
    ASSERT_TRUE(NoteFile::save(AppPaths::notesPath(), {d}));
    AppDelegate app;
    app.load();
    ASSERT_EQ(app.notes.size(), 1);
    EXPECT_EQ(app.notes[0]->titleText(), QString::fromUtf8("«\u00a0Plan\u00a0»"));
    app.saveNow();
    const NoteCodec::DecodedNotes back = NoteCodec::decodeNotes(readFile(app.storeURL));
    ASSERT_TRUE(back.ok);
    ASSERT_EQ(back.notes.size(), 1);
    EXPECT_EQ(back.notes[0].text, d.text);
}

// A start and quit with no edit gives back every note exactly: the text view would turn a lone CR,
// U+2028/2029 and non-characters into line breaks, and the link set would merge repeated ids. Once
// the user types, the text view's text is what is saved.
TEST(AppDelegate, UneditedNotesRoundTripExactly) {
    FakeScreens screens({kMain});
    auto record = [](const char* id, const QString& text, const QStringList& links) {
        NoteData d;
        d.id = id;
        d.text = text;
        d.r = 1, d.g = 0.96, d.b = 0.62, d.a = 1;
        d.displayUUID = "MAIN";
        d.offsetX = 100, d.offsetY = 100, d.width = 240, d.height = 220;
        d.links = links;
        return d;
    };
    const QChar bom(0xFEFF), ls(0x2028), ps(0x2029), nonChar(0xFDD0);
    const QList<NoteData> file = {
        record("cr", "a\rb\r\nc", {}),
        record("separators", QString("x") + ls + "y" + ps + "z", {}),
        record("bom and non-character", QString(bom) + "t" + nonChar + bom, {"cr", "cr", "separators"}),
        record("nul and lone surrogate", QString("n") + QChar(0) + QChar(0xD800) + "m", {"separators", "cr"}),
    };
    ASSERT_TRUE(NoteFile::save(AppPaths::notesPath(), file));
    const QByteArray before = readFile(AppPaths::notesPath());
    {
        AppDelegate app;
        app.load();
        ASSERT_EQ(app.notes.size(), file.size());
        app.saveNow();
        const QList<NoteData> back = NoteCodec::decodeNotes(readFile(app.storeURL)).notes;
        ASSERT_EQ(back.size(), file.size());
        for (qsizetype i = 0; i < file.size(); ++i) {
            SCOPED_TRACE(file[i].id.toStdString());
            EXPECT_EQ(back[i].text, file[i].text);
            EXPECT_EQ(back[i].links, file[i].links);
        }
        EXPECT_EQ(readFile(app.storeURL + ".prev"), before);

        // Typing in the first note saves what the text view shows from then on.
        QTest::keyClicks(app.notes[0]->textView, "!");
        app.saveNow();
        const QList<NoteData> edited = NoteCodec::decodeNotes(readFile(app.storeURL)).notes;
        EXPECT_EQ(edited[0].text, app.notes[0]->textView->text());
        EXPECT_NE(edited[0].text, file[0].text);
        EXPECT_EQ(edited[1].text, file[1].text);
    }
}

// The user hears of a failed save once, not at every later save, and again after a good one; a
// note file set aside at start-up is named in a notice.
TEST(AppDelegate, SaveFailuresAndSetAsideFilesAreTold) {
    FakeScreens screens({kMain});
    QStringList alerts;
    UserNotice::setAlertSink([&alerts](const QString& m) { alerts << m; });
    const QString dir = AppPaths::appDataDir();
    writeFile(AppPaths::notesPath(), "{ not a note file");
    {
        AppDelegate app;
        app.load();
        ASSERT_EQ(alerts.size(), 1);
        EXPECT_TRUE(alerts[0].contains("\"notes.json.bad-")) << alerts[0].toStdString();
        EXPECT_TRUE(alerts[0].contains(dir));
        alerts.clear();

        QFile::remove(AppPaths::notesPath());
        QDir().mkpath(AppPaths::notesPath()); // a folder in the way: every save fails
        app.saveNow();
        app.saveNow();
        EXPECT_EQ(alerts.size(), 1);
        EXPECT_TRUE(alerts.value(0).contains(dir));
        QDir().rmdir(AppPaths::notesPath());
        app.saveNow();
        EXPECT_TRUE(app.lastSaveSucceeded());
        QFile::remove(AppPaths::notesPath());
        QDir().mkpath(AppPaths::notesPath());
        app.saveNow();
        EXPECT_EQ(alerts.size(), 2);
    }
    UserNotice::setAlertSink(nullptr);
}

// A plain second launch is the way back to the notes: it opens one when none is on screen. A URL
// handed over changes nothing yet.
TEST(AppDelegate, APlainSecondLaunchOpensANoteOnlyWhenNoneIsShown) {
    FakeScreens screens({kMain});
    AppDelegate app;
    app.newNote("one");
    app.openedWith("zovidarodode://open?id=x");
    app.openedWith(QString());
    EXPECT_EQ(app.notes.size(), 1);
    app.notes[0]->window->hide();
    app.openedWith(QString());
    ASSERT_EQ(app.notes.size(), 2);
    EXPECT_TRUE(app.notes[1]->window->isVisible());
}

// A save with nothing changed since the last one writes nothing: no backup copy, no rewrite, no
// fsync (every quit saves). A change, or a file that went away beside us, is written again.
TEST(AppDelegate, ASaveWithNothingChangedWritesNothing) {
    FakeScreens screens({kMain});
    AppDelegate app;
    app.newNote("하나");
    app.saveNow();
    const QString prev = app.storeURL + ".prev";
    QFile::remove(prev);
    app.saveNow();
    EXPECT_FALSE(QFile::exists(prev)) << "an unchanged save copied the file aside";

    app.notes[0]->textView->setPlainText("하나\n둘");
    app.saveNow();
    EXPECT_TRUE(QFile::exists(prev));
    EXPECT_TRUE(readFile(app.storeURL).contains("하나\\n둘"));

    QFile::remove(app.storeURL);
    app.saveNow();
    EXPECT_TRUE(readFile(app.storeURL).contains("하나\\n둘"));
    writeFile(app.storeURL, "[]");
    app.saveNow();
    EXPECT_TRUE(readFile(app.storeURL).contains("하나\\n둘")) << "a file changed beside us is written again";
}

// Saved by one run, loaded by the next and left alone: that run's quit save leaves the file as it
// was, byte for byte, with no backup copy made.
TEST(AppDelegate, AQuitAfterLoadingWithNothingChangedLeavesTheFile) {
    FakeScreens screens({kMain});
    {
        AppDelegate first;
        first.newNote("그대로");
        first.saveNow();
    }
    const QByteArray file = readFile(AppPaths::notesPath());
    QFile::remove(AppPaths::notesPath() + ".prev");
    AppDelegate app;
    app.load();
    ASSERT_EQ(app.notes.size(), 1);
    app.applicationWillTerminate();
    EXPECT_EQ(readFile(AppPaths::notesPath()), file);
    EXPECT_FALSE(QFile::exists(AppPaths::notesPath() + ".prev"));
    app.notes[0]->textView->setPlainText("바뀜");
    app.applicationWillTerminate();
    EXPECT_TRUE(readFile(AppPaths::notesPath()).contains("바뀜"));
}
