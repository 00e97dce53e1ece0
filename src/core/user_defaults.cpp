#include "core/user_defaults.h"

#include <QFile>
#include <QStandardPaths>

QString userDefaultsPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           "/ZovidaRodode/ZovidaRodode.conf";
}

namespace {

// The defaults hold the account's traces (ids, sets, flags): readable by the user alone. The settings
// write their file anew each time keeping the mode of the one before, so a file once made 0600 stays so.
void keepPrivate(const QString& path) {
    constexpr QFileDevice::Permissions owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    QFile file(path);
    if (file.exists() && (file.permissions() & ~(owner | QFileDevice::ReadUser | QFileDevice::WriteUser)))
        file.setPermissions(owner);
}

class PrivateDefaults : public QSettings {
public:
    explicit PrivateDefaults(const QString& path) : QSettings(path, QSettings::IniFormat) {
        keepPrivate(path);
    }
    ~PrivateDefaults() override {
        sync();
        keepPrivate(fileName());
    }
};

} // namespace

std::unique_ptr<QSettings> userDefaults() {
    return std::make_unique<PrivateDefaults>(userDefaultsPath());
}
