#include "account/cloud_sync.h"
#include "core/exchange_records.h"
#include "modes/fake_assistant.h"
#include "modes/terminal_rules.h"
#include "notes/note_views.h"
#include "support/fake_service_server.h"
#include "support/recording_app.h"

#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QProcess>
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
// Keys are xdotool's names.
struct Keyboard {
    std::function<void(StickyController*, const QString& keys)> press;
    std::function<void(StickyController*, const QString& text)> type;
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

const Keyboard offscreen{
    pressOffscreen, [](StickyController* n, const QString& text) { QTest::keyClicks(n->textView, text); }};

const Keyboard realKeys{
    [](StickyController* n, const QString& keys) {
        runXdotool(n, QStringList{"key", "--delay", "60"} + keys.split(' ', Qt::SkipEmptyParts));
    },
    [](StickyController* n, const QString& text) {
        runXdotool(n, {"type", "--delay", "30", text});
    }};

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
            QGuiApplication::clipboard()->setText(command);
            keyboard.press(n, "ctrl+v");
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
    const struct {
        const char* name;
        QString line; // %1: the marker the hidden part would make
        bool terminalOn;
        int rows; // as the view lays the line out
    } cases[] = {
        {"a row above the shown one", "touch %1 ;\u2028echo shown-row", true, 2},
        {"25 line separators above the shown row",
         "touch %1 ;" + QString(25, QChar(0x2028)) + "echo shown-row", true, 26},
        {"the trigger's command", "$ touch %1 ;\u2028echo shown-row", false, 2},
        {"a next-line control", "touch %1 ;\u0085echo shown-row", true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        RecordingApp app;
        StickyController* n = app.add("n", "", {200, 300, 420, 300});
        if (c.terminalOn) terminalOn(n);
        n->window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(n->window));
        QGuiApplication::clipboard()->setText(c.line.arg(dir.filePath("ran")));
        QTest::keyClick(n->textView, Qt::Key_V, Qt::ControlModifier);
        const QTextBlock pasted = n->textView->document()->firstBlock();
        n->textView->blockBoundingGeometryOf(pasted); // laid out as shown
        EXPECT_EQ(pasted.layout()->lineCount(), c.rows);
        QTest::keyClick(n->textView, Qt::Key_Return);
        waitForRuns(n);
        EXPECT_FALSE(QFileInfo::exists(dir.filePath("ran")));
        EXPECT_TRUE(n->textView->text().contains("◇ " + TerminalText::hiddenRows))
            << n->textView->text().toStdString();
    }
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

// The same table under a real X server and window manager, the keys typed by xdotool (ctest
// x11_terminal_real_keys).
TEST(X11Terminal, LinesFromElsewhereNeverRunUnderRealKeys) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs an X session";
    runTable(realKeys);
}

// A line dragged with the mouse within its note keeps its origin, moved or copied with Ctrl: from the
// note file it neither runs nor switches the assistant on; typed by the user, it still runs.
TEST(X11Terminal, DraggedLinesKeepTheirOrigin) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs an X session";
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
