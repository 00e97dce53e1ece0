#include "core/app_paths.h"

#include <QStandardPaths>

namespace AppPaths {
QString appDataDir() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/ZovidaRodode";
}
QString notesPath() {
    return appDataDir() + "/notes.json";
}
QString profilePath() {
    return appDataDir() + QStringLiteral("/프로필.psv");
}
QString errorLogPath() {
    return appDataDir() + "/errors.log";
}
QString crashMarkerPath() {
    return appDataDir() + "/crash.marker";
}
} // namespace AppPaths
