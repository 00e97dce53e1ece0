#include "core/app_paths.h"
#include "core/note_codec.h"
#include "core/note_file.h"
#include "support/sample_note.h"

#include "support/test_files.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <csignal>

#include <gtest/gtest.h>
#include <limits>
#include <sys/resource.h>

namespace {

constexpr qint64 now = 1733990000;

QStringList folderEntries() {
    return QDir(AppPaths::appDataDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
}

QString errorLog() {
    return QString::fromUtf8(readFile(AppPaths::errorLogPath()));
}

QByteArray encoded(const QList<NoteData>& notes) {
    return NoteCodec::encodeNotes(notes).json;
}

} // namespace

TEST(NoteFile, MissingFileIsAFirstStart) {
    const NoteFile::LoadResult result = NoteFile::load(AppPaths::notesPath(), now);
    EXPECT_EQ(result.outcome, NoteFile::LoadOutcome::missing);
    EXPECT_TRUE(result.notes.isEmpty());
    EXPECT_TRUE(result.asidePath.isEmpty());
    EXPECT_TRUE(folderEntries().isEmpty());
}

TEST(NoteFile, LoadsEveryRecordInFileOrder) {
    NoteData second = sampleNote("b", QStringLiteral("둘째"));
    second.spaceID = 2;
    const QList<NoteData> notes = {sampleNote("a", QStringLiteral("첫째")), second, sampleNote("a", "same id again")};
    writeFile(AppPaths::notesPath(), encoded(notes));
    const NoteFile::LoadResult result = NoteFile::load(AppPaths::notesPath(), now);
    EXPECT_EQ(result.outcome, NoteFile::LoadOutcome::loaded);
    EXPECT_EQ(result.notes, notes);
    EXPECT_EQ(folderEntries(), QStringList{"notes.json"});
}

TEST(NoteFile, UnusableFileIsCopiedAsideAndLeftInPlace) {
    const QByteArray good = encoded({sampleNote("a", "x")}).mid(1).chopped(2); // one object
    const QByteArray missingText = QByteArray(good).replace("\"text\"", "\"txet\"");
    struct Case {
        const char* what;
        QByteArray content;
    } cases[] = {
        {"not JSON", "{ this is not json"},
        {"wrong shape", R"({"notes": []})"},
        {"empty list", "[]"},
        {"empty file", ""},
        {"one bad record among three", "[" + encoded({sampleNote("1", "a")}).mid(1).chopped(2) + ",\n" +
                                           missingText + ",\n" + encoded({sampleNote("3", "c")}).mid(1).chopped(2) +
                                           "]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(AppPaths::appDataDir()).removeRecursively();
        writeFile(AppPaths::notesPath(), c.content);

        const NoteFile::LoadResult result = NoteFile::load(AppPaths::notesPath(), now);
        EXPECT_EQ(result.outcome, NoteFile::LoadOutcome::setAside);
        EXPECT_TRUE(result.notes.isEmpty());
        EXPECT_FALSE(result.problem.isEmpty());
        EXPECT_FALSE(result.renamed);
        EXPECT_EQ(result.asidePath, AppPaths::notesPath() + ".bad-1733990000");
        EXPECT_EQ(readFile(result.asidePath), c.content);
        EXPECT_EQ(readFile(AppPaths::notesPath()), c.content);
        EXPECT_TRUE(errorLog().contains("notes.json.bad-1733990000"));
    }
}

TEST(NoteFile, EarlierBadCopiesAreNeverOverwritten) {
    const QString path = AppPaths::notesPath();
    writeFile(path + ".bad-1733990000", "first");
    writeFile(path + ".bad-1733990000-1", "second");
    writeFile(path, "third");
    const NoteFile::LoadResult result = NoteFile::load(path, now);
    EXPECT_EQ(result.asidePath, path + ".bad-1733990000-2");
    EXPECT_EQ(readFile(path + ".bad-1733990000"), "first");
    EXPECT_EQ(readFile(path + ".bad-1733990000-1"), "second");
    EXPECT_EQ(readFile(path + ".bad-1733990000-2"), "third");
}

// A folder where the file should be can be neither read nor copied; it is moved aside instead.
TEST(NoteFile, UnreadableFileThatCannotBeCopiedIsRenamed) {
    const QString path = AppPaths::notesPath();
    writeFile(path + "/inside", "kept");
    const NoteFile::LoadResult result = NoteFile::load(path, now);
    EXPECT_EQ(result.outcome, NoteFile::LoadOutcome::setAside);
    EXPECT_TRUE(result.renamed);
    EXPECT_EQ(result.asidePath, path + ".bad-1733990000");
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_EQ(readFile(result.asidePath + "/inside"), "kept");
    EXPECT_FALSE(errorLog().isEmpty());

    // With the way clear again, the next save works.
    EXPECT_TRUE(NoteFile::save(path, {sampleNote("n", "")}));
}

// A file too large to copy (here: beyond the process's file size limit) must still not be lost.
TEST(NoteFile, FailedCopyOfARegularFileRenamesIt) {
    const QString path = AppPaths::notesPath();
    const QByteArray content = "not json " + QByteArray(64 * 1024, 'x');
    writeFile(path, content);

    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 16 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const NoteFile::LoadResult result = NoteFile::load(path, now);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(result.outcome, NoteFile::LoadOutcome::setAside);
    EXPECT_TRUE(result.renamed);
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_EQ(readFile(path + ".bad-1733990000"), content);
    EXPECT_EQ(folderEntries().filter(".bad-").size(), 1); // no half copy left behind
}

TEST(NoteFile, SaveCreatesTheFolderAndKeepsOnePreviousGeneration) {
    const QString path = AppPaths::notesPath();
    ASSERT_FALSE(QFileInfo::exists(AppPaths::appDataDir()));

    const QList<NoteData> first = {sampleNote("a", QStringLiteral("처음"))};
    ASSERT_TRUE(NoteFile::save(path, first));
    EXPECT_EQ(folderEntries(), QStringList{"notes.json"}); // nothing to back up yet

    const QList<NoteData> second = {sampleNote("a", QStringLiteral("처음")), sampleNote("b", QStringLiteral("다음"))};
    ASSERT_TRUE(NoteFile::save(path, second));
    const QList<NoteData> third = {sampleNote("c", QStringLiteral("셋째"))};
    ASSERT_TRUE(NoteFile::save(path, third));

    EXPECT_EQ(NoteCodec::decodeNotes(readFile(path + ".prev")).notes, second);
    EXPECT_EQ(NoteFile::load(path, now).notes, third);
    EXPECT_EQ(folderEntries(), (QStringList{"notes.json", "notes.json.prev"})); // no temporary files

    // Saving no notes writes an empty list, which the next start sets aside like any unusable file.
    ASSERT_TRUE(NoteFile::save(path, {}));
    const NoteFile::LoadResult reloaded = NoteFile::load(path, now);
    EXPECT_EQ(reloaded.outcome, NoteFile::LoadOutcome::setAside);
    EXPECT_EQ(readFile(reloaded.asidePath), readFile(path));
}

TEST(NoteFile, FailedSaveKeepsTheOldFilesAndSaysSo) {
    NoteData nonFinite = sampleNote("bad", "x");
    nonFinite.fontSize = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        QString path;
        QList<NoteData> notes;
    } cases[] = {
        {"non-finite number", AppPaths::notesPath(), {sampleNote("ok", "x"), nonFinite}},
        {"folder cannot be created",
         AppPaths::appDataDir() + "/notes.json.prev/sub/notes.json",
         {sampleNote("ok", "x")}},
        {"target is a folder", AppPaths::appDataDir() + "/blocked/notes.json", {sampleNote("ok", "x")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(AppPaths::appDataDir()).removeRecursively();
        writeFile(AppPaths::notesPath(), "old");
        writeFile(AppPaths::notesPath() + ".prev", "older");
        QDir().mkpath(AppPaths::appDataDir() + "/blocked/notes.json");

        EXPECT_FALSE(NoteFile::save(c.path, c.notes));
        EXPECT_EQ(readFile(AppPaths::notesPath()), "old");
        EXPECT_EQ(readFile(AppPaths::notesPath() + ".prev"), "older");
        EXPECT_TRUE(errorLog().contains(QStringLiteral("루모라스티커 저장 오류: ")))
            << errorLog().toStdString();
    }
}

// The note file may be a link into a synced folder. A usable target is read and saved through the
// link; an unusable one is never written over: the link itself goes aside and the next save makes a
// regular file.
TEST(NoteFile, LinkedNoteFile) {
    const QString path = AppPaths::notesPath();
    const QString elsewhere = QFileInfo(AppPaths::appDataDir()).absolutePath() + "/synced";
    const QByteArray good = encoded({sampleNote("a", QStringLiteral("동기화"))});
    struct Case {
        const char* name;
        QByteArray target; // null: the link dangles
        bool followed;
    } cases[] = {
        {"link to a usable note file", good, true},
        {"link to a file that is not a note file", "root:x:0:0:root:/root:/bin/bash\n", false},
        {"link to an empty list", "[]", false},
        {"dangling link", QByteArray(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(AppPaths::appDataDir()).removeRecursively();
        QDir(elsewhere).removeRecursively();
        QDir().mkpath(AppPaths::appDataDir());
        const QString target = elsewhere + "/notes.json";
        if (!c.target.isNull()) writeFile(target, c.target);
        ASSERT_TRUE(QFile::link(target, path));

        const NoteFile::LoadResult result = NoteFile::load(path, now);
        ASSERT_TRUE(NoteFile::save(path, {sampleNote("b", QStringLiteral("새 내용"))}));
        const QList<NoteData> saved = NoteFile::load(path, now).notes;
        EXPECT_EQ(saved, QList<NoteData>{sampleNote("b", QStringLiteral("새 내용"))});
        if (c.followed) {
            EXPECT_EQ(result.outcome, NoteFile::LoadOutcome::loaded);
            EXPECT_TRUE(QFileInfo(path).isSymLink());
            EXPECT_EQ(NoteCodec::decodeNotes(readFile(target)).notes, saved);
            EXPECT_EQ(readFile(path + ".prev"), good);
            EXPECT_FALSE(QFileInfo(path + ".prev").isSymLink());
        } else {
            EXPECT_EQ(result.outcome, NoteFile::LoadOutcome::setAside);
            EXPECT_TRUE(QFileInfo(result.asidePath).isSymLink());
            EXPECT_EQ(QFileInfo(result.asidePath).symLinkTarget(), QFileInfo(target).absoluteFilePath());
            EXPECT_FALSE(QFileInfo(path).isSymLink());
            EXPECT_EQ(readFile(target), c.target); // untouched (or still missing)
            EXPECT_EQ(QFileInfo::exists(target), !c.target.isNull());
        }
    }
    QDir(elsewhere).removeRecursively();
}

// A save whose backup cannot be written leaves the note file as it was: the old content must stay
// safe somewhere. (Here a folder stands where the backup goes.)
TEST(NoteFile, NoteFileIsNotReplacedWithoutItsBackup) {
    const QString path = AppPaths::notesPath();
    const QByteArray old = encoded({sampleNote("a", "old")});
    writeFile(path, old);
    QDir().mkpath(path + ".prev/in-the-way");
    const NoteFile::SaveResult result = NoteFile::save(path, {sampleNote("a", "new")});
    EXPECT_FALSE(result);
    EXPECT_TRUE(result.problem.contains("notes.json.prev")) << result.problem.toStdString();
    EXPECT_EQ(readFile(path), old);
    EXPECT_TRUE(errorLog().contains(QStringLiteral("루모라스티커 저장 오류: ")));
}
