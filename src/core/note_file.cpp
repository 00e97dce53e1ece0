#include "core/note_file.h"

#include "core/app_paths.h"
#include "core/atomic_file.h"
#include "core/error_log.h"
#include "core/note_codec.h"
#include "platform/system_log.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace NoteFile {
namespace {

// A dangling symbolic link is still something at that path, not a missing file.
bool somethingAt(const QString& path) {
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

SaveResult saveFailed(const QString& description) {
    const QString line = QStringLiteral("루모라스티커 저장 오류: ") + description;
    systemLog(line);
    ErrorLog::record(line);
    return {false, description};
}

// A link at the note file's place points somewhere the user chose (a synced folder, say). When what
// it points to cannot be used, the link itself goes aside: writing the notes through it would
// replace a file that may not be a note file at all.
bool moveLinkAside(const QString& path, const QString& aside) {
    return ::rename(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) == 0;
}

// Keeps an unusable file for the user: a copy beside it, or the file itself under the copy's name
// when no copy can be made, so that the next save cannot push its content out of reach.
void setAside(const QString& path, qint64 nowSeconds, LoadResult& result) {
    const QString aside = badCopyPath(path, nowSeconds);
    if (QFileInfo(path).isSymLink()) {
        if (moveLinkAside(path, aside)) {
            result.outcome = LoadOutcome::setAside;
            result.asidePath = aside;
            result.renamed = true;
            ErrorLog::record(
                QStringLiteral("노트 파일(링크)을 사용할 수 없어 링크를 %1(으)로 옮겨 두었습니다 (%2)")
                    .arg(QFileInfo(aside).fileName(), result.problem));
            return;
        }
        result.outcome = LoadOutcome::notKept;
        ErrorLog::record(QStringLiteral("노트 파일(링크)을 사용할 수 없는데 옮겨 두지도 못했습니다 (%1; %2)")
                             .arg(result.problem, QString::fromLocal8Bit(std::strerror(errno))));
        return;
    }
    QFile source(path);
    if (source.copy(aside)) {
        QFile::setPermissions(aside, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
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

SaveResult save(const QString& path, const QList<NoteData>& notes) {
    const NoteCodec::Encoded encoded = NoteCodec::encodeNotes(notes);
    if (!encoded.ok) return saveFailed(encoded.error);

    const QString folder = QFileInfo(path).absolutePath();
    if (!AppPaths::makePrivateFolder(folder))
        return saveFailed(QStringLiteral("폴더를 만들 수 없습니다: ") + folder);

    // One generation of backup. The note file is replaced only while its current content is safe in
    // ".prev" (or there is none): a backup that cannot be written stops the save.
    if (somethingAt(path)) {
        if (QFileInfo(path).isDir())
            return saveFailed(QStringLiteral("노트 파일 자리에 폴더가 있습니다: ") + path);
        QFile current(path);
        if (!current.open(QIODevice::ReadOnly))
            return saveFailed(QStringLiteral("%1을(를) 읽을 수 없어 바꾸지 않았습니다: %2")
                                  .arg(path, current.errorString()));
        const QByteArray old = current.readAll();
        if (current.error() != QFileDevice::NoError)
            return saveFailed(QStringLiteral("%1을(를) 읽을 수 없어 바꾸지 않았습니다: %2")
                                  .arg(path, current.errorString()));
        const QString previous = path + QStringLiteral(".prev");
        // The backup is always a file of its own, never written through a link.
        if (QFileInfo(previous).isSymLink()) QFile::remove(previous);
        QFile held(previous);
        const bool alreadyHeld = held.open(QIODevice::ReadOnly) && held.readAll() == old;
        held.close();
        if (!alreadyHeld) {
            const QString error = AtomicFile::write(previous, old);
            if (!error.isEmpty())
                return saveFailed(
                    QStringLiteral("이전 내용을 %1에 보관하지 못해 노트 파일을 바꾸지 않았습니다: %2")
                        .arg(previous, error));
        }
    }

    const QString error = AtomicFile::write(path, encoded.json);
    if (!error.isEmpty()) return saveFailed(QStringLiteral("%1을(를) 쓸 수 없습니다: %2").arg(path, error));
    return {true, QString()};
}

} // namespace NoteFile
