/*
 * Guards a folder with a non-blocking exclusive flock on its directory descriptor, polled until it
 * is won or a deadline passes. fd_ carries the state: while it is -1, release(), markLeaving() and
 * markStaying() do nothing. The mark file only tunes how long a waiter polls and which outcome it
 * reports; the flock alone decides who holds the folder.
 */
#include "core/data_folder_lock.h"

#include "core/app_paths.h"
#include "core/atomic_file.h"
#include "platform/program_launch.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A quitting copy lets go of the folder a moment after its last save.
constexpr int kQuittingGraceMs = 1000;

QString leavingMarkIn(const QString& folder) {
    return folder + QStringLiteral("/writer-leaving");
}

// The mark names the process that wrote it ("pid ticks"); it counts only while that process runs.
bool holderIsLeaving(const QString& folder) {
    QFile f(leavingMarkIn(folder));
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QList<QByteArray> fields = f.read(64).simplified().split(' ');
    if (fields.size() != 2) return false;
    const qint64 pid = fields[0].toLongLong();
    const quint64 ticks = fields[1].toULongLong();
    if (pid <= 0) return false;
    // Process ids are reused, so the ticks must match too: a mark "4242 900" does not count once
    // 4242 is a process with ticks 1500.
    const std::optional<quint64> running = ProgramLaunch::startTicks(pid_t(pid));
    return running && *running == ticks;
}

} // namespace

DataFolderLock::~DataFolderLock() {
    release();
}

DataFolderLock::Outcome DataFolderLock::acquire(const QString& folder, int leavingWaitMs) {
    // flock treats a second open of the same folder as a rival, so a lock still held here would
    // block its own acquire.
    release();
    AppPaths::makePrivateFolder(folder);
    fd_ = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) return Outcome::failed;
    const QDeadlineTimer leavingDeadline(leavingWaitMs);
    // Both deadlines run from the start: if a mark vanishes after 3 s, the next failed try reports
    // heldByRunning at once.
    const QDeadlineTimer quittingDeadline(kQuittingGraceMs);
    Outcome outcome = Outcome::failed;
    for (;;) {
        if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
            folder_ = folder;
            // Left by the writer before this one, which has ended.
            QFile::remove(leavingMarkIn(folder));
            return Outcome::held;
        }
        // Another holder or an interrupting signal means trying again; any other error ends the
        // loop with the outcome still failed.
        if (errno != EWOULDBLOCK && errno != EINTR) break;
        if (holderIsLeaving(folder)) {
            if (leavingDeadline.hasExpired()) {
                outcome = Outcome::heldByLeaving;
                break;
            }
        } else if (quittingDeadline.hasExpired()) {
            outcome = Outcome::heldByRunning;
            break;
        }
        QThread::msleep(50);
    }
    release();
    return outcome;
}

void DataFolderLock::release() {
    if (fd_ < 0) return;
    ::close(fd_); // closing the only descriptor lets go of the lock
    fd_ = -1;
    folder_.clear();
}

void DataFolderLock::markLeaving() {
    if (fd_ < 0) return;
    const qint64 self = QCoreApplication::applicationPid();
    const quint64 ticks = ProgramLaunch::startTicks(pid_t(self)).value_or(0);
    AtomicFile::write(leavingMarkIn(folder_),
                      QByteArray::number(self) + ' ' + QByteArray::number(ticks) + '\n');
}

void DataFolderLock::markStaying() {
    if (fd_ >= 0) QFile::remove(leavingMarkIn(folder_));
}

QString DataFolderLock::belongingToAnother(const QString& folder, const QStringList& files) {
    const uid_t self = ::geteuid();
    struct stat st {};
    const auto ownedByAnother = [&](const QString& path) {
        // lstat judges a link itself, not its target; a missing file counts as not another's.
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && st.st_uid != self;
    };
    // exists() is false for a dangling link, so the link test keeps its owner checked.
    if (QFileInfo::exists(folder) || QFileInfo(folder).isSymLink()) {
        if (ownedByAnother(folder)) return folder;
        for (const QString& name : files) {
            const QString path = QDir(folder).filePath(name);
            if (ownedByAnother(path)) return path;
        }
        return {};
    }
    QString above = QDir::cleanPath(folder);
    while (!above.isEmpty() && !QFileInfo::exists(above)) {
        const QString parent = QFileInfo(above).path();
        if (parent == above) return {};
        above = parent;
    }
    if (::stat(QFile::encodeName(above).constData(), &st) != 0) return {};
    // Both bits are needed: mode 1777 passes, while 0777 without the sticky bit is still reported
    // when another user owns it.
    const bool anyoneMakesFiles = (st.st_mode & S_ISVTX) && (st.st_mode & S_IWOTH);
    return st.st_uid != self && !anyoneMakesFiles ? above : QString();
}
