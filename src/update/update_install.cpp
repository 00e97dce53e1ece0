#include "update/update_install.h"

#include "core/error_log.h"
#include "core/file_copy.h"
#include "update/update_policy.h"
#include "update/update_trial.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtEndian>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace AppImageFile {

namespace {
template <class T> std::optional<T> readAt(QFile& f, qint64 offset, bool bigEndian) {
    if (offset < 0 || offset + qint64(sizeof(T)) > f.size() || !f.seek(offset)) return std::nullopt;
    T v;
    if (f.read(reinterpret_cast<char*>(&v), sizeof(T)) != qint64(sizeof(T))) return std::nullopt;
    return bigEndian ? qFromBigEndian(v) : qFromLittleEndian(v);
}

// An address-sized field: 8 bytes in a 64-bit file, 4 in a 32-bit one.
std::optional<quint64> readWord(QFile& f, qint64 offset, bool wide, bool bigEndian) {
    if (wide) return readAt<quint64>(f, offset, bigEndian);
    const auto v = readAt<quint32>(f, offset, bigEndian);
    return v ? std::optional<quint64>(*v) : std::nullopt;
}

QByteArray readBytes(QFile& f, qint64 offset, qint64 size) {
    if (offset < 0 || size < 0 || offset + size > f.size() || !f.seek(offset)) return {};
    return f.read(size);
}
} // namespace

bool isType2(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray head = f.read(11);
    return head.size() == 11 &&
           head.startsWith("\x7f"
                           "ELF") &&
           head.mid(8, 3) == QByteArray("AI\x02", 3);
}

QString updateInfo(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray ident = f.read(16);
    if (ident.size() < 16 || !ident.startsWith("\x7f"
                                               "ELF"))
        return {};
    const bool wide = ident[4] == 2;
    const bool big = ident[5] == 2;
    // Section header table: offset, entry size, count and the index of the section-name table.
    const auto shoff = readWord(f, wide ? 0x28 : 0x20, wide, big);
    const auto shentsize = readAt<quint16>(f, wide ? 0x3A : 0x2E, big);
    const auto shnum = readAt<quint16>(f, wide ? 0x3C : 0x30, big);
    const auto shstrndx = readAt<quint16>(f, wide ? 0x3E : 0x32, big);
    if (!shoff || !shentsize || !shnum || !shstrndx || *shstrndx >= *shnum) return {};
    struct Section {
        quint32 name = 0;
        quint64 offset = 0;
        quint64 size = 0;
    };
    const auto section = [&](quint16 i) -> std::optional<Section> {
        const qint64 at = qint64(*shoff) + qint64(i) * *shentsize;
        const auto name = readAt<quint32>(f, at, big);
        const auto offset = readWord(f, at + (wide ? 0x18 : 0x10), wide, big);
        const auto size = readWord(f, at + (wide ? 0x20 : 0x14), wide, big);
        if (!name || !offset || !size) return std::nullopt;
        return Section{*name, *offset, *size};
    };
    const std::optional<Section> names = section(*shstrndx);
    if (!names || names->size > (1u << 20)) return {};
    const QByteArray nameTable = readBytes(f, qint64(names->offset), qint64(names->size));
    for (quint16 i = 0; i < *shnum; ++i) {
        const std::optional<Section> s = section(i);
        if (!s || s->name >= quint64(nameTable.size())) continue;
        if (QByteArray(nameTable.constData() + s->name) != ".upd_info") continue;
        if (s->size > 65536) return {};
        QByteArray value = readBytes(f, qint64(s->offset), qint64(s->size));
        const qsizetype end = value.indexOf('\0');
        if (end >= 0) value.truncate(end);
        return QString::fromUtf8(value);
    }
    return {};
}

} // namespace AppImageFile

namespace {

void note(const QString& line) {
    ErrorLog::record(line);
}

QString sha256Of(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&f)) return {};
    return QString::fromLatin1(hash.result().toHex());
}

bool syncPath(const QString& path, int flags) {
    const int fd = ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

constexpr mode_t kPrivateMode = 0600;
constexpr mode_t kProgramMode = 0755;

// Writes the image as a hidden sibling of P, synced, readable and writable by the user alone: not
// executable until its own bytes have been hashed. The problem in words on failure.
std::optional<QString> stage(const QString& source, const QString& staging) {
    const QByteArray target = QFile::encodeName(staging);
    ::unlink(target.constData()); // a link of that name is removed, never followed
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) return in.errorString();
    const int fd =
        ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPrivateMode);
    if (fd < 0) return QString::fromLocal8Bit(std::strerror(errno));
    QFile out;
    if (!out.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        ::unlink(target.constData());
        return out.errorString();
    }
    std::optional<QString> problem = copyAllBytes(in, out);
    if (!problem && ::fsync(out.handle()) != 0) problem = QString::fromLocal8Bit(std::strerror(errno));
    out.close();
    if (problem) ::unlink(target.constData());
    return problem;
}

// Keeps the running program as `previous` beside it, so that a release that cannot start can be put
// back: a second name of the same file, or a copy where the file system has no second names.
std::optional<QString> keepPrevious(const QString& program, const QString& previous) {
    const QByteArray from = QFile::encodeName(program);
    const QByteArray to = QFile::encodeName(previous);
    ::unlink(to.constData());
    if (::link(from.constData(), to.constData()) == 0) return std::nullopt;
    if (std::optional<QString> problem = stage(program, previous)) return problem;
    if (::chmod(to.constData(), kProgramMode) != 0) {
        const QString problem = QString::fromLocal8Bit(std::strerror(errno));
        ::unlink(to.constData());
        return problem;
    }
    return std::nullopt;
}

// The first name in `folder` that is free, or that holds exactly these bytes already.
QString freeTarget(const QString& folder, const QString& name, const QString& digest) {
    for (int n = 1; n < 1000; ++n) {
        const QString candidate = folder + u'/' + (n == 1 ? name : UpdateRules::numberedName(name, n));
        const QFileInfo info(candidate);
        if (!info.exists() && !info.isSymLink()) return candidate;
        if (info.isFile() && !info.isSymLink() && !digest.isEmpty() && sha256Of(candidate) == digest)
            return candidate;
    }
    return {};
}

// Where a file handed to the user goes: the Downloads folder, else the home folder. Never the temporary
// folder, which the system empties and our own clean-up sweeps: the user is never sent to a file that
// is about to go.
QStringList handOffFolders(const UpdateInstallRequest& r) {
    QStringList folders;
    if (!r.downloadsDir.isEmpty()) folders.append(r.downloadsDir);
    const QString home = QDir::homePath();
    if (!home.isEmpty() && !folders.contains(home)) folders.append(home);
    return folders;
}

// Moves the file into the first folder that takes it, under its hand-off name (copied when it cannot
// be moved); the outcome names where the file is. A file no folder takes is removed.
UpdateInstallOutcome place(const UpdateInstallRequest& r, UpdateInstallOutcome::End end) {
    UpdateInstallOutcome out;
    out.end = end;
    const QString name = UpdateRules::handOffName(r.serverName, r.version, r.architecture);
    for (const QString& folder : handOffFolders(r)) {
        QDir().mkpath(folder);
        const QString target = freeTarget(folder, name, r.digest);
        if (target.isEmpty()) continue;
        bool placed =
            ::rename(QFile::encodeName(r.file).constData(), QFile::encodeName(target).constData()) == 0;
        if (!placed) {
            QFile in(r.file);
            QSaveFile copy(target);
            if (in.open(QIODevice::ReadOnly) && copy.open(QIODevice::WriteOnly | QIODevice::Unbuffered) &&
                !copyAllBytes(in, copy) && copy.commit()) {
                placed = true;
                QFile::remove(r.file);
            } else {
                out.problem = copy.errorString();
                copy.cancelWriting();
            }
        }
        if (!placed) continue;
        // Readable, never executable: what is handed over was not installed, and a user who runs it
        // does so by their own act.
        QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ReadGroup | QFileDevice::ReadOther);
        out.placedPath = target;
        out.placed = true;
        out.inDownloads = folder == r.downloadsDir;
        return out;
    }
    QFile::remove(r.file);
    if (out.problem.isEmpty()) out.problem = QStringLiteral("둘 곳이 없습니다");
    return out;
}

} // namespace

UpdateInstallOutcome installUpdate(const UpdateInstallRequest& r) {
    note(QStringLiteral("설치: 시작"));
    if (!AppImageFile::isType2(r.file)) {
        note(QStringLiteral("업데이트 마운트 실패"));
        const QStringList folders = handOffFolders(r);
        note(QStringLiteral("설치: 다운로드 폴더 확인 ") + folders.value(0));
        return place(r, UpdateInstallOutcome::End::notAnImage);
    }
    note(QStringLiteral("설치: 마운트 완료"));

    const QString newMark = AppImageFile::updateInfo(r.file);
    const QString program = r.appImage.isEmpty() ? QString() : QFileInfo(r.appImage).canonicalFilePath();
    const QString runningMark = program.isEmpty() ? QString() : AppImageFile::updateInfo(program);
    const QString parent = QFileInfo(program).absolutePath();
    const bool writable =
        !program.isEmpty() && ::access(QFile::encodeName(parent).constData(), W_OK | X_OK) == 0;
    const bool eligible = !program.isEmpty() && !newMark.isEmpty() &&
                          UpdatePolicy::canSelfInstall(program, writable, newMark == runningMark);

    note(QStringLiteral("설치: 서명확인 시작"));
    const QString staging = parent + QStringLiteral("/.ZovidaRodode-") + r.version + QStringLiteral(".new");
    const QString previous = parent + QStringLiteral("/.ZovidaRodode-") + r.version + QStringLiteral(".old");
    UpdateTrial trial;
    trial.program = program;
    trial.staged = staging;
    trial.previous = previous;
    trial.version = r.version;
    bool recorded = false;
    int rc = 1;
    if (eligible && !r.sha256.isEmpty()) {
        // Recorded before the first byte is written, so that whatever ends this run, the next launch
        // knows what was made beside P. Only a file with a digest to hold it to is staged, and the hash
        // is taken of the staged copy itself, so the bytes checked are the bytes installed.
        recorded = !r.trialPath.isEmpty() && UpdateTrials::write(r.trialPath, trial).isEmpty();
        if (!recorded || stage(r.file, staging))
            rc = -1;
        else if (UpdateRules::digestMatches(r.sha256, sha256Of(staging)))
            rc = 0;
    } else if (!r.sha256.isEmpty() && UpdateRules::digestMatches(r.sha256, sha256Of(r.file))) {
        rc = 0;
    }
    note(QStringLiteral("설치: 서명확인 rc=%1").arg(rc));

    if (eligible && rc == 0) {
        // Executable only now, verified; it takes P's name once it has taken over.
        if (::chmod(QFile::encodeName(staging).constData(), kProgramMode) == 0) {
            syncPath(parent, O_RDONLY | O_DIRECTORY);
            QFile::remove(r.file);
            UpdateInstallOutcome out;
            out.end = UpdateInstallOutcome::End::relaunch;
            out.program = program;
            out.staged = staging;
            out.previous = previous;
            return out;
        }
        note(QStringLiteral("업데이트 자기교체 실패: ") + QString::fromLocal8Bit(std::strerror(errno)));
    }
    if (recorded) {
        QFile::remove(staging);
        UpdateTrials::remove(r.trialPath);
    }
    note(QStringLiteral("설치: 폴백 경로 진입"));
    UpdateInstallOutcome out = place(r, UpdateInstallOutcome::End::handOff);
    note(out.placed ? QStringLiteral("설치: 파일 배치 완료")
                    : QStringLiteral("설치: 파일 배치 실패, 받은 파일을 지웠습니다: ") + out.problem);
    return out;
}

std::optional<QString> putStagedInPlace(const QString& staged, const QString& program,
                                        const QString& previous) {
    if (std::optional<QString> problem = keepPrevious(program, previous)) return problem;
    if (::rename(QFile::encodeName(staged).constData(), QFile::encodeName(program).constData()) != 0) {
        const QString problem = QString::fromLocal8Bit(std::strerror(errno));
        ::unlink(QFile::encodeName(previous).constData());
        return problem;
    }
    syncPath(QFileInfo(program).absolutePath(), O_RDONLY | O_DIRECTORY);
    return std::nullopt;
}
