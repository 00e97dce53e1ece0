#include "core/user_defaults.h"

#include <QDir>
#include <QStandardPaths>

QString userDefaultsPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           "/ZovidaRodode/ZovidaRodode.conf";
}

std::unique_ptr<QSettings> userDefaults() {
    return std::make_unique<QSettings>(userDefaultsPath(), QSettings::IniFormat);
}
