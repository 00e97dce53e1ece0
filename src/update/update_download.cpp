/*
 * Streams a URL into a temporary file, hashing the pieces as they are written, and reports either
 * the file's path with its SHA-256 digest or a text that says what went wrong. `start` gives the
 * network callbacks a shared hold on `State`, so it outlives the `UpdateDownload` if need be.
 * Pieces are written as they arrive, while progress and the result are queued to the owner's
 * thread. An object serves one `start`, because completion gives up the file.
 */
#include "update/update_download.h"

#include "net/http_stream.h"
#include "update/update_leftovers.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QTemporaryFile>
#include <atomic>
#include <cerrno>

// The file and the digest belong to the network thread while the transfer runs, and to the owner's
// thread once its completion has been handed over.
struct UpdateDownload::State {
    QPointer<QObject> owner;
    Limits limits;
    std::unique_ptr<QTemporaryFile> file;
    QCryptographicHash hash{QCryptographicHash::Sha256};
    // Set by the write that failed and read when the stream then ends as refused.
    QString writeProblem;
    // Atomic because `cancel` sets it on the caller's thread while the network callbacks read it.
    std::atomic<bool> cancelled{false};
    std::function<void(qint64, qint64)> progress;
    std::function<void(const Result&)> done;
};

namespace {
// Qt words a full disk as an unknown error; the user is told what to free, and where.
QString writeProblem(const QFile& file) {
    // Saved first, since the calls below may overwrite `errno`.
    const int error = errno;
    const QString folder = QFileInfo(file.fileName()).absolutePath();
    const QStorageInfo storage(folder);
    // Less than 1 MiB (1 << 20 bytes) free counts as a full disk too, whatever the error number
    // says.
    if (error == ENOSPC || error == EDQUOT || (storage.isValid() && storage.bytesAvailable() < (1 << 20)))
        return QStringLiteral("디스크 공간이 부족합니다(임시 폴더 %1). 공간을 비운 뒤 다시 시도해 주세요.")
            .arg(folder);
    return QStringLiteral("파일 쓰기 실패: ") + file.errorString();
}

// Gives the user's text for a stream that did not complete. A complete one yields an empty text,
// so the completion callback words a failed flush itself.
QString problemOf(const StreamOutcome& out, const UpdateDownload::State& s) {
    switch (out.end) {
    case StreamOutcome::End::httpStatus:
        return QStringLiteral("HTTP %1").arg(out.status);
    case StreamOutcome::End::tooLarge:
        // The limit is shown in units of 1048576 bytes: 157286400 reads as 150MB.
        return QStringLiteral("받을 파일이 %1MB를 넘습니다")
            .arg(double(s.limits.maxBytes) / 1048576.0, 0, 'g', 6);
    case StreamOutcome::End::refused:
        return s.writeProblem;
    case StreamOutcome::End::stalled:
        return QStringLiteral("%1초 동안 받은 내용이 없습니다").arg(s.limits.idleSeconds, 0, 'g', 6);
    case StreamOutcome::End::deadline:
        return QStringLiteral("시간 초과");
    case StreamOutcome::End::redirected:
        // Too many redirects get their own text; any other stop at a redirect is told as a refused
        // move.
        return out.error && out.error->qtError == QNetworkReply::TooManyRedirectsError
                   ? QStringLiteral("주소 이동(리디렉션)이 너무 많습니다")
                   : QStringLiteral("안전하지 않은 주소로의 이동(리디렉션)을 거부했습니다");
    case StreamOutcome::End::transport:
        if (out.error && out.error->code == UrlError::cannotFindHost)
            return QStringLiteral("서버를 찾을 수 없습니다");
        if (out.error && out.error->code == UrlError::secureConnectionFailed)
            return QStringLiteral("보안 연결 실패");
        return QStringLiteral("연결 실패");
    case StreamOutcome::End::cancelled:
        return QStringLiteral("취소됨");
    case StreamOutcome::End::complete:
        break;
    }
    return {};
}
} // namespace

UpdateDownload::UpdateDownload(QObject* owner, const QString& tempDir, Limits limits,
                               std::function<void(qint64, qint64)> progress,
                               std::function<void(const Result&)> done)
    : state_(std::make_shared<State>()) {
    state_->owner = owner;
    state_->limits = limits;
    state_->progress = std::move(progress);
    state_->done = std::move(done);
    // This only names the file; nothing is created on disk until `start` opens it.
    state_->file =
        std::make_unique<QTemporaryFile>(tempDir + u'/' + QLatin1String(UpdateLeftovers::downloadTemplate));
}

UpdateDownload::~UpdateDownload() {
    cancel();
}

void UpdateDownload::start(const QUrl& url) {
    const std::shared_ptr<State> s = state_;
    // The failure is queued like any other result, so `done` is not called from inside `start`.
    if (!s->file->open()) {
        const QString problem = writeProblem(*s->file);
        QMetaObject::invokeMethod(
            s->owner,
            [s, problem] {
                s->done(Result{false, {}, {}, problem});
            },
            Qt::QueuedConnection);
        return;
    }
    StreamGetSpec spec;
    spec.url = url;
    spec.maxBytes = s->limits.maxBytes;
    spec.idleTimeoutSeconds = s->limits.idleSeconds;
    spec.deadlineSeconds = s->limits.deadlineSeconds;
    StreamCallbacks callbacks;
    callbacks.piece = [s](const QByteArray& piece) {
        // A short write counts as a failure, and returning false makes the stream end as refused.
        // The digest takes a piece only after it was written, so it covers just what went into the
        // file.
        if (s->file->write(piece) != piece.size()) {
            s->writeProblem = writeProblem(*s->file);
            return false;
        }
        s->hash.addData(piece);
        return true;
    };
    callbacks.progress = [s](qint64 received, qint64 total) {
        QMetaObject::invokeMethod(
            s->owner,
            [s, received, total] {
                // Checked on the owner's thread, because `cancel` may come after this call was
                // queued.
                if (!s->cancelled && s->progress) s->progress(received, total);
            },
            Qt::QueuedConnection);
    };
    callbacks.done = [s](const StreamOutcome& out) {
        Result result;
        // The file buffers its writes, so a full disk may show only here. A complete stream whose
        // flush fails is therefore reported as a write problem.
        const bool flushed = s->file->flush();
        if (out.end == StreamOutcome::End::complete && flushed) {
            result.ok = true;
            result.file = s->file->fileName();
            result.digest = QString::fromLatin1(s->hash.result().toHex());
            // From here the file outlives its `QTemporaryFile`, and whoever gets the result has to
            // remove it. This must come before the reset below, which would delete the file.
            s->file->setAutoRemove(false);
        } else {
            result.problem =
                out.end == StreamOutcome::End::complete ? writeProblem(*s->file) : problemOf(out, *s);
        }
        s->file->close();
        s->file.reset(); // removes the file unless it is the result
        if (out.end == StreamOutcome::End::cancelled || s->cancelled) return;
        QMetaObject::invokeMethod(
            s->owner,
            [s, result] {
                // A cancel can still arrive between queueing and delivery. The finished file no
                // longer removes itself, so it is deleted here, and `done` is not called.
                if (s->cancelled) {
                    if (result.ok) QFile::remove(result.file);
                    return;
                }
                s->done(result);
            },
            Qt::QueuedConnection);
    };
    control_ = NetThread::streamGet(spec, std::move(callbacks));
}

void UpdateDownload::cancel() {
    // The flag goes up before the transfer is stopped, so callbacks that follow the stop already
    // see it. `control_` is empty before `start` and after a failed open.
    state_->cancelled = true;
    if (control_) control_->cancel();
}
