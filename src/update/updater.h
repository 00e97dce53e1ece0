#pragma once

#include "core/clock.h"
#include "update/update_install.h"
#include "update/update_panel.h"
#include "update/update_policy.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

class UpdateDownload;

// What the self-update needs of the application and the desktop. The application wires the real
// ones; tests pass fakes. Every callback runs on the main thread.
struct UpdateParts {
    QString appBase;
    QString currentVersion;
    QString downloadPage; // named in the download-failure message, without a scheme
    QString tempDir;
    QString downloadsDir;
    QString architecture;
    std::function<QString()> appImagePath; // APPIMAGE; empty when not run from an AppImage
    qint64 maxDownloadBytes = UpdateRules::maxDownloadBytes;
    double downloadIdleSeconds = UpdateRules::downloadIdleSeconds;
    double downloadDeadlineSeconds = UpdateRules::downloadDeadlineSeconds;
    double checkDeadlineSeconds = UpdateRules::checkDeadlineSeconds;
    std::function<QDateTime()> now = [] { return nowDateTime().toUTC(); };

    // A one-button message on top.
    std::function<void(const QString& title, const QString& body)> showMessage;
    // The question "지금 업데이트" / "나중에"; `answer` gets true only for "지금 업데이트". A silent
    // prompt comes by itself and must not take the keyboard's Return.
    std::function<void(const QString& title, const QString& text, bool silent,
                       std::function<void(bool)> answer)>
        askToUpdate;
    // Shows the file in the file manager.
    std::function<void(const QString& path)> reveal;
    // The restart: the notes saved (false: not saved, stay), the single instance let go, the new program
    // started (its process id; nothing when it did not start), whether it has ended and how (its exit
    // status), the process that holds the single instance now when another does, the program ended
    // and reaped (its status), the instance taken back (false: another launch runs now), quit. The
    // notes stay this process's, saved as they change, until it ends: the new program reads them
    // only then (core/data_folder_lock.h).
    std::function<bool()> saveNotes;
    std::function<void()> releaseInstance;
    std::function<bool()> retakeInstance;
    std::function<std::optional<qint64>(const QString& program)> startProgram;
    std::function<std::optional<int>(qint64 pid)> programEnded;
    std::function<std::optional<qint64>()> instanceHolder;
    std::function<int(qint64 pid)> stopProgram;
    std::function<void()> quit;
    // The update's record (update_trial.h).
    QString trialPath;
    double newInstanceWaitSeconds = 10;
};

// The self-update, from the version check to the restart or the hand-off. One update at a time:
// while a prompt, a download or an installation is under way, further checks only log.
class Updater : public QObject {
public:
    explicit Updater(UpdateParts parts, QObject* parent = nullptr);
    ~Updater() override;

    // Starts one version check; returns at once. A silent one shows nothing unless there is an update.
    void check(bool silent);
    bool busy() const { return busy_; }
    UpdateProgressPanel* panel() const { return panel_; }
    // Ends when the installation ended (tests wait for it).
    std::function<void(const UpdateInstallOutcome&)> onInstalled;

    void presentPrompt(const UpdateManifest& manifest, bool silent, bool failedBefore);
    void downloadAndOpen(const QString& url, const QString& sha256, const QString& version);

private:
    void checked(bool silent, const QString& transportFailure, int status, const QByteArray& body);
    struct Downloaded {
        bool ok = false;
        QString file;
        QString digest;
        QString problem;
    };
    void downloaded(const Downloaded& result, const QString& sha256, const QString& version,
                    const QString& serverName);
    void installed(const UpdateInstallOutcome& outcome);
    void relaunch(const UpdateInstallOutcome& outcome);
    void awaitNewInstance(const UpdateInstallOutcome& outcome, qint64 pid);
    void rollBack(const UpdateInstallOutcome& outcome, std::optional<qint64> pid, const QString& reason);
    void abandonTrial();
    void closePanel();
    void failDownload(const QString& problem);

    UpdateParts parts_;
    bool busy_ = false;
    bool quitWhenSettled_ = false; // a quit came while the installation could not stop
    std::optional<qint64> trying_; // the new program started and not yet settled
    QString installing_;           // the version of the last installation
    QPointer<UpdateProgressPanel> panel_;
    std::shared_ptr<UpdateDownload> download_;
};
