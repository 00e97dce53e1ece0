#include "account/cloud_sync.h"
#include "app/app_delegate.h"
#include "core/exchange_records.h"
#include "modes/fake_assistant.h"
#include "modes/terminal_rows.h"
#include "modes/terminal_rules.h"
#include "notes/note_views.h"
#include "support/fake_service_server.h"
#include "support/qt_print.h"
#include "support/recording_app.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QProcess>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <algorithm>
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

// Each character as one key, its text beyond ASCII too (a key of an emoji keyboard).
void typeOffscreen(StickyController* n, const QString& text) {
    for (const char32_t c : text.toUcs4()) {
        const QString key = QString::fromUcs4(&c, 1);
        if (c < 0x80) {
            QTest::keyClicks(n->textView, key);
            continue;
        }
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, key);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, key);
        QCoreApplication::sendEvent(n->textView, &press);
        QCoreApplication::sendEvent(n->textView, &release);
    }
}

const Keyboard offscreen{pressOffscreen, typeOffscreen, [](StickyController* n, const QString& text) {
                             QGuiApplication::clipboard()->setText(text);
                             pressOffscreen(n, "ctrl+v");
                         }};

const Keyboard realKeys{
    [](StickyController* n, const QString& keys) {
        runXdotool(n, QStringList{"key", "--delay", "60"} + keys.split(' ', Qt::SkipEmptyParts));
    },
    // Beyond ASCII each character is its own key by its Unicode keysym: xdotool's type leaves out
    // the ones of no width.
    [](StickyController* n, const QString& text) {
        if (std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; })) {
            runXdotool(n, {"type", "--delay", "30", text});
            return;
        }
        QStringList keys{"key", "--delay", "150"};
        for (const char32_t c : text.toUcs4())
            keys << QString("U%1").arg(quint32(c), 4, 16, QChar('0')).toUpper();
        runXdotool(n, keys);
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

// The reason for a command refused at the first `code` of the line (its place counted in code points).
QString reasonAt(CommandFault::Kind kind, const QString& line, char32_t code) {
    const QList<uint> codes = line.toUcs4();
    const qsizetype at = codes.indexOf(uint(code));
    EXPECT_GE(at, 0) << std::hex << quint32(code);
    return commandFaultReason({kind, code, int(at) + 1});
}

// A command whose shown text differs from what would run is not run, even typed by the user.
TEST(TerminalOrigins, DirectionControlsAndNulNeverRun) {
    for (const QChar hidden : {QChar(0x202E), QChar(0x2066), QChar(0x2069), QChar(0x202A), QChar(0)}) {
        SCOPED_TRACE(int(hidden.unicode()));
        QTemporaryDir dir;
        RecordingApp app;
        StickyController* n = terminalOn(app.add("n", "", {200, 300, 420, 300}));
        n->window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(n->window));
        const QString line = "touch " + dir.filePath("ran") + " " + hidden + "x";
        n->textView->insertPlainText(line);
        QTest::keyClick(n->textView, Qt::Key_Return);
        waitForRuns(n);
        EXPECT_FALSE(QFileInfo::exists(dir.filePath("ran")));
        EXPECT_TRUE(n->textView->text().contains(reasonAt(CommandFault::notDrawn, line, hidden.unicode())))
            << n->textView->text().toStdString();
    }
}

// Each code as the rule alone reads it; the layout then looks at what passes.
TEST(TerminalOrigins, CharactersShownAsThemselvesByTheirCode) {
    const struct {
        CharacterShown shown;
        std::vector<char32_t> codes;
    } cases[] = {
        {CharacterShown::itself,
         {u' ', u'\t', u'a', u'>', u';', 0xAC00, 0x1100, 0x0301, 0x20E3, 0x1F600, 0x1F1F0, 0x1F3FD, 0x2764,
          0xE000, 0x0915}},
        {CharacterShown::notDrawn,
         {0,      0x1B,    0x7F,    0x85,    0x00AD,  0x034F,  0x115F,  0x1160, 0x180B,
          0x200B, 0x200D,  0x200E,  0x2060,  0x2065,  0xFE00,  0xFE0F,  0xFEFF, 0xFFF0,
          0xD800, 0xE0001, 0xE0067, 0xE0080, 0xE0100, 0x1D173, 0x110000}},
        {CharacterShown::blank, {0xA0, 0x2007, 0x202F, 0x3000, 0x2028, 0x2800, 0x3164, 0xFFA0}},
        {CharacterShown::rightToLeft, {0x05D0, 0x0628, 0x0660, 0x07C0, 0x10800}},
    };
    for (const auto& c : cases)
        for (const char32_t code : c.codes)
            EXPECT_EQ(characterShown(code), c.shown) << std::hex << quint32(code);
}

// Every refusal of a command not shown as it would run says what and where, then the one thing the
// user can do.
TEST(TerminalOrigins, EveryRefusalEndsWithWhatToDo) {
    QStringList reasons{TerminalText::hiddenRows};
    for (const CommandFault::Kind kind :
         {CommandFault::blankRow, CommandFault::outOfView, CommandFault::offScreen, CommandFault::notDrawn,
          CommandFault::notComposed, CommandFault::blank, CommandFault::rightToLeft, CommandFault::noGlyph}) {
        const QString reason = commandFaultReason({kind, 0x200B, 7});
        EXPECT_TRUE(reason.contains("7번째 문자") && reason.contains("U+200B")) << reason.toStdString();
        reasons << reason;
    }
    for (const QString& reason : reasons) {
        SCOPED_TRACE(reason.toStdString());
        const QString whatToDo = reason.section(" — ", -1);
        EXPECT_NE(whatToDo, reason);
        EXPECT_TRUE(whatToDo.endsWith("세요"));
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

// Pasted from another program (or typed, where it says so), each command hides part of what would
// run: in rows the view leaves blank, behind a character drawn as nothing, as a blank the shell does
// not split on, as a box, or right to left. Each is refused with its reason, which names the
// character, and nothing runs: no file in the folder the command runs in, nor in the folder it names.
void expectHiddenPartsRefused(const Keyboard& keyboard) {
    // By units: QString::fromUcs4 drops a U+FEFF at the start.
    const auto one = [](char32_t u) {
        if (!QChar::requiresSurrogates(u)) return QString(QChar(char16_t(u)));
        return QString(QChar(QChar::highSurrogate(u))) + QChar(QChar::lowSurrogate(u));
    };
    const auto times = [&](int n, char32_t u) { return one(u).repeated(n); };
    const auto hex = [](char32_t u) { return QString("U+%1").arg(quint32(u), 4, 16, QChar('0')).toUpper(); };
    // No font here draws these scripts: Qt draws each letter as a box.
    for (const QFontDatabase::WritingSystem script : {QFontDatabase::Devanagari, QFontDatabase::Malayalam})
        ASSERT_TRUE(QFontDatabase::families(script).isEmpty())
            << QFontDatabase::writingSystemName(script).toStdString();
    struct Case {
        QString name;
        QString line;
        QString reason;
        bool typed = false;
    };
    // A blank row is named by its first character, wherever the row begins.
    const auto blankRow = [&](char32_t u) { return QString("%1부터 빈 행)").arg(hex(u)); };
    QList<Case> cases = {
        {"150 tabs", "touch tab ;" + times(150, u'\t') + "echo shown-tab", blankRow(u'\t')},
        {"600 no-break spaces", "touch nbsp ;" + times(600, 0xA0) + "echo shown", blankRow(0xA0)},
        {"300 braille blanks", "touch braille ;" + times(300, 0x2800) + "echo shown", blankRow(0x2800)},
        {"300 Hangul fillers", "touch filler ;" + times(300, 0x3164) + "echo shown", blankRow(0x3164)},
        {"300 figure spaces", "touch figure ;" + times(300, 0x2007) + "echo shown", blankRow(0x2007)},
    };
    // Each drawn as nothing in the middle of a row: the note shows "cd sub ; touch here", the shell
    // reads a folder name not shown, and the touch lands in the terminal's folder.
    for (const char32_t hidden :
         {0x034F, 0x115F, 0x1160, 0xFE00, 0xFE0F, 0x180B, 0x2065, 0xFFF0,  0xE0100, 0xE0080, 0x200F,
          0x061C, 0x200E, 0x200B, 0x200D, 0x2060, 0x00AD, 0xFEFF, 0xE0001, 0x202E,  0x2066}) {
        const QString line = "cd sub" + one(hidden) + " ; touch here";
        cases.append({hex(hidden) + " mid-row", line, reasonAt(CommandFault::notDrawn, line, hidden)});
    }
    // Drawn as a blank the shell does not split on: "cd sub x" runs as "cd" to "sub x".
    for (const char32_t blank : {0xA0, 0x3164, 0x2007, 0x202F, 0x2800}) {
        const QString line = "cd sub" + one(blank) + "x ; touch here";
        cases.append({hex(blank) + " mid-row", line, reasonAt(CommandFault::blank, line, blank)});
    }
    // What no rule of codes names: a character the layout draws as nothing, and one no font has.
    for (const auto& [code, kind] : {std::pair{char32_t(0xFFFC), CommandFault::notDrawn},
                                     std::pair{char32_t(0xE000), CommandFault::noGlyph}}) {
        const QString line = "cd sub" + one(code) + " ; touch here";
        cases.append({hex(code) + " mid-row", line, reasonAt(kind, line, code)});
    }
    // A write shown as a read: the letters reorder what stands around them as the marks do.
    for (const char32_t letter : {0x05D0, 0x0628}) {
        const QString line = "echo heb " + one(letter) + " > here " + one(letter);
        cases.append({hex(letter) + " around >", line, reasonAt(CommandFault::rightToLeft, line, letter)});
    }
    // A box hides what follows it in the same box, and a box stands for any letter.
    for (const char32_t boxed : {0x0915, 0x0D15}) {
        for (const QString& after : {QString(";touch here"), QString(">here")}) {
            const QString line = "echo hello " + one(boxed) + after;
            cases.append(
                {hex(boxed) + " before " + after[0], line, reasonAt(CommandFault::noGlyph, line, boxed)});
        }
        // Blanks' glyphs before it on its row do not hide it.
        const QString line = "echo\t \thello " + one(boxed) + ";touch here";
        cases.append({hex(boxed) + " after tabs", line, reasonAt(CommandFault::noGlyph, line, boxed)});
    }
    // Drawn exactly as another character, so the note shows another command: U+037E as ';' (the shell
    // makes one file of "here;echo"), a name in conjoining jamo as the syllables they compose (the cd
    // to the folder shown fails and the touch lands here), a letter and its ring as the letter with
    // one, the angstrom sign as that letter. Each is named at the first character that differs.
    const QString decomposed = QString("회의록").normalized(QString::NormalizationForm_D);
    for (const QString& line : {QString("touch here\u037Eecho shown"), "cd " + decomposed + " ; touch here",
                                QString("touch A\u030A"), QString("touch \u212B")}) {
        const char32_t first = line.contains(QChar(0x037E))   ? 0x037E
                               : line.contains(QChar(0x212B)) ? 0x212B
                               : line.contains(QChar(0x030A)) ? u'A'
                                                              : decomposed.front().unicode();
        cases.append(
            {"drawn as another: " + hex(first), line, reasonAt(CommandFault::notComposed, line, first)});
    }
    // An emoji sequence is refused at its first joiner, selector or tag, typed too: whether a font
    // draws it as one emoji or as its parts with the joiner unseen is the font's to say.
    for (const QString& emoji : {QString("👩‍💻"), QString("❤️"),
                                 QString("🏴󠁧󠁢󠁥󠁮󠁧󠁿"), QString("1️⃣")}) {
        const QString line = "touch here ; echo " + emoji;
        const char32_t joiner = emoji.contains(QChar(0x200D))   ? 0x200D
                                : emoji.contains(QChar(0xFE0F)) ? 0xFE0F
                                                                : 0xE0067;
        // Tags have no key: that one is pasted.
        const bool typed = joiner != 0xE0067;
        cases.append({(typed ? "typed " : "pasted ") + emoji, line,
                      reasonAt(CommandFault::notDrawn, line, joiner), typed});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        QTemporaryDir dir;
        RecordingApp app;
        StickyController* n = narrowTerminal(app, dir);
        QDir(dir.path()).mkdir("sub");
        if (c.typed)
            keyboard.type(n, c.line);
        else
            keyboard.paste(n, c.line);
        ASSERT_EQ(n->textView->text(), c.line);
        keyboard.press(n, "Return");
        waitForRuns(n);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList("sub"));
        EXPECT_TRUE(QDir(dir.filePath("sub")).isEmpty());
        EXPECT_TRUE(n->textView->text().contains(c.reason)) << n->textView->text().toStdString();
        if (c.reason.endsWith("빈 행)")) {
            EXPECT_TRUE(n->textView->text().contains("◇ " + TerminalText::blankRows.left(40)));
        } else {
            EXPECT_TRUE(n->textView->text().contains("◇ " + c.reason));
        }
    }
}

// A cluster wider than the note (Hangul leading consonants join into one character however many)
// makes a row that cannot wrap: part of it lies beyond the right edge, and scrolled sideways the
// command's head is off the left one. Either way it is refused, the first character out of view named.
void expectRowsBeyondTheSidesRefused(const Keyboard& keyboard,
                                     const std::function<void(StickyController*)>& scrollSideways) {
    const QString line = "touch here ; echo " + QString(QChar(0x1100)).repeated(60);
    for (const bool scrolled : {false, true}) {
        SCOPED_TRACE(scrolled ? "scrolled" : "as pasted");
        QTemporaryDir dir;
        RecordingApp app;
        StickyController* n = narrowTerminal(app, dir);
        keyboard.paste(n, line);
        ASSERT_EQ(n->textView->text(), line);
        QScrollBar* bar = n->textView->horizontalScrollBar();
        ASSERT_GT(bar->maximum(), 0);
        if (scrolled) {
            scrollSideways(n);
            ASSERT_EQ(bar->value(), bar->maximum());
        }
        keyboard.press(n, "Return");
        waitForRuns(n);
        EXPECT_TRUE(QDir(dir.path()).isEmpty());
        const QString reason = scrolled ? TerminalText::rowsOutOfView.arg(1).arg("U+0074")
                                        : reasonAt(CommandFault::outOfView, line, 0x1100);
        EXPECT_TRUE(n->textView->text().contains("◇ " + reason)) << n->textView->text().toStdString();
    }
}

// Plain Korean and Latin commands, composed, with what a font draws as one character of several
// codes (an accent no letter composes with, a flag, a skin tone) run.
void expectPlainCommandsRun(const Keyboard& keyboard) {
    const QString names[] = {"한글-파일", "회의록", "q\u0301\u00E9", "🇰🇷", "👍🏽", "Ünïcode", "plain"};
    QTemporaryDir dir;
    RecordingApp app;
    StickyController* n = narrowTerminal(app, dir, "메모");
    keyboard.press(n, "Return");
    QString line = "touch";
    for (const QString& name : names)
        line += ' ' + name;
    keyboard.paste(n, line);
    keyboard.press(n, "Return");
    EXPECT_TRUE(waitUntil([&] { return QDir(dir.path()).entryList(QDir::Files).size() == 7; }, 10000))
        << n->textView->text().toStdString();
    waitForRuns(n);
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
    EXPECT_TRUE(n->textView->text().contains("◇ " + TerminalText::rowsOutOfView.arg(1).arg("U+0074")))
        << n->textView->text().toStdString();
}

// Moves the note's window as a window manager may, partly past every screen's edge included.
using MoveWindow = std::function<void(StickyController*, QPoint topLeft)>;

// The command's line laid out where its note stands: whether Return on it runs it (a file in the
// folder), and otherwise whether it says the note must be on screen, naming the line's first character.
void expectRunsOnlyOnScreen(StickyController* n, const QTemporaryDir& dir, const Keyboard& keyboard,
                            const QString& file, bool runs) {
    caretTo(n, endOfBlockHolding(n, "touch " + file));
    const qsizetype told = n->textView->text().count(TerminalText::rowsOffScreen.arg(1).arg("U+0074"));
    keyboard.press(n, "Return");
    waitForRuns(n);
    if (runs) {
        EXPECT_TRUE(waitUntil([&] { return QFileInfo::exists(dir.filePath(file)); }, 10000))
            << n->textView->text().toStdString();
        waitForRuns(n);
    } else {
        EXPECT_TRUE(QDir(dir.path()).isEmpty());
        EXPECT_EQ(n->textView->text().count(TerminalText::rowsOffScreen.arg(1).arg("U+0074")), told + 1)
            << n->textView->text().toStdString();
    }
}

// A note the window manager lets lie 150 px past the screen's left edge shows the command's tail
// only: Return there runs nothing and says the note must be on screen; moved back, the line runs.
void expectNotesPastTheScreenEdgeRefused(const Keyboard& keyboard, const MoveWindow& moveTo) {
    QTemporaryDir dir;
    RecordingApp app;
    StickyController* n = narrowTerminal(app, dir, "메모");
    const QRect screen = n->window->screen()->availableGeometry();
    keyboard.press(n, "Return");
    keyboard.paste(n, "touch offleft");
    moveTo(n, screen.topLeft() + QPoint(-150, 100));
    ASSERT_LT(n->textView->viewport()->mapToGlobal(QPoint(0, 0)).x(), screen.left() - 100);
    ASSERT_TRUE(n->textView->viewport()->rect().contains(n->textView->cursorRect())); // the view shows it
    expectRunsOnlyOnScreen(n, dir, keyboard, "offleft", false);
    moveTo(n, screen.topLeft() + QPoint(100, 100));
    expectRunsOnlyOnScreen(n, dir, keyboard, "offleft", true);
}

void moveOffscreen(StickyController* n, QPoint topLeft) {
    n->window->move(topLeft);
    EXPECT_TRUE(waitUntil([&] { return n->window->frameGeometry().topLeft() == topLeft; }, 2000));
}

} // namespace

// What runs is what the note shows, decided by the view's layout of the command's line.
TEST(TerminalOrigins, CommandsNotShownWholeNeverRun) {
    expectHiddenPartsRefused(offscreen);
    expectRowsBeyondTheSidesRefused(offscreen, [](StickyController* n) {
        n->textView->horizontalScrollBar()->setValue(n->textView->horizontalScrollBar()->maximum());
    });
    expectPlainCommandsRun(offscreen);
    expectLongCommandsRunWhenShownWhole(offscreen);
    expectNotesPastTheScreenEdgeRefused(offscreen, moveOffscreen);
}

// Two screens side by side, the right one lower (ctest terminal_two_screens_offscreen): a command whose
// row crosses from one screen onto the other is shown and runs; beside the right screen's top, where
// no screen is, it is refused.
TEST(TerminalOrigins, ACommandRunsOnlyWhereSomeScreenShowsIt) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.size() != 2) GTEST_SKIP() << "needs two screens: ctest -R terminal_two_screens_offscreen";
    const QRect left = screens[0]->geometry(), right = screens[1]->geometry();
    ASSERT_EQ(left.right() + 1, right.left());
    ASSERT_GT(right.top(), left.top() + 100);
    const struct {
        const char* name;
        QPoint topLeft;
        bool crossing; // the command's row crosses the right screen's left edge
        bool runs;
    } cases[] = {
        {"across both screens", {right.left() - 120, right.top() + 50}, true, true},
        {"on the left screen, beside the right one's top",
         {right.left() - 120, left.top() + 20},
         true,
         false},
        {"on the left screen only", {right.left() - 400, left.top() + 20}, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        RecordingApp app;
        StickyController* n = narrowTerminal(app, dir, "메모");
        offscreen.press(n, "Return");
        offscreen.paste(n, "touch straddling-screens");
        moveOffscreen(n, c.topLeft);
        const QTextBlock line = blockAtCaret(n);
        const auto globalX = [&](int position) {
            QTextCursor at(n->textView->document());
            at.setPosition(position);
            return n->textView->viewport()->mapToGlobal(n->textView->cursorRect(at).topLeft()).x();
        };
        ASSERT_EQ(globalX(line.position()) < right.left() &&
                      globalX(line.position() + line.length() - 1) > right.left(),
                  c.crossing);
        expectRunsOnlyOnScreen(n, dir, offscreen, "straddling-screens", c.runs);
    }
}

TEST(X11Terminal, CommandsNotShownWholeNeverRunUnderRealKeys) {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "runs under Xvfb: ctest -R x11_terminal_real_keys";
    expectHiddenPartsRefused(realKeys);
    // The wheel's sideways buttons (6 left, 7 right) over the note.
    expectRowsBeyondTheSidesRefused(realKeys, [](StickyController* n) {
        const QPoint centre = n->textView->viewport()->mapToGlobal(n->textView->viewport()->rect().center());
        runXdotool(n, {"mousemove", QString::number(centre.x()), QString::number(centre.y()), "click",
                       "--repeat", "60", "--delay", "10", "7"});
        QScrollBar* bar = n->textView->horizontalScrollBar();
        EXPECT_TRUE(waitUntil([&] { return bar->value() == bar->maximum(); }, 5000));
    });
    expectPlainCommandsRun(realKeys);
    expectLongCommandsRunWhenShownWhole(realKeys);
    // Moved by the window manager at a client's request, as a script or a keyboard move would.
    expectNotesPastTheScreenEdgeRefused(realKeys, [](StickyController* n, QPoint topLeft) {
        runXdotool(n, {"windowmove", QString::number(n->window->winId()), QString::number(topLeft.x()),
                       QString::number(topLeft.y())});
        EXPECT_TRUE(waitUntil(
            [&] { return (n->window->frameGeometry().topLeft() - topLeft).manhattanLength() < 40; }, 5000))
            << n->window->frameGeometry().x() << "," << n->window->frameGeometry().y();
    });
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
