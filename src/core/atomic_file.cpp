#include "core/atomic_file.h"

#include "core/app_paths.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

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

QString write(const QString& path, const QByteArray& bytes) {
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
