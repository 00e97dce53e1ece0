#include "update/updater.h"

#include "core/error_log.h"
#include "core/user_defaults.h"
#include "net/http_exchange.h"
#include "platform/program_launch.h"
#include "update/update_download.h"
#include "update/update_leftovers.h"
#include "update/update_panel.h"
#include "update/update_trial.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>
#include <QTimer>
#include <cstdio>

namespace {
const QString kCheckFailed = QStringLiteral("업데이트 확인 실패");
const QString kDownloadFailed = QStringLiteral("업데이트 다운로드 실패");

std::optional<QUrl> webUrl(const QString& text) {
    std::optional<QUrl> url = parseRequestUrl(text);
    // Only a web address is fetched: a manifest naming a local file or another scheme forms none.
    if (url && url->scheme() != QLatin1String("https") && url->scheme() != QLatin1String("http"))
        return std::nullopt;
    if (url && url->host().isEmpty()) return std::nullopt;
    return url;
}
} // namespace

Updater::Updater(UpdateParts parts, QObject* parent) : QObject(parent), parts_(std::move(parts)) {}

Updater::~Updater() {
    if (download_) download_->cancel();
    delete panel_;
}

void Updater::check(bool silent) {
    if (busy_) {
        ErrorLog::record(QStringLiteral("업데이트 확인 건너뜀: 진행 중인 업데이트가 있습니다"));
        return;
    }
    for (const QString& path : UpdateLeftovers::removeStale(parts_.tempDir, parts_.now()))
        ErrorLog::record(QStringLiteral("업데이트 남은 파일 정리: ") + path);
    const std::optional<QUrl> url = webUrl(parts_.appBase + QStringLiteral("/api/sticker/version"));
    if (!url) {
        // A user who asked hears back even when the address is unusable.
        const QString reason = QStringLiteral("주소 오류");
        ErrorLog::record(QStringLiteral("업데이트 확인 실패: ") + reason);
        if (!silent)
            parts_.showMessage(kCheckFailed, reason + QStringLiteral(" — 잠시 후 다시 시도해 주세요."));
        return;
    }
    HttpRequestSpec spec;
    spec.url = *url;
    spec.timeoutSeconds = UpdateRules::checkTimeoutSeconds;
    spec.deadlineSeconds = parts_.checkDeadlineSeconds;
    QPointer<Updater> self(this);
    NetThread::send(spec, [self, silent](const HttpOutcome& out) {
        const QString failure = out.error ? UpdateRules::checkFailureReason(out.error->code) : QString();
        const int status = out.status;
        const QByteArray body = out.body;
        QMetaObject::invokeMethod(
            self, [self, silent, failure, status, body] { self->checked(silent, failure, status, body); },
            Qt::QueuedConnection);
    });
}

void Updater::checked(bool silent, const QString& transportFailure, int status, const QByteArray& body) {
    if (busy_) {
        ErrorLog::record(QStringLiteral("업데이트 확인 건너뜀: 진행 중인 업데이트가 있습니다"));
        return;
    }
    const auto answer = transportFailure.isEmpty() ? UpdateRules::readVersionAnswer(false, status, body)
                                                   : std::variant<UpdateManifest, QString>(transportFailure);
    if (const auto* reason = std::get_if<QString>(&answer)) {
        ErrorLog::record(QStringLiteral("업데이트 확인 실패: ") + *reason);
        if (!silent)
            parts_.showMessage(kCheckFailed, *reason + QStringLiteral(" — 잠시 후 다시 시도해 주세요."));
        return;
    }
    const UpdateManifest& m = std::get<UpdateManifest>(answer);
    const QString current = parts_.currentVersion;
    if (UpdatePolicy::compare(m.version, current) < 1) {
        if (!silent)
            parts_.showMessage(QStringLiteral("최신 버전입니다"), QStringLiteral("루모라 스티커 v") +
                                                                      current +
                                                                      QStringLiteral(" — 최신 상태입니다."));
        return;
    }
    // A version that was put back after its trial is offered again only to a user who asks, with a
    // word that it failed before.
    const bool failedBefore = UpdateTrials::failedBefore(m.version);
    if (silent && failedBefore) {
        ErrorLog::record(QStringLiteral("업데이트 건너뜀: v") + m.version +
                         QStringLiteral(" 은 전에 되돌린 버전입니다"));
        return;
    }
    if (silent) {
        const auto defaults = userDefaults();
        const QVariant version = defaults->value(QString::fromLatin1(UpdateRules::snoozeVersionKey));
        const QVariant until = defaults->value(QString::fromLatin1(UpdateRules::snoozeUntilKey));
        const std::optional<QString> snoozedVersion =
            version.typeId() == QMetaType::QString ? std::optional(version.toString()) : std::nullopt;
        const std::optional<QDateTime> snoozedUntil =
            until.typeId() == QMetaType::QDateTime ? std::optional(until.toDateTime()) : std::nullopt;
        if (!UpdatePolicy::shouldPrompt(m.version, current, snoozedVersion, snoozedUntil, parts_.now()))
            return;
    }
    presentPrompt(m, silent, failedBefore);
}

void Updater::presentPrompt(const UpdateManifest& m, bool silent, bool failedBefore) {
    busy_ = true;
    QPointer<Updater> self(this);
    const QString text = UpdateRules::promptText(m.notes, parts_.currentVersion, m.version);
    parts_.askToUpdate(UpdateRules::promptTitle(m.version),
                       failedBefore ? UpdateRules::failedBeforeNote(m.version) + QStringLiteral("\n\n") + text
                                    : text,
                       silent, [self, m](bool updateNow) {
                           if (!self) return;
                           if (updateNow) {
                               self->downloadAndOpen(m.url, m.sha256, m.version);
                               return;
                           }
                           const auto defaults = userDefaults();
                           defaults->setValue(QString::fromLatin1(UpdateRules::snoozeVersionKey), m.version);
                           defaults->setValue(QString::fromLatin1(UpdateRules::snoozeUntilKey),
                                              self->parts_.now().addSecs(qint64(UpdateRules::snoozeSeconds)));
                           defaults->sync();
                           self->busy_ = false;
                       });
}

void Updater::downloadAndOpen(const QString& urlText, const QString& sha256, const QString& version) {
    busy_ = true;
    const std::optional<QUrl> url = webUrl(urlText);
    if (!url) {
        failDownload(QStringLiteral("다운로드 주소 오류"));
        return;
    }
    panel_ = new UpdateProgressPanel(version);
    const QString serverName = UpdateRules::serverNameOf(urlText);
    QPointer<Updater> self(this);
    download_ = std::make_shared<UpdateDownload>(
        this, parts_.tempDir,
        UpdateDownload::Limits{parts_.maxDownloadBytes, parts_.downloadIdleSeconds,
                               parts_.downloadDeadlineSeconds},
        [self](qint64 received, qint64 total) {
            if (self && self->panel_) self->panel_->setProgress(received, total);
        },
        [self, sha256, version, serverName](const UpdateDownload::Result& r) {
            if (!self) {
                if (r.ok) QFile::remove(r.file);
                return;
            }
            self->downloaded(Downloaded{r.ok, r.file, r.digest, r.problem}, sha256, version, serverName);
        });
    panel_->onCancel = [self, version] {
        if (!self) return;
        if (self->download_) self->download_->cancel();
        self->download_.reset();
        ErrorLog::record(QStringLiteral("업데이트 사용자 취소 v") + version);
        self->closePanel();
        self->busy_ = false;
    };
    panel_->onQuitRefused = [self] {
        if (!self) return;
        if (self->trying_) {
            // The new program has not taken over: it is ended, P stays as it is, and the next launch
            // says so (update_trial.h). Then the quit goes on.
            self->abandonTrial();
            QTimer::singleShot(0, self, [self] {
                if (self) self->parts_.quit();
            });
            return;
        }
        if (self->quitWhenSettled_) return;
        self->quitWhenSettled_ = true;
        ErrorLog::record(QStringLiteral("업데이트 설치 중 종료 요청: 설치가 끝나면 종료합니다"));
    };
    panel_->show();
    panel_->raise();
    download_->start(*url);
}

void Updater::failDownload(const QString& problem) {
    closePanel();
    ErrorLog::record(QStringLiteral("업데이트 다운로드 실패: ") + problem);
    busy_ = false;
    parts_.showMessage(kDownloadFailed, UpdateRules::downloadFailureBody(problem, parts_.downloadPage));
}

void Updater::downloaded(const Downloaded& r, const QString& sha256, const QString& version,
                         const QString& serverName) {
    download_.reset();
    if (!r.ok) {
        failDownload(r.problem);
        return;
    }
    if (panel_) {
        panel_->endCancel();
        panel_->setStatus(QStringLiteral("무결성 확인 중…"));
    }
    if (!sha256.isEmpty() && !UpdateRules::digestMatches(sha256, r.digest)) {
        QFile::remove(r.file);
        closePanel();
        ErrorLog::record(QStringLiteral("업데이트 무결성 실패(sha256 불일치)"));
        busy_ = false;
        parts_.showMessage(
            QStringLiteral("무결성 검증 실패"),
            QStringLiteral("받은 파일이 손상되었습니다. 네트워크를 확인하고 다시 시도해 주세요."));
        return;
    }
    if (panel_) panel_->setStatus(QStringLiteral("설치 준비 중…"));
    UpdateInstallRequest request;
    request.file = r.file;
    request.digest = r.digest;
    request.version = version;
    request.sha256 = sha256;
    request.serverName = serverName;
    request.appImage = parts_.appImagePath ? parts_.appImagePath() : QString();
    request.downloadsDir = parts_.downloadsDir;
    request.tempDir = parts_.tempDir;
    request.architecture = parts_.architecture;
    request.trialPath = parts_.trialPath;
    installing_ = version;
    // A new update while the last one is still on trial: the running version has carried a whole
    // update, the kept one can go, and the record is free for this one.
    if (!parts_.trialPath.isEmpty()) UpdateTrials::prove(parts_.trialPath);
    QPointer<Updater> self(this);
    // The main thread stays free while the image is checked and copied.
    QThreadPool::globalInstance()->start([self, request] {
        const UpdateInstallOutcome outcome = installUpdate(request);
        QMetaObject::invokeMethod(
            self, [self, outcome] { self->installed(outcome); }, Qt::QueuedConnection);
    });
}

void Updater::installed(const UpdateInstallOutcome& outcome) {
    if (onInstalled) onInstalled(outcome);
    if (quitWhenSettled_) {
        // The user asked to quit meanwhile: nothing more is started or shown. An untried program
        // never takes P's name: the staged one stays named in the record, and the next launch removes
        // it and says so.
        ErrorLog::record(QStringLiteral("업데이트 설치 후 종료"));
        closePanel();
        busy_ = false;
        parts_.quit();
        return;
    }
    if (outcome.end == UpdateInstallOutcome::End::relaunch) {
        relaunch(outcome);
        return;
    }
    closePanel();
    busy_ = false;
    if (!outcome.placed) {
        parts_.showMessage(
            QStringLiteral("업데이트 파일을 보관하지 못했습니다"),
            QStringLiteral("받은 파일을 다운로드 폴더에도 홈 폴더에도 둘 수 없어 지웠습니다(") +
                outcome.problem + QStringLiteral("). 공간이나 권한을 확인한 뒤 다시 시도하거나 ") +
                parts_.downloadPage + QStringLiteral(" 에서 직접 받을 수 있습니다."));
        return;
    }
    const QString name = QFileInfo(outcome.placedPath).fileName();
    // The home folder is named by its whole path.
    const QString where =
        outcome.inDownloads ? QStringLiteral("다운로드 폴더의 ") + name : outcome.placedPath;
    if (parts_.reveal) parts_.reveal(outcome.placedPath);
    if (outcome.end == UpdateInstallOutcome::End::notAnImage)
        parts_.showMessage(QStringLiteral("업데이트 파일을 받았습니다"),
                           UpdateRules::notAnImageBody(where, parts_.downloadPage));
    else
        parts_.showMessage(QStringLiteral("새 버전을 받았습니다"), UpdateRules::handOffBody(where));
}

// Never leaves the user without the application: P keeps the program that runs until the new one,
// started from beside it, has taken the single instance; only then does it take P's name, and P's
// program is kept until it has proved itself (update_trial.h). The notes stay this process's and are
// saved as they change until it ends; the new program reads them after that.
void Updater::relaunch(const UpdateInstallOutcome& outcome) {
    if (!parts_.saveNotes()) {
        // The user was told about the save; the update is offered again at the next check.
        ErrorLog::record(QStringLiteral("업데이트 재시작 보류: 메모를 저장하지 못했습니다"));
        QFile::remove(outcome.staged);
        if (!parts_.trialPath.isEmpty()) UpdateTrials::remove(parts_.trialPath);
        closePanel();
        busy_ = false;
        return;
    }
    if (panel_) panel_->setStatus(QStringLiteral("새 버전 시작 중…"));
    parts_.releaseInstance();
    const std::optional<qint64> pid = parts_.startProgram(outcome.staged);
    if (!pid) {
        rollBack(outcome, std::nullopt, QStringLiteral("새 버전을 실행할 수 없습니다."));
        return;
    }
    trying_ = pid;
    if (!parts_.trialPath.isEmpty()) {
        if (std::optional<UpdateTrial> trial = UpdateTrials::read(parts_.trialPath)) {
            trial->phase = UpdateTrial::Phase::trying;
            trial->pid = *pid;
            trial->pidTicks = ProgramLaunch::startTicks(pid_t(*pid)).value_or(0);
            UpdateTrials::write(parts_.trialPath, *trial);
        }
    }
    awaitNewInstance(outcome, *pid);
}

void Updater::awaitNewInstance(const UpdateInstallOutcome& outcome, qint64 pid) {
    const double seconds = parts_.newInstanceWaitSeconds;
    auto until = std::make_shared<QDeadlineTimer>(qint64(seconds * 1000));
    auto* poll = new QTimer(this);
    poll->setInterval(100);
    connect(poll, &QTimer::timeout, this, [this, poll, outcome, pid, until, seconds] {
        if (trying_ != pid) {
            poll->deleteLater(); // settled elsewhere (a quit)
            return;
        }
        const std::optional<int> status = parts_.programEnded(pid);
        const std::optional<qint64> holder = parts_.instanceHolder();
        if (holder && !status) {
            poll->deleteLater();
            trying_.reset();
            if (!ProgramLaunch::isSameOrUnder(pid_t(*holder), pid_t(pid))) {
                // Another launch of P holds the instance: it runs the program P still holds and, once
                // this process has ended, says why the new one was not kept.
                parts_.stopProgram(pid);
                closePanel();
                parts_.quit();
                return;
            }
            if (!parts_.trialPath.isEmpty()) {
                if (const std::optional<UpdateTrial> trial = UpdateTrials::read(parts_.trialPath)) {
                    const QString problem =
                        UpdateTrials::takeOver(parts_.trialPath, *trial, parts_.now().toSecsSinceEpoch());
                    // The new program runs from beside P; it tries again once this process has ended.
                    if (!problem.isEmpty())
                        ErrorLog::record(QStringLiteral("업데이트 자기교체 실패: ") + problem);
                }
            }
            closePanel();
            parts_.quit();
            return;
        }
        if (!status && !until->hasExpired()) return;
        poll->deleteLater();
        rollBack(outcome, pid,
                 status ? QStringLiteral("새 버전이 시작하자마자 끝났습니다(종료 코드 %1).").arg(*status)
                        : QStringLiteral("새 버전이 %1초 안에 시작하지 않았습니다.").arg(seconds));
    });
    poll->start();
}

void Updater::rollBack(const UpdateInstallOutcome& outcome, std::optional<qint64> pid,
                       const QString& reason) {
    trying_.reset();
    // Nothing that was started outlives the roll-back, and nothing is left to become a zombie.
    if (pid) parts_.stopProgram(*pid);
    if (!installing_.isEmpty()) UpdateTrials::rememberFailed(installing_);
    QFile::remove(outcome.staged);
    if (!parts_.trialPath.isEmpty()) UpdateTrials::remove(parts_.trialPath);
    ErrorLog::record(QStringLiteral("업데이트 재시작 실패: ") + reason +
                     QStringLiteral(" 이전 버전으로 되돌림"));
    closePanel();
    if (!parts_.retakeInstance()) {
        // Another launch became the running one meanwhile: it has the notes once this one has ended.
        parts_.quit();
        return;
    }
    busy_ = false;
    // What was typed while the new program was starting is on disk now, not at the next change.
    parts_.saveNotes();
    if (quitWhenSettled_) {
        parts_.quit();
        return;
    }
    parts_.showMessage(
        QStringLiteral("새 버전을 시작하지 못했습니다"),
        reason + QStringLiteral("\n\n") +
            QStringLiteral("이전 버전으로 되돌렸습니다. 지금 쓰던 버전을 계속 쓸 수 있습니다."));
}

void Updater::abandonTrial() {
    const std::optional<qint64> pid = std::exchange(trying_, std::nullopt);
    if (!pid) return;
    parts_.stopProgram(*pid);
    ErrorLog::record(QStringLiteral("업데이트 새 버전 시작 중 종료 요청: 새 버전을 끝내고 종료합니다"));
    if (panel_) panel_->allowClose();
    closePanel();
    busy_ = false;
}

void Updater::closePanel() {
    if (!panel_) return;
    panel_->hide();
    panel_->deleteLater();
    panel_ = nullptr;
}
