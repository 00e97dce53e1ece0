/*
 * Exercises the error log and the crash marker through the files they leave at the AppPaths
 * locations. The log tests record messages, then compare the raw file with what recent returns.
 * The marker tests first write and take a marker in this process, then parse marker texts, and at
 * last spawn children that die by real signals and read what each left behind. Several counts,
 * such as the 40 lines from four threads, hold only if the log starts out empty.
 */
#include "core/app_paths.h"
#include "core/error_log.h"

#include "support/test_files.h"
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

// Handed to posix_spawn below, so that each child runs with the same environment variables as the
// test.
extern char** environ;

namespace {

const QRegularExpression kLine(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ (.*)$)");

} // namespace

TEST(ErrorLog, KeepsTheNewestFiftyLinesInTheStatedFormat) {
    // One message more than the cap of 50, so that exactly the oldest has to go.
    for (int i = 1; i <= 51; ++i)
        ErrorLog::record(QString("실패 %1").arg(i));

    const QByteArray bytes = readFile(AppPaths::errorLogPath());
    // Line feeds stand between lines, not after the last one; a closing one would add an empty
    // entry to the split.
    EXPECT_FALSE(bytes.endsWith('\n'));
    const QStringList lines = QString::fromUtf8(bytes).split('\n');
    ASSERT_EQ(lines.size(), 50);
    for (int i = 0; i < 50; ++i) {
        const auto m = kLine.match(lines[i]);
        ASSERT_TRUE(m.hasMatch()) << lines[i].toStdString();
        // Message 1 was pushed out, so lines[0] holds number 2 and lines[49] holds number 51.
        EXPECT_EQ(m.captured(1), QString("실패 %1").arg(i + 2));
    }
    EXPECT_EQ(ErrorLog::recent(8), lines.mid(42));
    EXPECT_EQ(ErrorLog::recent(500), lines);
    EXPECT_TRUE(ErrorLog::recent(0).isEmpty());
}

TEST(ErrorLog, EarlierLinesSurviveTheFirstNewLine) {
    // What a crashed run left behind must still be there after the next run records something.
    const QByteArray earlier = "2026-01-01T00:00:01Z 동기화 실패\n2026-01-01T00:00:02Z 저장 실패";
    // The text has no line feed at its end, so record must put one before its own line; otherwise
    // the new line would run on from the second and the file would hold two lines, not three.
    writeFile(AppPaths::errorLogPath(), earlier);
    EXPECT_EQ(ErrorLog::recent(8).size(), 2);

    ErrorLog::record("다음 실행");
    const QStringList lines = QString::fromUtf8(readFile(AppPaths::errorLogPath())).split('\n');
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], "2026-01-01T00:00:01Z 동기화 실패");
    EXPECT_EQ(lines[1], "2026-01-01T00:00:02Z 저장 실패");
    EXPECT_TRUE(lines[2].endsWith(" 다음 실행"));
}

TEST(ErrorLog, MessageWithLineFeedReadsBackAsTwoLinesAndCountsTowardsTheCap) {
    ErrorLog::record("첫줄\n둘째줄");
    const QString text = QString::fromUtf8(readFile(AppPaths::errorLogPath()));
    EXPECT_TRUE(text.endsWith(" 첫줄\n둘째줄"));
    // The second half has no time of its own, yet recent counts it as a line.
    EXPECT_EQ(ErrorLog::recent(8).size(), 2);

    // The message above fills two lines, so 49 more make 51 and one must go. A cap that counted
    // messages would see just 50 and keep all 51 lines.
    for (int i = 0; i < 49; ++i)
        ErrorLog::record("채움");
    EXPECT_EQ(QString::fromUtf8(readFile(AppPaths::errorLogPath())).split('\n').size(), 50);
}

TEST(ErrorLog, RecentWithoutAFileIsEmpty) {
    EXPECT_TRUE(ErrorLog::recent(8).isEmpty());
}

TEST(ErrorLog, RecordsFromManyThreadsAreAllKeptInTheirOrder) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 10; ++i)
                ErrorLog::record(QString("t%1 #%2").arg(t).arg(i));
        });
    for (auto& th : threads)
        th.join();

    const QStringList lines = QString::fromUtf8(readFile(AppPaths::errorLogPath())).split('\n');
    ASSERT_EQ(lines.size(), 40);
    for (int t = 0; t < 4; ++t) {
        // Threads may interleave freely, but within one thread the numbers must rise from 0
        // without a gap; reaching 10 shows that none was lost.
        int next = 0;
        for (const QString& line : lines) {
            if (line.contains(QString(" t%1 #").arg(t))) {
                EXPECT_TRUE(line.endsWith(QString(" t%1 #%2").arg(t).arg(next++)));
            }
        }
        EXPECT_EQ(next, 10);
    }
}

TEST(CrashMark, PeekKeepsTakeRemovesAndAnEmptyFileIsNoMarker) {
    EXPECT_FALSE(ErrorLog::peekCrashMark());
    EXPECT_FALSE(ErrorLog::takeCrashMark());

    ErrorLog::markCrash("신호 11");
    const auto peeked = ErrorLog::peekCrashMark();
    ASSERT_TRUE(peeked);
    EXPECT_TRUE(QRegularExpression(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ\t신호 11\tv\S* pid \d+$)")
                    .match(*peeked)
                    .hasMatch());
    // The same text again shows that peeking left the file in place; the take that follows returns
    // it once more and deletes the file.
    EXPECT_EQ(ErrorLog::peekCrashMark(), peeked);
    EXPECT_EQ(ErrorLog::takeCrashMark(), peeked);
    EXPECT_FALSE(QFile::exists(AppPaths::crashMarkerPath()));
    EXPECT_FALSE(ErrorLog::takeCrashMark());

    writeFile(AppPaths::crashMarkerPath(), "");
    EXPECT_FALSE(ErrorLog::peekCrashMark());
    EXPECT_FALSE(ErrorLog::takeCrashMark());
    // Taking from an empty file returns nothing and does not delete it.
    EXPECT_TRUE(QFile::exists(AppPaths::crashMarkerPath()));
}

// What a marker says, for markers of this program and of earlier ones, whose program is not named.
TEST(CrashMark, MarkersNameTheirProgram) {
    // The time ends at the first tab and the program part begins after the last, so "E: a\tb"
    // keeps its inner tab. With a single tab the whole rest is the reason, even "v1 pid 3", and
    // the version stays empty and the pid 0.
    struct Case {
        const char* name;
        QString marker;
        QString reason;
        QString version;
        qint64 pid;
    } cases[] = {
        {"signal", "2026-12-05T14:22:42Z\t신호 11\tv2.0.1 pid 4242", "신호 11", "2.0.1", 4242},
        {"exception with a tab", "2026-12-05T14:22:42Z\t예외 E: a\tb\tv9 pid 7", "예외 E: a\tb", "9", 7},
        {"an earlier program's", "2026-12-05T14:22:42Z\t신호 6", "신호 6", "", 0},
        {"a reason that looks like a program", "2026-12-05T14:22:42Z\tv1 pid 3", "v1 pid 3", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ErrorLog::CrashMark m = ErrorLog::readCrashMark(c.marker);
        ASSERT_TRUE(m.time);
        EXPECT_EQ(*m.time, QDateTime(QDate(2026, 12, 5), QTime(14, 22, 42), Qt::UTC));
        EXPECT_EQ(m.reason, c.reason);
        EXPECT_EQ(m.version, c.version);
        EXPECT_EQ(m.pid, c.pid);
    }
}

TEST(CrashMark, ReasonTexts) {
    EXPECT_EQ(ErrorLog::exceptionReason("std::runtime_error", "없음"), "예외 std::runtime_error: 없음");
    EXPECT_EQ(ErrorLog::exceptionReason("BareFailure", ""), "예외 BareFailure: ");
    // The text carries the platform's own signal number; 7 is SIGBUS on common Linux systems,
    // while others number it differently.
    EXPECT_EQ(ErrorLog::signalReason(SIGBUS), "신호 7");
    // The 900 milliseconds are cut off, not rounded up to second 43.
    EXPECT_EQ(ErrorLog::timestamp(QDateTime(QDate(2026, 12, 5), QTime(14, 22, 42, 900), Qt::UTC)),
              "2026-12-05T14:22:42Z");
}

// Each child installs the handlers and dies; the marker must name the cause and the child must still
// die by the same signal, so the system's own crash handling is not lost.
TEST(CrashMark, ChildProcessesLeaveTheMarkerAndDieByTheSameSignal) {
    struct Case {
        const char* kind;
        int signal;
        QString reason;
    };
    // An uncaught exception ends in abort, so those two children die by SIGABRT; their marker must
    // still give the exception and not "신호 6".
    const Case cases[] = {
        {"ill", SIGILL, "신호 4"},
        {"abrt", SIGABRT, "신호 6"},
        {"fpe", SIGFPE, "신호 8"},
        {"segv", SIGSEGV, "신호 11"},
        {"bus", SIGBUS, "신호 7"},
        {"exception", SIGABRT, "예외 std::runtime_error: 노트 파일을 읽을 수 없음"},
        {"bare-exception", SIGABRT, "예외 BareFailure: "},
    };
    // The dot matches line feeds here so that a reason of several lines would fit, and the greedy
    // middle group runs to the last tab that a program part follows.
    const QRegularExpression markerForm(R"(^(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)\t(.*)\tv\S* pid (\d+)$)",
                                        QRegularExpression::DotMatchesEverythingOption);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // Without this, a child that writes no marker could be judged by the one left before it.
        QFile::remove(AppPaths::crashMarkerPath());
        // Markers hold whole seconds: a start at 10.9 may be marked as 10, which would seem
        // earlier without this second of slack.
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);

        char* argv[] = {const_cast<char*>(ZR_CRASH_CHILD), const_cast<char*>(c.kind), nullptr};
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, ZR_CRASH_CHILD, nullptr, nullptr, argv, environ), 0);
        int status = 0;
        // Waiting for the child's end also ensures that its marker is complete before it is read.
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // A child that catches the signal and then exits by itself fails here, even if its marker
        // is right.
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), c.signal);

        const auto mark = ErrorLog::peekCrashMark();
        ASSERT_TRUE(mark);
        const auto m = markerForm.match(*mark);
        ASSERT_TRUE(m.hasMatch()) << mark->toStdString();
        EXPECT_EQ(m.captured(2), c.reason);
        // The crash names its own process, so no other program is blamed for it.
        EXPECT_EQ(m.captured(3).toLongLong(), qint64(pid));
        EXPECT_EQ(ErrorLog::readCrashMark(*mark).pid, qint64(pid));
        EXPECT_EQ(ErrorLog::readCrashMark(*mark).reason, c.reason);
        const QDateTime at = QDateTime::fromString(m.captured(1), Qt::ISODate);
        EXPECT_LE(before, at);
        EXPECT_LE(at, QDateTime::currentDateTimeUtc().addSecs(1));
    }
}
