#include "modes/terminal_rules.h"
#include "notes/note_views.h"
#include "support/fake_service_server.h"
#include "support/recording_app.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

namespace {

// A command runs only as the note shows it: the note is on screen when its Return comes.
void pressReturnAtEnd(StickyController* note) {
    if (!note->window->isVisible()) {
        note->window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(note->window));
    }
    note->textView->moveCursor(QTextCursor::End);
    QTest::keyClick(note->textView, Qt::Key_Return);
}

} // namespace

// Only a line the user typed in this run runs; text from the note file or from the application is
// data, whatever it says and however the user edited it.
TEST(TerminalMode, OnlyTypedLinesRun) {
    struct Case {
        const char* name;
        bool modeOn;
        // Puts the command line `line` into the note the way this origin does; returns the note.
        std::function<StickyController*(RecordingApp&, const QString& line)> make;
        bool runs;
    } cases[] = {
        {"typed now", false,
         [](RecordingApp& app, const QString& line) {
             StickyController* n = app.add("n", "");
             n->textView->insertPlainText(line);
             return n;
         },
         true},
        {"from the note file", false,
         [](RecordingApp& app, const QString& line) { return app.add("n", line); }, false},
        {"an answer written by the application", false,
         [](RecordingApp& app, const QString& line) {
             StickyController* n = app.add("n", "");
             n->setApplicationText(line);
             return n;
         },
         false},
        {"a mode's line", false,
         [](RecordingApp& app, const QString& line) {
             StickyController* n = app.add("n", "");
             n->insertApplicationText(0, line);
             return n;
         },
         false},
        {"a note added by URL", false,
         [](RecordingApp& app, const QString& line) {
             app.newNote(line);
             return app.notes.last();
         },
         false},
        {"a feed sticker, even typed", false,
         [](RecordingApp& app, const QString& line) {
             StickyController* n = app.add("n", "");
             n->feed.mode = true;
             n->textView->insertPlainText(line);
             return n;
         },
         false},
        {"the same line edited", false,
         [](RecordingApp& app, const QString& line) {
             StickyController* n = app.add("n", line + "x");
             n->textView->moveCursor(QTextCursor::End);
             QTest::keyClick(n->textView, Qt::Key_Backspace);
             return n;
         },
         false},
        {"mode on: from the note file", true,
         [](RecordingApp& app, const QString& line) { return app.add("n", line); }, false},
        {"mode on: typed", true,
         [](RecordingApp& app, const QString& line) {
             StickyController* n = app.add("n", "");
             n->textView->insertPlainText(line);
             return n;
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString file = dir.filePath("made");
        RecordingApp app;
        // With the mode on a line runs exactly as written, so it carries no "$ ".
        StickyController* note = c.make(app, (c.modeOn ? "touch " : "$ touch ") + file);
        note->fields.terminalActive = c.modeOn;
        pressReturnAtEnd(note);
        EXPECT_EQ(note->terminal.fetching, c.runs);
        ASSERT_TRUE(waitUntil([&] { return !note->terminal.fetching; }, 5000));
        QTest::qWait(50);
        EXPECT_EQ(QFileInfo::exists(file), c.runs);
        // A trigger line that is not the user's switches no mode on.
        EXPECT_EQ(note->fields.terminalActive, !note->isFormNote() && (c.modeOn || c.runs));
        const QString text = note->textView->text();
        EXPECT_FALSE(text.contains(TerminalText::banner));
        EXPECT_EQ(text.contains("◇ (출력 없음)\n"), c.runs);
    }
}

TEST(TerminalMode, FolderCarriesOverAndEndMarkerStops) {
    RecordingApp app;
    StickyController* note = app.add("t", "");
    const auto run = [&](const QString& line) {
        note->textView->moveCursor(QTextCursor::End);
        note->textView->insertPlainText(line);
        pressReturnAtEnd(note);
        EXPECT_TRUE(waitUntil([&] { return !note->terminal.fetching; }, 12000));
        QTest::qWait(30);
    };
    run("$ cd /tmp");
    EXPECT_TRUE(note->fields.terminalActive);
    EXPECT_EQ(note->fields.terminalCWD, "/tmp");
    EXPECT_EQ(note->titleText(), "$ $ cd /tmp");
    const int cloudSaves = app.cloudSaves;
    run("pwd");
    EXPECT_TRUE(note->textView->text().endsWith("pwd\n◇ /tmp\n"));
    run("vim a.txt");
    EXPECT_TRUE(note->textView->text().endsWith("vim a.txt\n◇ vim" + TerminalText::refusalTail + "\n"));
    // The mode's own lines save locally only; the pushes counted are the user's typing.
    EXPECT_LE(app.cloudSaves - cloudSaves, 4);
    run("◇ 끝");
    EXPECT_FALSE(note->fields.terminalActive);
    EXPECT_EQ(note->data().terminalActive, std::nullopt);
}
