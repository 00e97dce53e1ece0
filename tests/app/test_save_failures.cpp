// The application's save in a child process that meets a file-size limit, a folder it may not write
// or a read-only note file: the old file stays whole, nothing half written is left, the failure is
// reported (exit code, error log where it can be written) and the user sees one notice.
#include "core/app_paths.h"
#include "core/note_codec.h"
#include "support/sample_note.h"
#include "support/test_files.h"

#include <QDir>
#include <QProcess>
#include <cstdio>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

struct ChildRun {
    int exitCode = -1;
    QStringList alerts;
    QString output;
};

// `limit` is a file-size limit in KiB (0: none); SIGXFSZ is ignored so a write past it fails.
// A `readOnlyFolder` is mounted read-only for the child (in a user and mount namespace of its own):
// an ordinary user's folder can only be kept from the owner that way, since the application mends
// its own folder's mode.
ChildRun runChild(int limit, bool asNobody, int newNoteLength, const QString& readOnlyFolder = {}) {
    QStringList args = {"-c", "trap '' XFSZ; [ \"$1\" -gt 0 ] && ulimit -f \"$1\"; shift; exec \"$@\"",
                        "child", QString::number(limit), ZR_STORE_CHILD};
    if (asNobody) args << "--as-nobody";
    args << QString::number(newNoteLength);
    QString program = "/bin/bash";
    if (!readOnlyFolder.isEmpty()) {
        args = QStringList{"-rm", "/bin/sh", "-c",
                           "mount --bind -o ro \"$0\" \"$0\" && exec /bin/bash \"$@\"", readOnlyFolder} +
               args;
        program = "unshare";
    }
    QProcess child;
    child.start(program, args);
    child.waitForFinished(60000);
    ChildRun run;
    run.exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    run.output = QString::fromUtf8(child.readAllStandardOutput() + child.readAllStandardError());
    for (const QString& line : run.output.split('\n'))
        if (line.startsWith("ALERT ")) run.alerts << line;
    return run;
}

// Opens the way down to the data folder for the ordinary user the child becomes when run as root.
void letOthersIn() {
    QDir dir(AppPaths::appDataDir());
    for (int i = 0; i < 3; ++i, dir.cdUp())
        ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
}

} // namespace

TEST(SaveFailures, OldFileStaysWholeAndTheUserIsTold) {
    const bool root = geteuid() == 0;
    const QString dir = AppPaths::appDataDir();
    const QString path = AppPaths::notesPath();
    const QByteArray small = NoteCodec::encodeNotes({sampleNote("A", QStringLiteral("작은 메모"))}).json;
    const QByteArray big = NoteCodec::encodeNotes({sampleNote("B", QString(1000, QChar(u'큰')))}).json;
    enum class Block { none, folder, file };
    struct Case {
        const char* name;
        QByteArray before;    // the note file before the run (null: none)
        QByteArray logBefore; // errors.log before the run (null: none)
        int limitKiB;
        Block block;
        int newNoteLength;
        bool saved;
    } cases[] = {
        {"under the limit the save works", small, {}, 2, Block::none, 10, true},
        {"first save over the limit", {}, {}, 2, Block::none, 1000, false},
        {"new content over the limit", small, {}, 2, Block::none, 1000, false},
        {"backup over the limit", big, {}, 2, Block::none, 0, false},
        {"error log over the limit", small, QByteArray(3000, 'l'), 2, Block::none, 1000, false},
        {"folder not writable", small, {}, 0, Block::folder, 10, false},
        {"note file read-only", small, {}, 0, Block::file, 10, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        if (!c.before.isNull()) writeFile(path, c.before);
        if (!c.logBefore.isNull()) writeFile(AppPaths::errorLogPath(), c.logBefore);
        const QByteArray encodedDir = QFile::encodeName(dir), encodedFile = QFile::encodeName(path);
        if (c.block != Block::none) letOthersIn();
        // The user's own note file, read-only (one of another user's in the user's folder is replaced
        // like any other).
        if (root && c.block == Block::file) {
            ASSERT_EQ(::chown(encodedDir.constData(), 65534, 65534), 0);
            ASSERT_EQ(::chown(encodedFile.constData(), 65534, 65534), 0);
        }
        if (c.block == Block::file) ::chmod(encodedFile.constData(), 0444);
        const bool readOnlyMount = !root && c.block == Block::folder;
        if (readOnlyMount && QProcess::execute("unshare", {"-rm", "true"}) != 0) {
            std::printf("(%s: no user namespace to make a read-only folder in, row left out)\n", c.name);
            continue;
        }

        const ChildRun run = runChild(c.limitKiB, c.block != Block::none && !readOnlyMount, c.newNoteLength,
                                      readOnlyMount ? dir : QString());
        ::chmod(encodedDir.constData(), 0755);
        ::chmod(encodedFile.constData(), 0644);

        EXPECT_EQ(run.exitCode, c.saved ? 0 : 1) << run.output.toStdString();
        const QStringList entries = QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        for (const QString& name : entries) {
            EXPECT_TRUE(QStringList({"notes.json", "notes.json.prev", "errors.log"}).contains(name))
                << "left behind: " << name.toStdString();
        }
        if (c.saved) {
            EXPECT_TRUE(run.alerts.isEmpty());
            EXPECT_EQ(NoteCodec::decodeNotes(readFile(path)).notes.size(), 2);
            continue;
        }
        EXPECT_EQ(readFile(path), c.before);
        EXPECT_EQ(QFileInfo::exists(path), !c.before.isNull());
        ASSERT_EQ(run.alerts.size(), 1) << run.output.toStdString();
        EXPECT_TRUE(run.alerts[0].contains(QStringLiteral("저장하지 못했습니다")));
        EXPECT_TRUE(run.alerts[0].contains(dir)) << run.alerts[0].toStdString();
        const QByteArray log = readFile(AppPaths::errorLogPath());
        if (!c.logBefore.isNull()) {
            EXPECT_EQ(log, c.logBefore); // not cut short: the old log stays whole
        } else if (c.block != Block::folder) {
            EXPECT_TRUE(log.contains("저장 오류")) << log.toStdString();
        }
    }
}

// Space comes back while nothing changes: the note file is written then, not at the next edit (a
// crash before that edit would lose what the failed save held).
TEST(SaveFailures, AFailedSaveIsWrittenAgainOnceSpaceReturns) {
    const QString dir = AppPaths::appDataDir();
    const QString path = AppPaths::notesPath();
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    writeFile(path, NoteCodec::encodeNotes({sampleNote("A", QStringLiteral("작은 메모"))}).json);
    QProcess child; // the soft limit only, so that it can be lifted while the child runs
    child.start("/bin/bash", {"-c", "trap '' XFSZ; ulimit -S -f 2; exec \"$@\"", "child", ZR_STORE_CHILD,
                              "--wait", "1000"});
    ASSERT_TRUE(child.waitForStarted());
    QByteArray out;
    while (!out.contains("ALERT") && child.waitForReadyRead(20000))
        out += child.readAllStandardOutput();
    ASSERT_TRUE(out.contains("ALERT")) << out.toStdString();
    ASSERT_EQ(
        QProcess::execute("prlimit", {"--pid", QString::number(child.processId()), "--fsize=unlimited"}), 0);
    ASSERT_TRUE(child.waitForFinished(30000));
    EXPECT_EQ(child.exitCode(), 0) << (out + child.readAll()).toStdString();
    EXPECT_EQ(NoteCodec::decodeNotes(readFile(path)).notes.size(), 2);
}
