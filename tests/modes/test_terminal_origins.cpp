#include "account/cloud_sync.h"
#include "notes/note_views.h"
#include "support/fake_service_server.h"
#include "support/recording_app.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <functional>
#include <gtest/gtest.h>

// Terminal mode runs only what the user typed or changed. A line that came from elsewhere stays data
// whatever keys pass over it: a Return at its start or at its end, or an undo or redo before one.
namespace {

// A key as the user presses it: through the widget's own handling here, through the X server in the
// real session.
using PressKeys = std::function<void(StickyController*, const QString& xdotoolKeys)>;

void pressOffscreen(StickyController* n, const QString& keys) {
    for (const QString& key : keys.split(' ', Qt::SkipEmptyParts)) {
        if (key == "Return")
            QTest::keyClick(n->textView, Qt::Key_Return);
        else if (key == "ctrl+z")
            QTest::keyClick(n->textView, Qt::Key_Z, Qt::ControlModifier);
        else if (key == "ctrl+shift+z")
            QTest::keyClick(n->textView, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        else
            ADD_FAILURE() << key.toStdString();
    }
}

void pressWithXdotool(StickyController* n, const QString& keys) {
    n->window->raise();
    n->window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(n->window));
    n->textView->setFocus();
    QProcess p;
    p.start("xdotool", QStringList{"key", "--delay", "60"} + keys.split(' ', Qt::SkipEmptyParts));
    // The event loop turns meanwhile, so the keys arrive and are handled as they come.
    EXPECT_TRUE(QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 10000));
    EXPECT_EQ(p.exitCode(), 0);
    QTest::qWait(200);
}

int lineHolding(StickyController* n, const QString& tail) {
    const QStringList lines = n->textView->text().split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (lines[i].endsWith(tail) && !lines[i].contains("printf")) return int(i);
    return -1;
}

void caretTo(StickyController* n, int line, bool atEnd) {
    const QTextBlock block = n->textView->document()->findBlockByNumber(line);
    QTextCursor c(block);
    if (atEnd) c.movePosition(QTextCursor::EndOfBlock);
    n->textView->setTextCursor(c);
}

struct Origin {
    const char* name;
    // Puts the line `touch <file>` into a terminal note the way this origin does.
    std::function<StickyController*(RecordingApp&, const QString& line)> make;
};

StickyController* terminalNote(RecordingApp& app, const QString& text) {
    StickyController* n = app.add("n", text, {200, 300, 420, 300});
    n->terminal.active = true;
    n->terminal.cwd = QDir::homePath();
    return n;
}

const Origin origins[] = {
    {"the note file",
     [](RecordingApp& app, const QString& line) { return terminalNote(app, "메모\n" + line); }},
    {"a pull from the cloud",
     [](RecordingApp& app, const QString& line) {
         StickyController* n = terminalNote(app, "");
         MemoMergeItem item;
         item.id = n->id;
         item.text = "다른 기기\n" + line;
         applyRemoteContent(n, item, 0);
         return n;
     }},
    {"a note from a URL",
     [](RecordingApp& app, const QString& line) {
         app.newNote(line);
         StickyController* n = app.notes.last();
         n->terminal.active = true;
         n->terminal.cwd = QDir::homePath();
         return n;
     }},
    {"an assistant's answer",
     [](RecordingApp& app, const QString& line) {
         StickyController* n = terminalNote(app, "질문\n");
         n->insertApplicationText(int(n->textView->text().size()), "답: 이렇게 하세요\n" + line);
         return n;
     }},
    {"a command's output holding U+2029",
     [](RecordingApp& app, const QString& line) {
         StickyController* n = terminalNote(app, "");
         // zsh's printf writes the paragraph separator from its octal escape.
         n->textView->insertPlainText("printf 'x\\342\\200\\251" + line + "\\n'");
         n->textView->moveCursor(QTextCursor::End);
         QTest::keyClick(n->textView, Qt::Key_Return);
         EXPECT_TRUE(waitUntil([&] { return n->terminal.fetching; }, 2000));
         EXPECT_TRUE(waitUntil([&] { return !n->terminal.fetching; }, 10000));
         QTest::qWait(50);
         return n;
     }},
    {"application text whose edit the user took back",
     [](RecordingApp& app, const QString& line) {
         StickyController* n = terminalNote(app, "");
         n->setApplicationText(line);
         n->textView->moveCursor(QTextCursor::End);
         QTest::keyClicks(n->textView, "x");
         QTest::keyClick(n->textView, Qt::Key_Z, Qt::ControlModifier);
         EXPECT_EQ(n->textView->text(), line);
         return n;
     }},
};

struct KeyCase {
    const char* name;
    bool atEnd;          // where the caret starts on the line
    QString keys;        // then pressed
    bool againOnTheLine; // then, with the caret back at the line's end, Return once more
};

const KeyCase keyCases[] = {
    {"Return twice at its start", false, "Return Return", false},
    {"Return at its end, then again on it", true, "Return", true},
    {"Ctrl+Z, then Return", true, "ctrl+z Return", false},
    {"Ctrl+Z, Ctrl+Shift+Z, then Return", true, "ctrl+z ctrl+shift+z Return", false},
};

// Whether pressing the keys on the origin's line ran it.
bool runsAfter(const Origin& origin, const KeyCase& keys, const PressKeys& press) {
    QTemporaryDir dir;
    const QString marker = dir.filePath("ran");
    const QString line = "touch " + marker;
    RecordingApp app;
    StickyController* n = origin.make(app, line);
    n->window->show();
    const int at = lineHolding(n, line);
    EXPECT_GE(at, 0) << n->textView->text().toStdString();
    caretTo(n, at, keys.atEnd);
    press(n, keys.keys);
    if (keys.againOnTheLine) {
        caretTo(n, lineHolding(n, line), true);
        press(n, "Return");
    }
    QTest::qWait(100);
    EXPECT_TRUE(waitUntil([&] { return !n->terminal.fetching; }, 10000));
    QTest::qWait(50);
    return QFileInfo::exists(marker);
}

// A line the user typed runs; one the user changed runs as changed.
void expectTypedLinesRun(const PressKeys& press) {
    for (const bool changed : {false, true}) {
        SCOPED_TRACE(changed ? "changed" : "typed");
        QTemporaryDir dir;
        RecordingApp app;
        StickyController* n = terminalNote(app, changed ? "touch " + dir.filePath("ra") : QString());
        n->window->show();
        n->textView->moveCursor(QTextCursor::End);
        if (changed)
            QTest::keyClicks(n->textView, "n");
        else
            QTest::keyClicks(n->textView, "touch " + dir.filePath("ran"));
        press(n, "Return");
        EXPECT_TRUE(waitUntil([&] { return QFileInfo::exists(dir.filePath("ran")); }, 10000));
        EXPECT_TRUE(waitUntil([&] { return !n->terminal.fetching; }, 10000));
    }
}

void runTable(const PressKeys& press) {
    for (const Origin& origin : origins) {
        for (const KeyCase& keys : keyCases) {
            SCOPED_TRACE(std::string(origin.name) + " / " + keys.name);
            EXPECT_FALSE(runsAfter(origin, keys, press));
        }
    }
    expectTypedLinesRun(press);
}

} // namespace

TEST(TerminalOrigins, LinesFromElsewhereNeverRun) {
    runTable(pressOffscreen);
}

// The same table under a real X server and window manager, the keys typed by xdotool (ctest
// x11_terminal_real_keys).
TEST(X11Terminal, LinesFromElsewhereNeverRunUnderRealKeys) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs an X session";
    runTable(pressWithXdotool);
}
