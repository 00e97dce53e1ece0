#include "app/app_location.h"

#include "core/file_copy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace AppLocation {

namespace {
bool insideOrEqual(const QString& path, const QString& folder) {
    return path == folder || path.startsWith(folder + u'/');
}

// Symlinks resolved in the part of the path that exists; the rest is taken as written.
QString resolvedPath(const QString& path) {
    QString head = QDir::cleanPath(path);
    QString tail;
    while (!head.isEmpty()) {
        const QString canonical = QFileInfo(head).canonicalFilePath();
        if (!canonical.isEmpty()) return QDir::cleanPath(canonical + tail);
        const qsizetype slash = head.lastIndexOf(u'/');
        if (slash < 0) break;
        tail = head.mid(slash) + tail;
        head.truncate(slash);
    }
    return QDir::cleanPath(path);
}
} // namespace

bool pathIsInsideApplications(const QString& path, const QString& home) {
    const QString resolved = resolvedPath(path);
    return insideOrEqual(resolved, QStringLiteral("/Applications")) ||
           insideOrEqual(resolved, home + QStringLiteral("/Applications"));
}

bool pathLooksTranslocatedOrDownloads(const QString& path) {
    return path.contains(QStringLiteral("AppTranslocation")) ||
           path.contains(QStringLiteral("/Downloads/")) || path.contains(QStringLiteral("/.Trash/")) ||
           path.startsWith(QStringLiteral("/private/var/folders/"));
}

std::optional<QString> movableImagePath(const QString& appImageEnv, const QString& home) {
    if (appImageEnv.isEmpty() || !appImageEnv.endsWith(QStringLiteral(".AppImage"))) return std::nullopt;
    if (pathIsInsideApplications(appImageEnv, home)) return std::nullopt;
    return appImageEnv;
}

bool offerIsDue(std::optional<double> lastShownAt, double now) {
    return !lastShownAt || now - *lastShownAt >= offerPeriodSeconds;
}

QString offerMessage(const QString& path) {
    return (pathLooksTranslocatedOrDownloads(path) ? QStringLiteral("다운로드 폴더")
                                                   : QStringLiteral("임시 위치")) +
           QStringLiteral("에서 실행 중입니다. 옮기면 최신 버전으로 안정적으로 실행됩니다.");
}

QString destinationFor(const QString& imagePath, const QString& home) {
    return home + QStringLiteral("/Applications/") + QFileInfo(imagePath).fileName();
}

InstallResult installCopy(const QString& imagePath, const QString& destination) {
    QFile source(imagePath);
    if (!source.open(QIODevice::ReadOnly)) return {false, source.errorString()};
    const QString folder = QFileInfo(destination).absolutePath();
    if (!QDir().mkpath(folder)) return {false, QStringLiteral("%1을(를) 만들 수 없습니다").arg(folder)};
    // QSaveFile writes a temporary sibling and renames it over the destination only on commit.
    QSaveFile copy(destination);
    if (!copy.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return {false, copy.errorString()};
    if (const std::optional<QString> problem = copyAllBytes(source, copy)) {
        copy.cancelWriting();
        return {false, *problem};
    }
    copy.setPermissions(source.permissions() | QFileDevice::ExeOwner | QFileDevice::ReadOwner |
                        QFileDevice::WriteOwner);
    // The older copy goes to the trash just before the new one takes its name; when it cannot be
    // moved away it stays, and so does everything else.
    if (QFileInfo::exists(destination) || QFileInfo(destination).isSymLink()) {
        QFile::moveToTrash(destination);
        if (QFileInfo::exists(destination) || QFileInfo(destination).isSymLink()) {
            copy.cancelWriting();
            return {false, QStringLiteral("%1이(가) 이미 있고 휴지통으로 옮길 수 없습니다").arg(destination)};
        }
    }
    if (!copy.commit()) return {false, copy.errorString()};
    return {true, {}};
}

} // namespace AppLocation
