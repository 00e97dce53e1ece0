// The self-update's ties to the application: its message boxes, the single instance and the quit.
#include "app/app_delegate.h"
#include "app/update_dialogs.h"
#include "core/lumora_config.h"
#include "platform/file_reveal.h"
#include "platform/program_launch.h"
#include "update/updater.h"

#include <QDir>
#include <QStandardPaths>
#include <QSysInfo>

namespace {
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
    // From the release on, the notes belong to the new process: this one writes nothing more.
    p.releaseInstance = [this] {
        releaseInstance();
        handedOff_ = true;
    };
    p.retakeInstance = [this] {
        if (!retakeInstance()) return false;
        handedOff_ = false;
        return true;
    };
    p.startProgram = [](const QString& program) -> std::optional<qint64> {
        if (const std::optional<pid_t> pid = ProgramLaunch::start(program)) return qint64(*pid);
        return std::nullopt;
    };
    p.programEnded = [](qint64 pid) { return ProgramLaunch::ended(pid_t(pid)); };
    p.instanceTakenElsewhere = [this] { return instanceHeldElsewhere(); };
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
