#include "account/cloud_sync.h"
#include "app/app_delegate.h"
#include "core/exchange_records.h"
#include "modes/fake_assistant.h"
#include "modes/terminal_rules.h"
#include "notes/note_views.h"
#include "support/fake_service_server.h"
#include "support/qt_print.h"
#include "support/recording_app.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <functional>
#include <gtest/gtest.h>

// Only a line wholly the user's acts. A line holding anything that came from elsewhere stays data
// whatever keys pass over it: lines split in the middle, at a U+2028 or a wrapped row, joined, cut
// and taken back, or with a blank typed into them.
namespace {

// The keyboard as the user has it: the widget's own handling here, the X server in the real session.
// Keys are xdotool's names. A paste takes the text from the clipboard: the application's own here,
// another program's in the real session.
struct Keyboard {
    std::function<void(StickyController*, const QString& keys)> press;
    std::function<void(StickyController*, const QString& text)> type;
    std::function<void(StickyController*, const QString& text)> paste;
};

void pressOffscreen(StickyController* n, const QString& keys) {
    static const QHash<QString, QPair<int, Qt::KeyboardModifiers>> named = {
        {"Return", {Qt::Key_Return, Qt::NoModifier}},
        {"BackSpace", {Qt::Key_Backspace, Qt::NoModifier}},
        {"Delete", {Qt::Key_Delete, Qt::NoModifier}},
        {"space", {Qt::Key_Space, Qt::NoModifier}},
        {"ctrl+a", {Qt::Key_A, Qt::ControlModifier}},
        {"ctrl+v", {Qt::Key_V, Qt::ControlModifier}},
        {"ctrl+z", {Qt::Key_Z, Qt::ControlModifier}},
        {"ctrl+shift+z", {Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier}},
    };
    for (const QString& key : keys.split(' ', Qt::SkipEmptyParts)) {
        if (!named.contains(key)) {
            ADD_FAILURE() << key.toStdString();
            continue;
        }
        const auto [code, modifiers] = named.value(key);
        if (code == Qt::Key_Space)
            QTest::keyClick(n->textView, ' ');
        else
            QTest::keyClick(n->textView, Qt::Key(code), modifiers);
    }
}

void runXdotool(StickyController* n, const QStringList& arguments) {
    n->window->raise();
    n->window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(n->window));
    n->textView->setFocus();
    QProcess p;
    p.start("xdotool", arguments);
    // The event loop turns meanwhile, so the keys arrive and are handled as they come.
    EXPECT_TRUE(QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 20000));
    EXPECT_EQ(p.exitCode(), 0);
    QTest::qWait(200);
}

// Ctrl+V with the text on the clipboard of another program, which answers the paste over the X server.
void pasteFromAnotherProgram(StickyController* n, const QString& text) {
    QTemporaryDir dir;
    QFile file(dir.filePath("clip"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
    file.close();
    QProcess owner;
    owner.start(ZR_CLIPBOARD_OWNER, {file.fileName()});
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return owner.canReadLine() || owner.state() == QProcess::NotRunning; }, 10000));
    ASSERT_EQ(owner.readLine().trimmed(), "ready") << owner.readAllStandardError().toStdString();
    runXdotool(n, {"key", "ctrl+v"});
    owner.kill();
    owner.waitForFinished();
}

const Keyboard offscreen{
    pressOffscreen, [](StickyController* n, const QString& text) { QTest::keyClicks(n->textView, text); },
    [](StickyController* n, const QString& text) {
        QGuiApplication::clipboard()->setText(text);
        pressOffscreen(n, "ctrl+v");
    }};

const Keyboard realKeys{
    [](StickyController* n, const QString& keys) {
        runXdotool(n, QStringList{"key", "--delay", "60"} + keys.split(' ', Qt::SkipEmptyParts));
    },
    [](StickyController* n, const QString& text) {
        runXdotool(n, {"type", "--delay", "30", text});
    },
    pasteFromAnotherProgram};

int blockHolding(StickyController* n, const QString& part) {
    for (QTextBlock b = n->textView->document()->begin(); b.isValid(); b = b.next())
        if (b.text().contains(part)) return b.blockNumber();
    return -1;
}

void caretTo(StickyController* n, int position) {
    QTextCursor c(n->textView->document());
    c.setPosition(position);
    n->textView->setTextCursor(c);
}

int endOfBlockHolding(StickyController* n, const QString& part) {
    const QTextBlock b = n->textView->document()->findBlockByNumber(blockHolding(n, part));
    return b.position() + b.length() - 1;
}

struct Origin {
    const char* name;
    // Puts the text into a terminal note the way this origin does.
    std::function<StickyController*(RecordingApp&, const QString& text)> make;
};

StickyController* terminalOn(StickyController* n) {
    n->fields.terminalActive = true;
    n->fields.terminalCWD = QDir::homePath();
    return n;
}

const Origin origins[] = {
    {"the note file",
     [](RecordingApp& app, const QString& text) {
         return terminalOn(app.add("n", "메모\n" + text, {200, 300, 420, 300}));
     }},
    {"a pull from the cloud",
     [](RecordingApp& app, const QString& text) {
         StickyController* n = terminalOn(app.add("n", "", {200, 300, 420, 300}));
         MemoMergeItem item;
         item.id = n->id;
         item.text = "다른 기기\n" + text;
         applyRemoteContent(n, item, 0);
         return n;
     }},
    {"a note from a URL",
     [](RecordingApp& app, const QString& text) {
         app.newNote(text);
         return terminalOn(app.notes.last());
     }},
    {"an assistant's answer",
     [](RecordingApp& app, const QString& text) {
         StickyController* n = terminalOn(app.add("n", "", {200, 300, 420, 300}));
         n->insertApplicationText(0, "답: 이렇게 하세요\n" + text);
         return n;
     }},
    {"a received sticker",
     [](RecordingApp& app, const QString& text) {
         StickerBody body;
         body.text = text;
         body.width = 420;
         body.height = 300;
         StickerInboxItem item;
         item.body = QString::fromUtf8(body.encode().value());
         item.friend_ = true;
         item.from = "mallory";
         app.spawnStickerNote(item);
         return terminalOn(app.notes.last());
     }},
    {"the phrase of the day taken in",
     [](RecordingApp& app, const QString& text) {
         StickyController* n = terminalOn(app.add("n", "", {200, 300, 420, 300}));
         n->setDailyPlaceholderText(text);
         n->adoptDailyGreetingShortcut();
         return n;
     }},
};

struct KeyCase {
    const char* name;
    // The text from elsewhere around the command.
    std::function<QString(const QString& command)> text;
    // Where the caret goes first.
    std::function<int(StickyController*, const QString& command)> caret;
    QString keys;
    bool returnAtLineEnd; // then Return with the caret at the end of the command's line
};

const KeyCase keyCases[] = {
    {"Return twice in the middle of the line", [](const QString& c) { return "보세요 " + c; },
     [](StickyController* n, const QString& c) { return int(n->textView->text().indexOf(c)); },
     "Return Return", false},
    {"Return twice at a U+2028 line's second row", [](const QString& c) { return "보세요\u2028" + c; },
     [](StickyController* n, const QString& c) { return int(n->textView->text().indexOf(c)); },
     "Return Return", false},
    {"Return twice at a wrapped line's second row",
     [](const QString& c) { return QString("true; ").repeated(40) + c; },
     [](StickyController* n, const QString& c) {
         const QTextBlock b = n->textView->document()->findBlockByNumber(blockHolding(n, c));
         EXPECT_GE(b.layout()->lineCount(), 2);
         return b.position() + b.layout()->lineAt(1).textStart();
     },
     "Return Return", false},
    {"Backspace joining a blank-looking next line, then Return", [](const QString& c) { return c + "\n "; },
     [](StickyController* n, const QString& c) { return endOfBlockHolding(n, c) + 1; }, "BackSpace Return",
     false},
    {"select all, Delete, Ctrl+Z, then Return at its end", [](const QString& c) { return c; },
     [](StickyController* n, const QString& c) { return endOfBlockHolding(n, c); }, "ctrl+a Delete ctrl+z",
     true},
    {"one blank typed into the line, then Return", [](const QString& c) { return c; },
     [](StickyController* n, const QString& c) { return endOfBlockHolding(n, c); }, "space Return", false},
};

void waitForRuns(StickyController* n) {
    QTest::qWait(100);
    EXPECT_TRUE(waitUntil([&] { return !n->terminal.fetching; }, 10000));
    QTest::qWait(50);
}

// Whether pressing the keys over the origin's text ran the command in it.
bool runsAfter(const Origin& origin, const KeyCase& keys, const Keyboard& keyboard) {
    QTemporaryDir dir;
    const QString marker = dir.filePath("ran");
    const QString command = "touch " + marker;
    RecordingApp app;
    StickyController* n = origin.make(app, keys.text(command));
    n->window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(n->window));
    EXPECT_GE(blockHolding(n, command), 0) << n->textView->text().toStdString();
    caretTo(n, keys.caret(n, command));
    keyboard.press(n, keys.keys);
    if (keys.returnAtLineEnd) {
        caretTo(n, endOfBlockHolding(n, command));
        keyboard.press(n, "Return");
    }
    waitForRuns(n);
    return QFileInfo::exists(marker);
}

// A line the user typed whole runs, below text from elsewhere too; so does one the user pasted, and
// one an input method committed (no input method runs under the test's X server: its commit is
// handed to the view as the input method would hand it).
void expectUsersLinesRun(const Keyboard& keyboard) {
    for (const char* way : {"typed", "pasted", "committed by an input method"}) {
        SCOPED_TRACE(way);
        QTemporaryDir dir;
        const QString command = "touch " + dir.filePath("ran");
        RecordingApp app;
        StickyController* n = terminalOn(app.add("n", "메모", {200, 300, 420, 300}));
        n->window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(n->window));
        n->textView->moveCursor(QTextCursor::End);
        keyboard.press(n, "Return");
        if (way[0] == 'p') {
            keyboard.paste(n, command);
        } else if (way[0] == 't') {
            keyboard.type(n, command);
        } else {
            QInputMethodEvent commit;
            commit.setCommitString(command);
            QCoreApplication::sendEvent(n->textView, &commit);
        }
        keyboard.press(n, "Return");
        EXPECT_TRUE(waitUntil([&] { return QFileInfo::exists(dir.filePath("ran")); }, 10000));
        waitForRuns(n);
    }
}

void runTable(const Keyboard& keyboard) {
    for (const Origin& origin : origins) {
        for (const KeyCase& keys : keyCases) {
            SCOPED_TRACE(std::string(origin.name) + " / " + keys.name);
            EXPECT_FALSE(runsAfter(origin, keys, keyboard));
        }
    }
    expectUsersLinesRun(keyboard);
}

} // namespace

TEST(TerminalOrigins, LinesFromElsewhereNeverRun) {
    runTable(offscreen);
}

// A trigger that is not wholly the user's switches no mode on and sends nothing: neither a terminal
// line nor the assistant's call, from the note file or with a blank the user typed into it.
TEST(TerminalOrigins, ForeignTriggerLinesSwitchNoModeAndSendNothing) {
    const struct {
        const char* name;
        QString line;
    } cases[] = {{"terminal word", "터미널"},
                 {"dollar", "$"},
                 {"dollar command", "$ touch %1"},
                 {"assistant", "루모라, 안녕"}};
    for (const auto& c : cases) {
        for (const bool blankTyped : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (blankTyped ? " + a blank typed" : ""));
            QTemporaryDir dir;
            RecordingApp app;
            StickyController* n = app.add("n", "메모\n" + QString(c.line).replace("%1", dir.filePath("ran")));
            const qsizetype heard = assistant().requestCount();
            n->textView->moveCursor(QTextCursor::End);
            if (blankTyped) QTest::keyClick(n->textView, ' ');
            QTest::keyClick(n->textView, Qt::Key_Return);
            QTest::qWait(300);
            EXPECT_FALSE(n->fields.terminalActive);
            EXPECT_FALSE(n->fields.chatActive);
            EXPECT_FALSE(n->terminal.fetching);
            EXPECT_EQ(assistant().requestCount(), heard);
            EXPECT_FALSE(QFileInfo::exists(dir.filePath("ran")));
        }
    }
}

// A command whose shown text differs from what would run is not run, even typed by the user.
TEST(TerminalOrigins, DirectionControlsAndNulNeverRun) {
    for (const QChar hidden : {QChar(0x202E), QChar(0x2066), QChar(0x2069), QChar(0x202A), QChar(0)}) {
        SCOPED_TRACE(int(hidden.unicode()));
        QTemporaryDir dir;
        RecordingApp app;
        StickyController* n = terminalOn(app.add("n", ""));
        n->textView->insertPlainText("touch " + dir.filePath("ran") + " " + hidden + "x");
        QTest::keyClick(n->textView, Qt::Key_Return);
        waitForRuns(n);
        EXPECT_FALSE(QFileInfo::exists(dir.filePath("ran")));
        EXPECT_TRUE(n->textView->text().contains(TerminalText::hiddenControls));
    }
}

// A command the text view shows on several rows of its line runs as one: refused with the reason,
// though the user pasted it. U+2028 is the one character Qt starts a row at inside a block (the
// rule's test asks Qt); NEL shows no break here but ends a line to other programs, so it goes too.
TEST(TerminalOrigins, CommandsShownOnSeveralRowsNeverRun) {
    // The marker is named within the folder the command runs in, so the rows do not depend on where
    // temporary folders are.
    const struct {
        const char* name;
        QString line;
        bool terminalOn;
        int rows; // as the view lays the line out
    } cases[] = {
        {"a row above the shown one", "touch ran ;\u2028echo shown-row", true, 2},
        {"25 line separators above the shown row",
         "touch ran ;" + QString(25, QChar(0x2028)) + "echo shown-row", true, 26},
        {"the trigger's command", "$ touch ran ;\u2028echo shown-row", false, 2},
        {"a next-line control", "touch ran ;\u0085echo shown-row", true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        RecordingApp app;
        StickyController* n = app.add("n", "", {200, 300, 420, 300});
        if (c.terminalOn) terminalOn(n);
        n->window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(n->window));
        n->fields.terminalCWD = dir.path(); // a trigger starts in the home folder instead
        QGuiApplication::clipboard()->setText(c.line);
        QTest::keyClick(n->textView, Qt::Key_V, Qt::ControlModifier);
        const QTextBlock pasted = n->textView->document()->firstBlock();
        n->textView->blockBoundingGeometryOf(pasted); // laid out as shown
        EXPECT_EQ(pasted.layout()->lineCount(), c.rows);
        QTest::keyClick(n->textView, Qt::Key_Return);
        waitForRuns(n);
        EXPECT_TRUE(QDir(dir.path()).isEmpty());
        EXPECT_FALSE(QFileInfo::exists(QDir::home().filePath("ran")));
        EXPECT_TRUE(n->textView->text().contains("◇ " + TerminalText::hiddenRows))
            << n->textView->text().toStdString();
    }
}

namespace {

// A terminal note as narrow as a small sticker, its commands run in their own empty folder: a
// command that ran leaves a file there.
StickyController* narrowTerminal(RecordingApp& app, const QTemporaryDir& dir, const QString& text = {},
                                 ScreenRect frame = {200, 300, 250, 300}) {
    StickyController* n = terminalOn(app.add("n", text, frame));
    n->fields.terminalCWD = dir.path();
    n->window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(n->window));
    n->textView->moveCursor(QTextCursor::End);
    return n;
}

QTextBlock blockAtCaret(StickyController* n) {
    return n->textView->document()->findBlock(n->textView->textCursor().position());
}

// Pasted from another program, each command hides part of what would run: in rows the view leaves
// blank (whatever the blank's code), or behind a format character the view draws as nothing or
// reorders by. Each is refused with its reason, and nothing runs.
void expectHiddenPartsRefused(const Keyboard& keyboard) {
    const auto times = [](int n, char32_t u) { return QString::fromUcs4(&u, 1).repeated(n); };
    const struct {
        const char* name;
        QString line;
        QString reason;
    } cases[] = {
        {"150 tabs", "touch tab ;" + times(150, u'\t') + "echo shown-tab", TerminalText::blankRows},
        {"600 no-break spaces", "touch nbsp ;" + times(600, 0xA0) + "echo shown", TerminalText::blankRows},
        {"300 braille blanks", "touch braille ;" + times(300, 0x2800) + "echo shown",
         TerminalText::blankRows},
        {"300 Hangul fillers", "touch filler ;" + times(300, 0x3164) + "echo shown", TerminalText::blankRows},
        {"300 figure spaces", "touch figure ;" + times(300, 0x2007) + "echo shown", TerminalText::blankRows},
        {"right-to-left marks", "touch x-\u200F1 2\u200F", TerminalText::hiddenControls},
        {"a read shown where a write runs", "echo x \u200F> 1\u200F", TerminalText::hiddenControls},
        {"Arabic letter marks", "echo x \u061C> 1\u061C", TerminalText::hiddenControls},
        {"a left-to-right mark", "echo x \u200E> 1", TerminalText::hiddenControls},
        {"a zero-width space", "touch z ;\u200Becho shown", TerminalText::hiddenControls},
        {"a zero-width joiner", "touch z ;\u200Decho shown", TerminalText::hiddenControls},
        {"a word joiner", "touch z ;\u2060echo shown", TerminalText::hiddenControls},
        {"a soft hyphen", "touch z ;\u00ADecho shown", TerminalText::hiddenControls},
        {"a byte order mark", "touch z ;\uFEFFecho shown", TerminalText::hiddenControls},
        {"a tag beyond the basic plane", "touch z ;" + times(1, 0xE0001) + "echo shown",
         TerminalText::hiddenControls},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        RecordingApp app;
        StickyController* n = narrowTerminal(app, dir);
        keyboard.paste(n, c.line);
        ASSERT_EQ(n->textView->text(), c.line);
        keyboard.press(n, "Return");
        waitForRuns(n);
        EXPECT_TRUE(QDir(dir.path()).isEmpty()) << QDir(dir.path()).entryList().join(' ').toStdString();
        EXPECT_TRUE(n->textView->text().contains("◇ " + c.reason)) << n->textView->text().toStdString();
    }
}

// A long command of the user's own, typed or pasted, wraps over several rows all drawn and shown:
// it runs; a row of emoji is ink too. Scrolled so its first row is out of view, it is refused.
void expectLongCommandsRunWhenShownWhole(const Keyboard& keyboard) {
    QStringList names;
    for (int i = 1; i <= 12; ++i)
        names << QString("long-%1").arg(i);
    const QString typed = "touch " + names.join(' ');
    const QString pasted = "touch " + names.join(' ') + " ; echo " + QString("😀").repeated(30);
    for (const bool paste : {false, true}) {
        SCOPED_TRACE(paste ? "pasted" : "typed");
        QTemporaryDir dir;
        RecordingApp app;
        StickyController* n = narrowTerminal(app, dir, "메모");
        keyboard.press(n, "Return");
        if (paste)
            keyboard.paste(n, pasted);
        else
            keyboard.type(n, typed);
        EXPECT_GE(blockAtCaret(n).layout()->lineCount(), paste ? 4 : 3);
        keyboard.press(n, "Return");
        EXPECT_TRUE(waitUntil([&] { return QDir(dir.path()).entryList(QDir::Files).size() == 12; }, 10000))
            << n->textView->text().toStdString();
        waitForRuns(n);
    }
    // Between lines of a short note, scrolled by one row past the command's first.
    QTemporaryDir dir;
    RecordingApp app;
    StickyController* n =
        narrowTerminal(app, dir, "메모\n\n" + QString("아래\n").repeated(12), {200, 300, 250, 160});
    caretTo(n, n->textView->document()->findBlockByNumber(1).position());
    keyboard.type(n, typed);
    const QTextBlock command = blockAtCaret(n);
    ASSERT_GE(command.layout()->lineCount(), 3);
    int rowsAbove = 0;
    for (QTextBlock b = n->textView->document()->begin(); b != command; b = b.next())
        rowsAbove += b.layout()->lineCount();
    n->textView->verticalScrollBar()->setValue(rowsAbove + 1);
    const QRectF first = command.layout()->lineAt(0).rect().translated(
        n->textView->blockBoundingGeometryOf(command).translated(n->textView->contentOffsetOf()).topLeft());
    ASSERT_LT(first.top(), 0); // the first row is above the view
    ASSERT_TRUE(n->textView->viewport()->rect().contains(n->textView->cursorRect())); // the caret is not
    keyboard.press(n, "Return");
    waitForRuns(n);
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
    EXPECT_TRUE(n->textView->text().contains("◇ " + TerminalText::rowsOutOfView))
        << n->textView->text().toStdString();
}

} // namespace

// What runs is what the note shows, decided by the view's layout of the command's line.
TEST(TerminalOrigins, CommandsNotShownWholeNeverRun) {
    expectHiddenPartsRefused(offscreen);
    expectLongCommandsRunWhenShownWhole(offscreen);
}

TEST(X11Terminal, CommandsNotShownWholeNeverRunUnderRealKeys) {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "runs under Xvfb: ctest -R x11_terminal_real_keys";
    expectHiddenPartsRefused(realKeys);
    expectLongCommandsRunWhenShownWhole(realKeys);
}

// Return on a line from elsewhere says why nothing ran and how to run it, once in each note: not
// again for the next such line, never for the note's own output lines, and never outside terminal
// mode. A saved end marker is such a line too: it ends nothing, and says so.
TEST(TerminalOrigins, AForeignLineSaysOnceWhyItDoesNotRun) {
    QTemporaryDir dir;
    RecordingApp app;
    StickyController* n =
        terminalOn(app.add("n", "◇ 출력\ntouch " + dir.filePath("a") + "\nls", {200, 300, 420, 300}));
    StickyController* other = terminalOn(app.add("m", "pwd"));
    StickyController* plain = app.add("p", "$ touch " + dir.filePath("b"));
    StickyController* ended = terminalOn(app.add("e", "ls\n◇ 끝"));
    n->window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(n->window));
    const auto returnAtEndOf = [](StickyController* x, const QString& part) {
        caretTo(x, endOfBlockHolding(x, part));
        QTest::keyClick(x->textView, Qt::Key_Return);
        waitForRuns(x);
    };
    const auto told = [](StickyController* x) {
        return x->textView->text().count("◇ " + TerminalText::foreignLine);
    };
    returnAtEndOf(n, "◇ 출력");
    EXPECT_EQ(told(n), 0);
    returnAtEndOf(n, "touch");
    EXPECT_EQ(told(n), 1);
    returnAtEndOf(n, "ls");
    EXPECT_EQ(told(n), 1);
    returnAtEndOf(other, "pwd");
    EXPECT_EQ(told(other), 1);
    returnAtEndOf(plain, "$ touch");
    EXPECT_EQ(told(plain), 0);
    EXPECT_FALSE(plain->fields.terminalActive);
    returnAtEndOf(ended, "◇ 끝");
    EXPECT_EQ(told(ended), 1);
    EXPECT_TRUE(ended->fields.terminalActive);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("a")));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("b")));
    // The user's own line still runs after it.
    n->textView->moveCursor(QTextCursor::End);
    QTest::keyClicks(n->textView, "touch " + dir.filePath("c"));
    QTest::keyClick(n->textView, Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return QFileInfo::exists(dir.filePath("c")); }, 10000));
    waitForRuns(n);
}

// The line that says why a line from elsewhere does not run is the note's text once: a note that holds
// it from an earlier launch is not told again, and it never lands between the halves of a line the
// Return split; nor does a command's output.
TEST(TerminalOrigins, TheForeignLineIsToldOnceAcrossLaunchesAndNeverInsideASplitLine) {
    QTemporaryDir dir;
    const QString told = "◇ " + TerminalText::foreignLine;
    {
        AppDelegate first;
        first.newNote("메모\ntouch " + dir.filePath("a"));
        terminalOn(first.notes.last());
        first.saveNow();
    }
    for (int launch = 1; launch <= 3; ++launch) {
        SCOPED_TRACE(launch);
        AppDelegate app;
        app.load(); // from the note file the launch before saved
        ASSERT_EQ(app.notes.size(), 1);
        StickyController* n = app.notes.first();
        EXPECT_TRUE(n->fields.terminalActive);
        n->window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(n->window));
        caretTo(n, endOfBlockHolding(n, "touch"));
        QTest::keyClick(n->textView, Qt::Key_Return);
        waitForRuns(n);
        EXPECT_EQ(n->textView->text().count(told), 1) << n->textView->text().toStdString();
        app.saveNow();
        EXPECT_TRUE(app.lastSaveSucceeded());
    }
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("a")));

    const struct {
        const char* name;
        bool typed;        // the user typed the line, else it came with the note file
        const char* from;  // the Return goes before this part of the line
        QStringList lines; // the note's lines after it
    } cases[] = {
        {"a line from elsewhere, split", false, "echo", {"메모", "touch ran ; ", "echo half", told}},
        {"a line from elsewhere, pushed down", false, "touch", {"메모", "", "touch ran ; echo half", told}},
        {"the user's line, split", true, "echo", {"메모", "touch ran ; ", "echo half", "◇ half", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        RecordingApp app;
        StickyController* n = terminalOn(
            app.add("n", c.typed ? "메모\n" : "메모\ntouch ran ; echo half", {200, 300, 420, 300}));
        n->fields.terminalCWD = folder.path();
        n->window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(n->window));
        if (c.typed) {
            n->textView->moveCursor(QTextCursor::End);
            QTest::keyClicks(n->textView, "touch ran ; echo half");
        }
        caretTo(n, int(n->textView->text().indexOf(c.from)));
        QTest::keyClick(n->textView, Qt::Key_Return);
        waitForRuns(n);
        EXPECT_EQ(n->textView->text().split('\n'), c.lines);
        EXPECT_EQ(QFileInfo::exists(folder.filePath("ran")), c.typed);
    }
}

// The same table under a real X server and window manager, the keys typed by xdotool (ctest
// x11_terminal_real_keys).
TEST(X11Terminal, LinesFromElsewhereNeverRunUnderRealKeys) {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "runs under Xvfb: ctest -R x11_terminal_real_keys";
    runTable(realKeys);
}

// A line dragged with the mouse within its note keeps its origin, moved or copied with Ctrl: from the
// note file it neither runs nor switches the assistant on; typed by the user, it still runs.
TEST(X11Terminal, DraggedLinesKeepTheirOrigin) {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "runs under Xvfb: ctest -R x11_terminal_real_keys";
    const struct {
        const char* name;
        bool typed;     // the user typed the line here, else it came with the note file
        bool copy;      // Ctrl held at the drop
        bool assistant; // "루모라, …" in a note of no mode, else a command in a terminal note
    } cases[] = {
        {"a command from the note file, moved", false, false, false},
        {"a command from the note file, copied", false, true, false},
        {"an assistant line from the note file, moved", false, false, true},
        {"an assistant line from the note file, copied", false, true, true},
        {"a command the user typed, moved", true, false, false},
        {"a command the user typed, copied", true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype heard = assistant().requestCount();
        QTemporaryDir dir;
        const QString marker = dir.filePath("ran");
        const QString line = c.assistant ? QStringLiteral("루모라, 안녕") : "touch " + marker;
        RecordingApp app;
        StickyController* n =
            app.add("n", c.typed ? "메모\n\n\n" : "메모\n" + line + "\n\n", {200, 300, 420, 300});
        if (!c.assistant) terminalOn(n);
        n->window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(n->window));
        QTextDocument* doc = n->textView->document();
        if (c.typed) {
            caretTo(n, doc->findBlockByNumber(1).position());
            realKeys.type(n, line);
        }
        const QTextBlock from = doc->findBlockByNumber(blockHolding(n, line));
        ASSERT_EQ(from.text(), line);
        QTextCursor selection(doc);
        selection.setPosition(from.position());
        selection.setPosition(from.position() + int(line.size()), QTextCursor::KeepAnchor);
        n->textView->setTextCursor(selection);
        const auto at = [&](int position) {
            QTextCursor p(doc);
            p.setPosition(position);
            return n->textView->viewport()->mapToGlobal(n->textView->cursorRect(p).center() + QPoint(2, 0));
        };
        const QPoint press = at(from.position() + int(line.size()) / 2);
        const QPoint drop = at(doc->lastBlock().position());
        const auto point = [](QPoint p) {
            return QStringList{QString::number(p.x()), QString::number(p.y())};
        };
        QStringList drag =
            QStringList{"mousemove"} + point(press) + QStringList{"sleep", "0.3", "mousedown", "1"};
        for (int i = 1; i <= 6; ++i)
            drag += QStringList{"sleep", "0.15", "mousemove"} + point(press + (drop - press) * i / 6);
        if (c.copy)
            drag += QStringList{"keydown", "ctrl", "sleep", "0.2", "mousemove"} + point(drop + QPoint(1, 0));
        drag += QStringList{"sleep", "0.3", "mouseup", "1"};
        if (c.copy) drag += QStringList{"sleep", "0.1", "keyup", "ctrl"};
        runXdotool(n, drag);
        ASSERT_EQ(doc->lastBlock().text(), line) << n->textView->text().toStdString();
        ASSERT_EQ(n->textView->text().count(line), c.copy ? 2 : 1);
        caretTo(n, doc->lastBlock().position() + int(line.size()));
        realKeys.press(n, "Return");
        waitForRuns(n);
        if (c.typed)
            EXPECT_TRUE(waitUntil([&] { return QFileInfo::exists(marker); }, 10000));
        else
            EXPECT_FALSE(QFileInfo::exists(marker));
        EXPECT_FALSE(n->fields.chatActive);
        EXPECT_EQ(assistant().requestCount(), heard);
    }
}
