// The offer to move a downloaded AppImage into ~/Applications, and the move.
#include "app/app_delegate.h"
#include "app/app_location.h"
#include "app/notices.h"
#include "core/error_log.h"
#include "core/memo_token.h"
#include "core/user_defaults.h"

#include <QDir>

void AppDelegate::offerMoveToApplicationsIfNeeded() {
    const std::optional<QString> image = AppLocation::movableImagePath(runningImagePath(), QDir::homePath());
    if (!image) return;
    const auto defaults = userDefaults();
    const QString key = QString::fromLatin1(AppLocation::dismissedAtKey);
    bool isNumber = false;
    const double last = defaults->value(key).toDouble(&isNumber);
    const double now = nowSeconds();
    if (!AppLocation::offerIsDue(defaults->contains(key) && isNumber ? std::optional(last) : std::nullopt,
                                 now))
        return;
    // Stored before the offer shows: the next one comes a day later whatever the user does.
    defaults->setValue(key, now);
    defaults->sync();
    QPointer<AppDelegate> self(this);
    const QString path = *image;
    presentConfirmSticker(nullptr, QString::fromUtf8(AppLocation::offerTitle),
                          AppLocation::offerMessage(path), QString::fromUtf8(AppLocation::confirmLabel),
                          [self, path] {
                              if (self) self->moveToApplicationsNow(path);
                          });
}

// Never leaves the user without an application: the running copy quits only once the new one has
// started, and the new one finds the notes saved and the single instance free.
void AppDelegate::moveToApplicationsNow(const QString& imagePath) {
    saveNow();
    if (!lastSaveOK_) return; // told already; a new copy would start from older notes
    const QString destination = AppLocation::destinationFor(imagePath, QDir::homePath());
    const AppLocation::InstallResult installed = AppLocation::installCopy(imagePath, destination);
    if (!installed.ok) {
        ErrorLog::record(QStringLiteral("응용 프로그램 폴더로 옮기지 못했습니다: ") + installed.problem);
        showToast(QString::fromUtf8(AppLocation::copyFailedToast), 6.0);
        return;
    }
    // The new copy reads the notes once this process has ended (core/data_folder_lock.h).
    releaseInstance();
    if (startProgram(destination)) {
        quitApplication();
        return;
    }
    if (!retakeInstance()) {
        // Another launch became the running one meanwhile: it has the notes now.
        quitApplication();
        return;
    }
    ErrorLog::record(QStringLiteral("옮긴 프로그램을 시작하지 못했습니다: ") + destination);
    showToast(QString::fromUtf8(AppLocation::startFailedToast), 6.0);
}
