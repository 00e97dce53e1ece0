#include "core/regular_file.h"

#include "core/text_rules.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace RegularFile {
namespace {

bool kernelFileSystem(__fsword_t type) {
    switch (type) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case BPF_FS_MAGIC:
    case EFIVARFS_MAGIC:
    case PSTOREFS_MAGIC:
        return true;
    default:
        return false;
    }
}

std::optional<Refusal> judge(const struct stat& st, const struct statfs& fs, qint64 maxBytes) {
    if (S_ISDIR(st.st_mode)) return Refusal::folder;
    if (!S_ISREG(st.st_mode)) return Refusal::special;
    if (kernelFileSystem(fs.f_type)) return Refusal::system;
    if (st.st_size > maxBytes) return Refusal::tooLarge;
    return std::nullopt;
}

} // namespace

std::optional<Refusal> check(const QString& path, qint64 maxBytes) {
    const QByteArray name = QFile::encodeName(path);
    struct stat st;
    struct statfs fs;
    if (path.isEmpty() || ::stat(name.constData(), &st) != 0) return Refusal::missing;
    if (::statfs(name.constData(), &fs) != 0) return Refusal::unreadable;
    return judge(st, fs, maxBytes);
}

Result<QByteArray, Refusal> read(const QString& path, qint64 maxBytes) {
    using R = Result<QByteArray, Refusal>;
    if (const auto refusal = check(path, maxBytes)) return R::failure(*refusal);
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return R::failure(errno == ENOENT ? Refusal::missing : Refusal::unreadable);
    struct stat st;
    struct statfs fs;
    std::optional<Refusal> refusal;
    if (::fstat(fd, &st) != 0 || ::fstatfs(fd, &fs) != 0)
        refusal = Refusal::unreadable;
    else
        refusal = judge(st, fs, maxBytes);
    QByteArray bytes;
    // One byte past the limit tells a file that grew since its size was read.
    while (!refusal) {
        char buffer[64 * 1024];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) refusal = Refusal::unreadable;
        if (n <= 0) break;
        bytes.append(buffer, n);
        if (bytes.size() > maxBytes) refusal = Refusal::tooLarge;
    }
    ::close(fd);
    if (refusal) return R::failure(*refusal);
    return R::success(bytes);
}

QString refusalText(Refusal refusal) {
    switch (refusal) {
    case Refusal::missing:
        return QStringLiteral("파일이 없습니다");
    case Refusal::folder:
        return QStringLiteral("폴더는 첨부할 수 없습니다");
    case Refusal::special:
        return QStringLiteral("일반 파일만 올릴 수 있습니다 (파이프·장치·소켓은 안 됩니다)");
    case Refusal::system:
        return QStringLiteral("시스템 정보 파일(/proc, /sys 등)은 올릴 수 없습니다");
    case Refusal::tooLarge:
        return QStringLiteral("파일이 너무 큽니다");
    case Refusal::unreadable:
        break;
    }
    return QStringLiteral("파일을 읽을 수 없습니다");
}

QString oneLineName(const QString& name) {
    return neutraliseControls(name);
}

} // namespace RegularFile
