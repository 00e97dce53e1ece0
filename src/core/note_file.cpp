#include "core/note_file.h"

#include "core/error_log.h"
#include "core/note_codec.h"
#include "platform/system_log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace NoteFile {
namespace {

// A dangling symbolic link is still something at that path, not a missing file.
bool somethingAt(const QString& path) {
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// Makes the rename that replaced the file durable; without it a crash right after a save can bring
// back the old directory entry.
QString syncFolder(const QString& folder) {
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return QString::fromLocal8Bit(std::strerror(errno));
    QString error;
    // Some file systems cannot sync a folder at all; that is not a failed save.
    if (::fsync(fd) != 0 && errno != EINVAL && errno != ENOTSUP)
        error = QString::fromLocal8Bit(std::strerror(errno));
    ::close(fd);
    return error;
}

bool saveFailed(const QString& description) {
    const QString line = QStringLiteral("루모라스티커 저장 오류: ") + description;
    systemLog(line);
    ErrorLog::record(line);
    return false;
}

// Keeps an unusable file for the user: a copy beside it, or the file itself under the copy's name
// when no copy can be made, so that the next save cannot push its content out of reach.
void setAside(const QString& path, qint64 nowSeconds, LoadResult& result) {
    const QString aside = badCopyPath(path, nowSeconds);
    QFile source(path);
    if (source.copy(aside)) {
        result.outcome = LoadOutcome::setAside;
        result.asidePath = aside;
        ErrorLog::record(QStringLiteral("노트 파일을 사용할 수 없어 %1에 복사해 두었습니다 (%2)")
                             .arg(QFileInfo(aside).fileName(), result.problem));
        return;
    }
    const QString copyError = source.errorString();
    if (QFile::rename(path, aside)) {
        result.outcome = LoadOutcome::setAside;
        result.asidePath = aside;
        result.renamed = true;
        ErrorLog::record(
            QStringLiteral("노트 파일을 사용할 수 없고 복사도 되지 않아 %1(으)로 이름을 바꿔 두었습니다 "
                           "(%2; 복사 실패: %3)")
                .arg(QFileInfo(aside).fileName(), result.problem, copyError));
        return;
    }
    result.outcome = LoadOutcome::notKept;
    ErrorLog::record(
        QStringLiteral("노트 파일을 사용할 수 없는데 따로 보관하지도 못했습니다 (%1; 복사 실패: %2)")
            .arg(result.problem, copyError));
}

} // namespace

QString badCopyPath(const QString& path, qint64 nowSeconds) {
    const QString base = path + QStringLiteral(".bad-") + QString::number(nowSeconds);
    QString candidate = base;
    for (int n = 1; somethingAt(candidate); ++n)
        candidate = base + '-' + QString::number(n);
    return candidate;
}

LoadResult load(const QString& path, qint64 nowSeconds) {
    LoadResult result;
    if (!somethingAt(path)) {
        result.outcome = LoadOutcome::missing;
        return result;
    }
    QFile file(path);
    if (QFileInfo(path).isDir()) {
        result.problem = QStringLiteral("노트 파일 자리에 폴더가 있습니다");
    } else if (!file.open(QIODevice::ReadOnly)) {
        result.problem = QStringLiteral("노트 파일을 열 수 없습니다: ") + file.errorString();
    } else {
        const QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError) {
            result.problem = QStringLiteral("노트 파일을 읽을 수 없습니다: ") + file.errorString();
        } else {
            NoteCodec::DecodedNotes decoded = NoteCodec::decodeNotes(bytes);
            if (!decoded.ok)
                result.problem = QStringLiteral("노트 파일을 해석할 수 없습니다: ") + decoded.error;
            else if (decoded.notes.isEmpty())
                result.problem = QStringLiteral("노트 파일에 노트가 하나도 없습니다");
            else
                result.notes = std::move(decoded.notes);
        }
    }
    file.close();
    if (!result.notes.isEmpty()) {
        result.outcome = LoadOutcome::loaded;
        return result;
    }
    setAside(path, nowSeconds, result);
    return result;
}

bool save(const QString& path, const QList<NoteData>& notes) {
    const NoteCodec::Encoded encoded = NoteCodec::encodeNotes(notes);
    if (!encoded.ok) return saveFailed(encoded.error);

    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) return saveFailed(QStringLiteral("폴더를 만들 수 없습니다: ") + folder);

    // One generation of backup; a missing file or a failed copy must not stop the save.
    const QString previous = path + QStringLiteral(".prev");
    QFile::remove(previous);
    QFile::copy(path, previous);

    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return saveFailed(QStringLiteral("%1을(를) 쓸 수 없습니다: %2").arg(path, out.errorString()));
    if (out.write(encoded.json) != encoded.json.size()) {
        const QString error = out.errorString();
        out.cancelWriting();
        return saveFailed(QStringLiteral("%1을(를) 쓸 수 없습니다: %2").arg(path, error));
    }
    if (!out.commit())
        return saveFailed(QStringLiteral("%1을(를) 바꿀 수 없습니다: %2").arg(path, out.errorString()));

    const QString syncError = syncFolder(folder);
    if (!syncError.isEmpty())
        return saveFailed(
            QStringLiteral("%1 폴더를 디스크에 기록하지 못했습니다: %2").arg(folder, syncError));
    return true;
}

} // namespace NoteFile
