/*
 * Checks what a terminal command gives back, its text and its folder, and which of its processes
 * are still alive afterwards. One test hands made-up outcomes straight to the shaping function;
 * the others start real commands, through runAndWait, a separate helper program or a note's text
 * view. Process checks share one scheme: uniqueSleep makes a command line that doubles as a search
 * label, survivors looks it up with pgrep, and endSurvivors clears leftovers so that a failed
 * check does not leave processes behind. The tests rely on Linux's /proc and on pgrep at a fixed
 * path.
 */
#include "modes/terminal_rules.h"
#include "modes/terminal_runner.h"
#include "notes/note_views.h"
#include "platform/group_process.h"
#include "support/fake_service_server.h"
#include "support/recording_app.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>

namespace {

// What one command handed to its callback, plus the milliseconds from the call to the callback. An
// empty cwd means that no folder was reported, as after a timeout.
struct ShellRun {
    QString text;
    std::optional<QString> cwd;
    qint64 ms = 0;
};

// Turns the callback into a plain return value. The wait allows ten seconds beyond the command's
// own limit, so a run that hits its limit can still deliver its result: a limit of 1 waits up to
// 11000 ms. If no result comes, the expectation fails and an empty ShellRun is returned.
ShellRun runAndWait(const QString& cwd, const QString& cmd, double limit) {
    ShellRun r;
    bool done = false;
    const qint64 start = steadyMs();
    터미널실행(cwd, cmd, limit, [&](const QString& text, const std::optional<QString>& newCwd) {
        r = {text, newCwd, steadyMs() - start};
        done = true;
    });
    EXPECT_TRUE(waitUntil([&] { return done; }, int(limit * 1000) + 10000));
    return r;
}

// Current resident memory of this test process, or 0 if it can't be read. A line such as "VmRSS:
// 20480 kB" loses its six-character label, is trimmed, and gives 20480.
qint64 residentKiB() {
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLongLong();
    return 0;
}

// Process ids whose full command line matches the pattern, because of -f. A shell that merely
// carries the text in its arguments therefore counts too. No match gives an empty list.
QStringList survivors(const QString& pattern) {
    QProcess pgrep;
    pgrep.start("/usr/bin/pgrep", {"-f", pattern});
    pgrep.waitForFinished(5000);
    return QString::fromUtf8(pgrep.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

// Ends what a failed check left running, by id.
void endSurvivors(const QString& pattern) {
    for (const QString& pid : survivors(pattern))
        ::kill(pid.toInt(), SIGKILL);
}

// The random digits keep one run's label from matching another's processes. The upper bound is
// exclusive, so the result lies between "sleep 410000" and "sleep 499998": days long, so a process
// that is gone was ended and did not just run out.
QString uniqueSleep() {
    return QStringLiteral("sleep 4%1").arg(QRandomGenerator::global()->bounded(10000, 99999));
}

} // namespace

// What shaping makes of a run: the folder line, cut output, bad bytes, the limit, a failed start.
TEST(TerminalRunner, ShapingOfRuns) {
    const QByteArray marker = "\n__LUMORA_CWD__/tmp\n";
    const auto outcome = [](QByteArray head, QByteArray tail = {}, qint64 dropped = 0,
                            bool timedOut = false) {
        // A default Outcome stands for a failed start, as the last case below uses it, so each
        // built one must set started itself.
        GroupProcess::Outcome o;
        o.started = true;
        o.head = head;
        o.tail = tail;
        o.droppedBytes = dropped;
        o.timedOut = timedOut;
        return o;
    };
    // The second case splits the marker between head and tail, so it is only found if both are
    // joined when nothing was dropped. With 5000 bytes dropped, the tail's own text "…end" is left
    // out and only its folder is used.
    struct Case {
        const char* name;
        GroupProcess::Outcome run;
        QString text;
        std::optional<QString> cwd;
    } cases[] = {
        {"output and folder", outcome("a\n\x1b[31mb\x1b[0m" + marker), "a\nb", "/tmp"},
        {"head and tail are one stretch", outcome("a\n__LUMORA_", "CWD__/x\n"), "a", "/x"},
        {"an invalid byte costs nothing else", outcome("ok\xff" + marker), "ok\uFFFD", "/tmp"},
        {"cut output keeps the folder from the end", outcome("first\n", "…end" + marker, 5000),
         "first\n…(출력이 너무 커서 일부만 표시)", "/tmp"},
        {"limit: no folder even with a marker", outcome("x" + marker, {}, 0, true),
         "x\n(10초 타임아웃 — 중단됨)", std::nullopt},
        {"nothing printed", outcome(marker), "(출력 없음)", "/tmp"},
        {"not started", GroupProcess::Outcome{}, "(실행 실패: 프로세스를 생성하지 못했습니다)", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TerminalResult r = shapeTerminalOutput(c.run);
        EXPECT_EQ(r.text, c.text);
        EXPECT_EQ(r.cwd, c.cwd);
    }
}

// Real runs of /bin/zsh whose output shows how the child was started.
TEST(TerminalRunner, ChildStartsCleanAndAnswersAtOnce) {
    // As after a keychain access: GLib ignores SIGPIPE in the whole process.
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    // In the SIGPIPE case, yes must die silently once head closes the pipe; with the signal
    // ignored it would report a write error instead. In the descriptor case, 3 is the directory
    // that ls itself opens to list. The cat case only reaches "end" if standard input is at its
    // end from the start.
    struct Case {
        const char* name;
        const char* cmd;
        const char* text;
    } cases[] = {
        {"bad byte keeps the output", "printf 'ok\\377'", "ok\uFFFD"},
        {"SIGPIPE at its default in the child", "yes | head -n 2", "y\ny"},
        {"only 0 to 2 are inherited", "ls /proc/self/fd", "0\n1\n2\n3"},
        {"no keyboard input", "cat; echo end", "end"},
        {"environment for a note", "echo $TERM $PAGER $GIT_PAGER $CLICOLOR", "dumb cat cat 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ShellRun r = runAndWait(QDir::homePath(), QString::fromUtf8(c.cmd), 10);
        EXPECT_EQ(r.text, QString::fromUtf8(c.text));
        EXPECT_EQ(r.cwd, QDir::homePath());
    }
    // The handler belongs to the whole process, so it is put back for the tests that follow.
    std::signal(SIGPIPE, previous);
}

// A process outside the group that still holds the output pipe does not hold back the result: it
// arrives while that process lives on.
TEST(TerminalRunner, APipeHolderOutsideTheGroupDoesNotDelayTheResult) {
    const QString token = uniqueSleep();
    // setsid moves the sleep into a session and group of its own, while it keeps the inherited
    // output pipe open. Waiting for that pipe to close would run into the limit and add the
    // timeout line to the text.
    const ShellRun r = runAndWait(QDir::homePath(), "setsid " + token + " & echo 끝남", 10);
    EXPECT_EQ(r.text, "끝남");
    // Without a living holder the check above would prove nothing.
    EXPECT_FALSE(survivors(token).isEmpty());
    endSurvivors(token);
}

// Pushes a gigabyte through the runner as one line without a break. Memory is sampled every 20 ms
// while the command runs, and its growth must stay under 16 MiB. The line is cut after 200
// characters, and the folder, printed after all the output, must still arrive.
TEST(TerminalRunner, HugeOutputCostsBoundedMemory) {
    const qint64 before = residentKiB();
    qint64 peak = before;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] { peak = std::max(peak, residentKiB()); });
    sampler.start(20);
    const ShellRun r =
        runAndWait(QDir::homePath(), "cd /tmp && head -c 1000000000 /dev/zero | tr '\\0' x", 60);
    sampler.stop();
    EXPECT_LT(peak - before, 16 * 1024);
    EXPECT_FALSE(r.text.contains("타임아웃"));
    EXPECT_TRUE(r.text.startsWith(QString(200, 'x') + "…")) << r.text.left(300).toStdString();
    EXPECT_TRUE(r.text.endsWith("\n…(출력이 너무 커서 일부만 표시)"));
    EXPECT_EQ(r.cwd, "/tmp");
}

TEST(TerminalRunner, LimitKillsTheGroupWhileTheMainThreadRuns) {
    const QString token = uniqueSleep();
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(50);
    // Two sleeps sit below a nested shell and yes floods the output, so the limit has to end
    // grandchildren as well, and do so while data keeps coming.
    const ShellRun r = runAndWait(QDir::homePath(), "sh -c '" + token + " & " + token + "' & yes", 1);
    timer.stop();
    EXPECT_TRUE(r.text.endsWith("\n(10초 타임아웃 — 중단됨)"));
    EXPECT_FALSE(r.cwd);
    EXPECT_GE(r.ms, 1000);
    // About 20 ticks fit into the second; three leaves room for a slow machine but still fails if
    // the thread was blocked.
    EXPECT_GE(ticks, 3); // the main thread kept running while the command ran
    EXPECT_TRUE(survivors(token).isEmpty());
}

// Also when the application ends its process without the teardown.
TEST(TerminalRunner, QuitKillsRunningGroups) {
    // An empty mode passes the token alone; the other adds "end-process" as a second argument.
    for (const QString& mode : {QString(), QStringLiteral("end-process")}) {
        const QString token = uniqueSleep();
        QProcess child;
        child.start(ZR_TERMINAL_QUIT_CHILD, mode.isEmpty() ? QStringList{token} : QStringList{token, mode});
        ASSERT_TRUE(child.waitForFinished(10000)) << mode.toStdString();
        EXPECT_EQ(child.exitCode(), 0) << mode.toStdString();
        // Shows that the command had really started; otherwise finding no survivors would mean
        // nothing.
        EXPECT_TRUE(child.readAllStandardOutput().contains("running")) << mode.toStdString();
        // Gives killed processes a moment to disappear from the process table before pgrep looks.
        QThread::msleep(200);
        EXPECT_TRUE(survivors(token).isEmpty()) << mode.toStdString();
        endSurvivors(token);
    }
}

// A command that leaves background jobs (a sleep, a busy loop) ends; its jobs end when the
// application quits, not with the command.
TEST(TerminalRunner, QuitEndsBackgroundJobsOfFinishedCommands) {
    const QString token = uniqueSleep();
    QProcess child;
    child.start(ZR_TERMINAL_QUIT_CHILD, {token, "background"});
    ASSERT_TRUE(child.waitForFinished(10000));
    EXPECT_TRUE(child.readAllStandardOutput().contains("finished"));
    QThread::msleep(200);
    EXPECT_TRUE(survivors(token).isEmpty()) << survivors(token).join(' ').toStdString();
    // The busy loop carries the same number as the sleep: "sleep 412345" gives "yes 412345".
    EXPECT_TRUE(survivors("yes " + token.section(' ', 1)).isEmpty());
    endSurvivors(token);
    endSurvivors("yes " + token.section(' ', 1));
}

// The jobs a note's commands left running end when the note goes and when it leaves the mode: a
// hang-up, then a kill for what ignores it.
TEST(TerminalRunner, BackgroundJobsEndWithTheirNote) {
    struct Case {
        const char* name;
        std::function<void(RecordingApp&, StickyController*)> end;
    } cases[] = {
        {"the note is deleted",
         [](RecordingApp& app, StickyController* n) {
             app.reallyRemoveNote(n);
             // Deferred deletions are carried out here, rather than left for a later turn of the
             // event loop.
             QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
         }},
        {"the mode ends",
         [](RecordingApp&, StickyController* n) {
             // The closing line has to be typed at the end of the note, after whatever the command
             // left there.
             n->textView->moveCursor(QTextCursor::End);
             n->textView->insertPlainText("◇ 끝");
             QTest::keyClick(n->textView, Qt::Key_Return);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString token = uniqueSleep();
        const QString busy = "yes " + token.section(' ', 1);
        RecordingApp app;
        StickyController* n = app.add("t", "", {100, 100, 420, 300});
        n->window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(n->window));
        // The trap comes after the first two jobs, so only the last sleep inherits the ignored
        // hang-up and needs the kill. Its extra digit tells it apart, yet the token still matches
        // it as a substring: "sleep 412345" also finds "sleep 4123451", hence the two survivors
        // expected below.
        n->textView->insertPlainText("$ " + token + " & " + busy + " >/dev/null & trap '' HUP; " + token +
                                     "1 &");
        QTest::keyClick(n->textView, Qt::Key_Return);
        // The flag is also false before the command starts, so the test first waits for it to rise
        // and then for it to fall.
        ASSERT_TRUE(waitUntil([&] { return n->terminal.fetching; }, 10000));
        ASSERT_TRUE(waitUntil([&] { return !n->terminal.fetching; }, 10000));
        EXPECT_EQ(survivors(token).size(), 2) << "the jobs outlive the command that started them";
        c.end(app, n);
        // The wait covers the whole grace period between hang-up and kill, plus two seconds for
        // the processes to go.
        EXPECT_TRUE(waitUntil([&] { return survivors(token).isEmpty() && survivors(busy).isEmpty(); },
                              GroupProcess::hangUpGraceMs + 2000));
        endSurvivors(token);
        endSurvivors(busy);
    }
}
