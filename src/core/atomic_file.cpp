#include "core/atomic_file.h"

#include "core/app_paths.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace AtomicFile {

QString syncFolder(const QString& folder) {
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return QString::fromLocal8Bit(std::strerror(errno));
    QString error;
    if (::fsync(fd) != 0 && errno != EINVAL && errno != ENOTSUP)
        error = QString::fromLocal8Bit(std::strerror(errno));
    ::close(fd);
    return error;
}

namespace {
// A file of another user's in the user's own folder (left by an earlier run through sudo -E): the
// folder lets us replace it, but QSaveFile turns away a target it cannot write.
bool ownedByAnother(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode) &&
           st.st_uid != ::geteuid();
}

// The same replace by hand: a temporary file of ours beside it, written and synced, renamed over it.
QString replaceAnothersFile(const QString& path, const QByteArray& bytes) {
    const QString target = QFileInfo(path).canonicalFilePath();
    QTemporaryFile out(target + QStringLiteral(".XXXXXX"));
    if (!out.open()) return out.errorString();
    ::fchmod(out.handle(), AppPaths::privateFileMode);
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(out.handle(), bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            return n < 0 ? QString::fromLocal8Bit(std::strerror(errno)) : QStringLiteral("short write");
        done += n;
    }
    if (::fsync(out.handle()) != 0) return QString::fromLocal8Bit(std::strerror(errno));
    if (::rename(QFile::encodeName(out.fileName()).constData(), QFile::encodeName(target).constData()) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    out.setAutoRemove(false);
    return syncFolder(QFileInfo(target).absolutePath());
}
} // namespace

QString write(const QString& path, const QByteArray& bytes) {
    if (ownedByAnother(path)) return replaceAnothersFile(path, bytes);
    // QSaveFile's buffered flush can fail unseen and commit() still says yes: write unbuffered.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return out.errorString();
    // The user's alone, whatever the old file's mode or the umask.
    ::fchmod(out.handle(), AppPaths::privateFileMode);
    qint64 done = 0;
    while (done < bytes.size()) {
        const qint64 n = out.write(bytes.constData() + done, bytes.size() - done);
        if (n <= 0) {
            const QString error =
                out.errorString().isEmpty() ? QStringLiteral("short write") : out.errorString();
            out.cancelWriting();
            return error;
        }
        done += n;
    }
    if (!out.commit()) return out.errorString();
    return syncFolder(QFileInfo(QFileInfo(path).absoluteFilePath()).absolutePath());
}

} // namespace AtomicFile
