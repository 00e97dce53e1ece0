/*
 * Builds every path on appDataDir(), caching nothing. Asking for a path creates nothing on disk,
 * so the folder has to exist before a file is written there.
 */
#include "core/app_paths.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <sys/stat.h>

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
bool makePrivateFolder(const QString& folder) {
    // mkpath() also succeeds for an existing folder, so the mode is set again on every call.
    if (!QDir().mkpath(folder)) return false;
    // Also a folder an earlier version made readable to everyone.
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    return true;
}
} // namespace AppPaths
