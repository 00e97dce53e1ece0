#pragma once

#include <QString>
#include <optional>

// Where the application runs from, and whether to offer moving it into the applications folder.
// Linux form: the downloadable program is an AppImage file (its runtime puts the file's path in
// APPIMAGE) and the applications folder is ~/Applications. A build or a distribution package is
// never offered the move.
namespace AppLocation {

inline constexpr double offerPeriodSeconds = 86400;
inline const char* const dismissedAtKey = "org.lumora.sticky.moveToApplicationsDismissedAt";

// After resolving symlinks: under (or equal to) "/Applications" or home + "/Applications".
bool pathIsInsideApplications(const QString& path, const QString& home);
// On the path as given: "AppTranslocation", "/Downloads/", "/.Trash/", or under "/private/var/folders/".
bool pathLooksTranslocatedOrDownloads(const QString& path);

// The path of a program that may be offered the move: an AppImage file outside the applications
// folders; nothing for anything else.
std::optional<QString> movableImagePath(const QString& appImageEnv, const QString& home);
// The offer shows when it never showed, or a whole period has passed since.
bool offerIsDue(std::optional<double> lastShownAt, double now);
QString offerMessage(const QString& path);
// ~/Applications/ + the image's file name.
QString destinationFor(const QString& imagePath, const QString& home);

inline const char* const offerTitle = "응용 프로그램 폴더로 옮길까요?";
inline const char* const confirmLabel = "<이동>";
inline const char* const copyFailedToast =
    "이동하지 못했습니다 — 파일 관리자에서 ~/Applications 폴더로 끌어다 놓아 주세요";
inline const char* const startFailedToast = "옮긴 프로그램을 시작하지 못해 이 프로그램이 계속 실행됩니다";

// Puts a copy of the image at its destination without a moment where neither the old nor the new
// copy is whole: copied to a temporary sibling, made executable, flushed, then renamed into place.
// An older copy at the destination goes to the trash first; one that cannot be moved away is left
// alone and the install fails. On failure nothing is left behind but the older copy.
struct InstallResult {
    bool ok = false;
    QString problem;
};
InstallResult installCopy(const QString& imagePath, const QString& destination);

} // namespace AppLocation
