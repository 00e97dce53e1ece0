#include "app/single_instance.h"
#include "core/atomic_file.h"
#include "core/data_folder_lock.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A socket address holds 107 bytes, which a user's own TMPDIR may leave no room for: the sockets of
// these tests live in a folder made in /tmp, short everywhere.
const QString kShortTemp = QStringLiteral("/tmp/zr-sock-XXXXXX");

// A second launch with the request, from another thread while this one's event loop serves it.
SingleInstance::Role launchAgain(const QString& socket, const QString& request) {
    SingleInstance::Role role = SingleInstance::Role::failed;
    QThread* second = QThread::create([&] { role = SingleInstance(socket).start(request, 5000); });
    second->start();
    EXPECT_TRUE(QTest::qWaitFor([&] { return second->isFinished(); }, 6000));
    second->wait();
    delete second;
    return role;
}

// The running instance, serving, with the requests later launches handed it.
struct Serving {
    explicit Serving(const QString& socket) : instance(socket), role(instance.start(QString(), 2000)) {
        QObject::connect(&instance, &SingleInstance::requestReceived,
                         [this](const QString& r) { received << r; });
        instance.serve();
    }
    SingleInstance instance;
    SingleInstance::Role role;
    QStringList received;
};

} // namespace

TEST(SingleInstance, SocketNameIsPerUserAndFolderAndFitsASocketAddress) {
    QTemporaryDir tmp(kShortTemp);
    const QString shortDir = tmp.path();
    const QString longDir = tmp.path() + "/" + QString(90, 'r');
    ASSERT_TRUE(QDir().mkpath(longDir));
    struct Case {
        const char* name;
        QString runtimeDir;
        bool inRuntimeDir;
    } cases[] = {
        {"short runtime folder", shortDir, true},
        {"runtime folder too long for a socket address", longDir, false},
        {"no runtime folder", QString(), false},
        {"runtime folder missing", shortDir + "/gone", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path =
            SingleInstance::socketPathFor(c.runtimeDir, "1000:kim", "/home/kim/.local/share/Z");
        EXPECT_LE(QFile::encodeName(path).size(), 107);
        EXPECT_EQ(path.startsWith(c.runtimeDir + "/zovidarodode-"), c.inRuntimeDir) << path.toStdString();
        EXPECT_NE(path, SingleInstance::socketPathFor(c.runtimeDir, "1001:lee", "/home/kim/.local/share/Z"));
        EXPECT_NE(path, SingleInstance::socketPathFor(c.runtimeDir, "1000:kim", "/srv/other/Z"));
    }
}

// Peers that send nothing useful, or stop half-way, are dropped; the next launch is still answered
// and its request arrives once.
TEST(SingleInstance, BrokenPeersDoNotStopTheNextLaunch) {
    QTemporaryDir tmp(kShortTemp);
    const QString socket = tmp.path() + "/zovidarodode-test";
    Serving primary(socket);
    ASSERT_EQ(primary.role, SingleInstance::Role::primary);

    for (const QByteArray& junk :
         {QByteArray("zovidarodode/1 half a line"), QByteArray("GET / HTTP/1.0\n")}) {
        QLocalSocket peer;
        peer.connectToServer(socket);
        ASSERT_TRUE(peer.waitForConnected(2000));
        peer.write(junk);
        peer.waitForBytesWritten(1000);
        QTest::qWait(50);
        peer.abort();
    }

    EXPECT_EQ(launchAgain(socket, "zovidarodode://x"), SingleInstance::Role::handedOver);
    EXPECT_EQ(primary.received, QStringList{"zovidarodode://x"});
}

// The move to ~/Applications lets go of the instance before starting the new copy: that copy becomes
// the running one, and the old one ending afterwards takes nothing of it.
TEST(SingleInstance, AReleasedInstanceLeavesTheNextLaunchPrimary) {
    QTemporaryDir tmp(kShortTemp);
    const QString socket = tmp.path() + "/zovidarodode-test";
    auto old = std::make_unique<SingleInstance>(socket);
    ASSERT_EQ(old->start(QString(), 2000), SingleInstance::Role::primary);
    old->serve();
    old->release();
    SingleInstance next(socket);
    ASSERT_EQ(next.start(QString(), 2000), SingleInstance::Role::primary);
    next.serve();
    old.reset();
    EXPECT_TRUE(QFile::exists(socket + ".lock"));
    QLocalSocket peer;
    peer.connectToServer(socket);
    EXPECT_TRUE(peer.waitForConnected(2000));
}

// In a folder only the user may enter the socket is safe as it is; in a shared one (a /tmp) the
// socket itself admits the user alone. Either way the next launch hands over.
TEST(SingleInstance, TheSocketAdmitsTheUserAloneInAPrivateOrASharedFolder) {
    struct Case {
        const char* name;
        QFile::Permissions folder;
    } cases[] = {
        {"private folder", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner},
        {"shared folder", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                              QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther |
                              QFile::ExeOther},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir tmp(kShortTemp);
        ASSERT_TRUE(QFile::setPermissions(tmp.path(), c.folder));
        const QString socket = tmp.path() + "/zovidarodode-test";
        Serving primary(socket);
        ASSERT_EQ(primary.role, SingleInstance::Role::primary);
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(socket).constData(), &st), 0);
        EXPECT_TRUE(S_ISSOCK(st.st_mode));
        const bool othersMayEnter = (c.folder & (QFile::ExeGroup | QFile::ExeOther)) != 0;
        if (othersMayEnter) {
            EXPECT_EQ(st.st_mode & 077, 0u) << std::oct << st.st_mode;
        }

        EXPECT_EQ(launchAgain(socket, "zovidarodode://y"), SingleInstance::Role::handedOver);
        EXPECT_EQ(primary.received, QStringList{"zovidarodode://y"});
    }
}

// One writer of the data folder: a launch that finds it held by a copy that runs on is turned away
// at once (that copy may live under another runtime folder, where the single instance cannot see it);
// one that finds it held by a copy handing over waits for it, and is turned away only when it does
// not end in time; the folder is free again the moment its holder lets go.
TEST(DataFolderLock, AHolderThatRunsOnTurnsTheLaunchAwayAndOneHandingOverIsWaitedFor) {
    QTemporaryDir tmp;
    const QString folder = tmp.path() + "/ZovidaRodode";
    DataFolderLock running;
    ASSERT_EQ(running.acquire(folder, 0), DataFolderLock::Outcome::held);

    DataFolderLock launch;
    QElapsedTimer waited;
    waited.start();
    EXPECT_EQ(launch.acquire(folder, 30000), DataFolderLock::Outcome::heldByRunning);
    EXPECT_LT(waited.elapsed(), 10000) << "not at once";

    running.markLeaving();
    EXPECT_EQ(launch.acquire(folder, 300), DataFolderLock::Outcome::heldByLeaving);
    // Handing over: the launch waits, and takes the folder once the holder has let go.
    QThread* ending = QThread::create([&] {
        QThread::msleep(300);
        running.release();
    });
    ending->start();
    EXPECT_EQ(launch.acquire(folder, 30000), DataFolderLock::Outcome::held);
    ending->wait();
    delete ending;
    EXPECT_FALSE(QFile::exists(folder + "/writer-leaving"));

    // A hand-over given up: the holder runs on again.
    DataFolderLock third;
    launch.markLeaving();
    launch.markStaying();
    EXPECT_EQ(third.acquire(folder, 30000), DataFolderLock::Outcome::heldByRunning);
    launch.release();
    EXPECT_EQ(third.acquire(folder, 0), DataFolderLock::Outcome::held);
}

// Folders and the note file of another user are named (root with a user's folders must write nothing
// there); a folder not made yet counts by the folder above it, unless anyone may make files there.
TEST(DataFolderLock, FoldersOfAnotherUserAreNamed) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "handing a folder to another user needs root; .ci/run runs it again as root";
    QTemporaryDir tmp;
    const QString users = tmp.path() + "/users";
    const QString shared = tmp.path() + "/shared";
    ASSERT_TRUE(QDir().mkpath(users + "/ZovidaRodode") && QDir().mkpath(shared));
    ASSERT_TRUE(QDir().mkpath(tmp.path() + "/mine/ZovidaRodode"));
    QFile notes(tmp.path() + "/mine/ZovidaRodode/notes.json");
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.close();
    ::chmod(QFile::encodeName(shared).constData(), 01777);
    for (const QString& path : {users, users + "/ZovidaRodode", shared})
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
    struct Case {
        const char* name;
        QString folder;
        QString named;
    } cases[] = {
        {"the folder", users + "/ZovidaRodode", users + "/ZovidaRodode"},
        {"a folder not made yet, in theirs", users + "/new/ZovidaRodode", users},
        {"a folder not made yet, where anyone makes files", shared + "/ZovidaRodode", QString()},
        {"all mine", tmp.path() + "/mine/ZovidaRodode", QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DataFolderLock::belongingToAnother(c.folder, {"notes.json"}), c.named);
    }
    ASSERT_EQ(::chown(QFile::encodeName(notes.fileName()).constData(), 65534, 65534), 0);
    EXPECT_EQ(DataFolderLock::belongingToAnother(tmp.path() + "/mine/ZovidaRodode", {"notes.json"}),
              notes.fileName());
}

// A user's own folder holding a note file of root's (an earlier run through sudo -E) is the user's
// all the same: the usual replace writes over it, and the new file is the user's.
TEST(DataFolderLock, ANoteFileOfAnotherInTheUsersOwnFolderIsReplacedByTheirs) {
    if (::geteuid() != 0) GTEST_SKIP() << "a file of another user's needs root to make";
    QTemporaryDir tmp;
    const QString folder = tmp.path() + "/ZovidaRodode";
    const QString notes = folder + "/notes.json";
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const int mode : {0644, 0600}) {
        SCOPED_TRACE(mode);
        QFile roots(notes);
        ASSERT_TRUE(roots.open(QIODevice::WriteOnly | QIODevice::Truncate));
        roots.write("[]");
        roots.close();
        ASSERT_EQ(::chmod(QFile::encodeName(notes).constData(), mode_t(mode)), 0);
        ASSERT_EQ(::chown(QFile::encodeName(tmp.path()).constData(), 65534, 65534), 0);
        ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
        // The user's process: the folder is theirs, the file root's.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
            if (!DataFolderLock::belongingToAnother(folder, {}).isEmpty()) ::_exit(4);
            ::_exit(AtomicFile::write(notes, "[{\"id\":\"A\"}]").isEmpty() ? 0 : 5);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(notes).constData(), &st), 0);
        EXPECT_EQ(st.st_uid, 65534u);
        QFile written(notes);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_EQ(written.readAll(), QByteArray("[{\"id\":\"A\"}]"));
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"notes.json"});
        ASSERT_EQ(::chown(QFile::encodeName(notes).constData(), 0, 0), 0);
    }
}
