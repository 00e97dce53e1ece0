// The self-update's ties to the application: its message boxes, the single instance and the quit.
#include "app/app_delegate.h"
#include "app/update_dialogs.h"
#include "core/lumora_config.h"
#include "notes/note_views.h"
#include "platform/file_reveal.h"
#include "platform/program_launch.h"
#include "update/update_trial.h"
#include "update/updater.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTimer>
#include <QWindow>
#include <functional>
#include <utility>

namespace {
// Says once that a note window was painted while the window system shows it: the launch's notes are
// on screen. A window never mapped, or painted off screen, does not count.
class NotesDrawnWatch : public QObject {
public:
    explicit NotesDrawnWatch(std::function<void()> drawn) : QObject(qApp), drawn_(std::move(drawn)) {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint || !drawn_) return false;
        // Any part of a note counts: a paint the watch came too late for (under a message box the
        // launch showed) is followed by others, the caret's at least.
        const auto* widget = qobject_cast<QWidget*>(watched);
        const auto* note = widget ? qobject_cast<StickyWindow*>(widget->window()) : nullptr;
        if (!note || !note->windowHandle() || !note->windowHandle()->isExposed()) return false;
        // On the next turn, once this paint has reached the screen.
        QMetaObject::invokeMethod(qApp, std::exchange(drawn_, nullptr), Qt::QueuedConnection);
        deleteLater();
        return false;
    }

private:
    std::function<void()> drawn_;
};

// The architecture as AppImage file names spell it.
QString appImageArchitecture() {
    const QString arch = QSysInfo::buildCpuArchitecture();
    if (arch == QLatin1String("arm64")) return QStringLiteral("aarch64");
    if (arch == QLatin1String("i386")) return QStringLiteral("i686");
    return arch;
}
} // namespace

void AppDelegate::checkForUpdate(bool silent) {
    updater().check(silent);
}

UpdateParts AppDelegate::standardUpdateParts() {
    UpdateParts p;
    p.appBase = LumoraConfig::appBase();
    p.currentVersion = currentAppVersion();
    p.downloadPage = LumoraConfig::downloadPageText();
    p.tempDir = QDir::tempPath();
    p.downloadsDir = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    p.architecture = appImageArchitecture();
    p.appImagePath = [this] { return runningImagePath(); };
    p.showMessage = [](const QString& title, const QString& body) { showUpdateMessage(title, body); };
    p.askToUpdate = [](const QString& title, const QString& text, bool silent,
                       std::function<void(bool)> answer) {
        showUpdatePrompt(title, text, silent, std::move(answer));
    };
    p.reveal = [](const QString& path) { revealInFileManager(path); };
    p.saveNotes = [this] {
        saveNow();
        return lastSaveOK_;
    };
    p.releaseInstance = [this] { releaseInstance(); };
    p.retakeInstance = [this] { return retakeInstance(); };
    p.startProgram = [](const QString& program) -> std::optional<qint64> {
        if (const std::optional<pid_t> pid = ProgramLaunch::start(program)) return qint64(*pid);
        return std::nullopt;
    };
    p.programEnded = [](qint64 pid) { return ProgramLaunch::ended(pid_t(pid)); };
    p.instanceHolder = [this] { return instanceHolder(); };
    p.stopProgram = [](qint64 pid) { return ProgramLaunch::stop(pid_t(pid), 1000); };
    p.trialPath = UpdateTrials::defaultPath();
    p.quit = [this] { quitApplication(); };
    return p;
}

Updater& AppDelegate::updater() {
    if (!updater_) updater_ = new Updater(standardUpdateParts(), this);
    return *updater_;
}

void AppDelegate::useUpdater(UpdateParts parts) {
    delete updater_;
    updater_ = new Updater(std::move(parts), this);
}

void AppDelegate::settleUpdateAtLaunch(const UpdateTrials::LaunchStep& step) {
    using Kind = UpdateTrials::LaunchStep::Kind;
    if (step.kind == Kind::tell) showUpdateMessage(step.title, step.message);
    if (step.kind != Kind::onTrial) return;
    const std::optional<UpdateTrial> trial = UpdateTrials::read(UpdateTrials::defaultPath());
    if (!trial) return;
    trialSince_ = trial->since;
    trialDrawn_ = false;
    new NotesDrawnWatch([self = QPointer<AppDelegate>(this)] {
        if (self) self->trialNotesDrawn();
    });
}

void AppDelegate::trialNotesDrawn() {
    if (!trialSince_ || trialDrawn_) return;
    trialDrawn_ = true;
    UpdateTrials::markDrawn(UpdateTrials::defaultPath(), *trialSince_);
    proveTrialInAMinute();
}

void AppDelegate::proveTrialInAMinute() {
    QTimer::singleShot(UpdateTrials::provenAfterSeconds * 1000, this, [this] {
        if (!trialSince_) return;
        // A run whose notes do not reach their file proves nothing yet, however long it runs.
        if (!lastSaveOK_) {
            proveTrialInAMinute();
            return;
        }
        UpdateTrials::prove(UpdateTrials::defaultPath(), std::exchange(trialSince_, std::nullopt));
    });
}

void AppDelegate::settleTrialAtEnd(int status, bool onlyTheSaveFailed) {
    const std::optional<qint64> since = std::exchange(trialSince_, std::nullopt);
    if (!since) return;
    const QString path = UpdateTrials::defaultPath();
    if (trialDrawn_ && status == 0)
        UpdateTrials::prove(path, since);
    else if (trialDrawn_ && onlyTheSaveFailed &&
             UpdateTrials::refusesSmallWrite(QFileInfo(path).absolutePath()))
        UpdateTrials::notHeldAgainst(path, *since, QStringLiteral("메모 폴더에 쓸 수 없어"));
    else if (onlyTheSaveFailed)
        UpdateTrials::endWithoutProof(path, *since, QStringLiteral("메모를 저장하지 못한 채 종료"));
    else
        UpdateTrials::endWithoutProof(path, *since, QStringLiteral("종료 코드 %1").arg(status));
}

void AppDelegate::settleTrialAtLostDisplay(int error, const std::function<bool()>& sessionEnded) {
    const std::optional<qint64> since = std::exchange(trialSince_, std::nullopt);
    if (!since) return;
    if (trialDrawn_ && sessionEnded())
        UpdateTrials::notHeldAgainst(UpdateTrials::defaultPath(), *since,
                                     QStringLiteral("화면(X 세션) 연결이 끊겨"));
    else
        UpdateTrials::endWithoutProof(UpdateTrials::defaultPath(), *since,
                                      QStringLiteral("화면 연결 오류 %1").arg(error));
}
