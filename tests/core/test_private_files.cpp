#include "core/app_paths.h"
#include "core/error_log.h"
#include "core/note_file.h"
#include "modes/profile_store.h"
#include "support/sample_note.h"
#include "support/temp_home.h"
#include "support/test_files.h"

#include <QFileInfo>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

extern char** environ;

// The data folder holds every note and the private profile: another account on the computer reads
// none of it, whatever the umask, and also where an earlier version left it open.
namespace {

unsigned modeOf(const QString& path) {
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return 0xFFFF;
    return st.st_mode & 07777;
}

// A first start: the crash handlers go in (and here the process dies at once, leaving its marker).
void startAndCrash() {
    char* argv[] = {const_cast<char*>(ZR_CRASH_CHILD), const_cast<char*>("abrt"), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, ZR_CRASH_CHILD, nullptr, nullptr, argv, environ), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
}

} // namespace

TEST(PrivateFiles, TheDataFolderAndEveryFileInItAreTheUsersAlone) {
    const mode_t umaskBefore = ::umask(022);
    for (const bool earlierVersion : {false, true}) {
        SCOPED_TRACE(earlierVersion ? "a folder an earlier version left open" : "a first start");
        TempHome home;
        const QString dir = AppPaths::appDataDir();
        if (earlierVersion) {
            writeFile(AppPaths::notesPath(), "[]");
            ::chmod(QFile::encodeName(dir).constData(), 0755);
        }
        startAndCrash();
        ASSERT_TRUE(NoteFile::save(AppPaths::notesPath(), {sampleNote("A", "하나")}).ok);
        ASSERT_TRUE(NoteFile::save(AppPaths::notesPath(), {sampleNote("A", "둘")}).ok); // and its .prev
        ErrorLog::record("기록");
        ProfileRecord answer;
        answer.id = "ID";
        answer.question = "질문";
        answer.answer = "비밀";
        ASSERT_TRUE(ProfileStore::append(AppPaths::profilePath(), answer));
        // A note file that cannot be read is set aside as a copy.
        const QString broken = dir + "/broken.json";
        writeFile(broken, "{");
        const NoteFile::LoadResult set = NoteFile::load(broken, 1);
        ASSERT_FALSE(set.asidePath.isEmpty());

        EXPECT_EQ(modeOf(dir), 0700u);
        for (const QString& file :
             {AppPaths::notesPath(), AppPaths::notesPath() + ".prev", AppPaths::errorLogPath(),
              AppPaths::crashMarkerPath(), AppPaths::profilePath(), set.asidePath}) {
            SCOPED_TRACE(QFileInfo(file).fileName().toStdString());
            EXPECT_EQ(modeOf(file), 0600u);
        }
    }
    ::umask(umaskBefore);
}
