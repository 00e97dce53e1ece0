#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>
#include <variant>

// The pure update rules, also run by the self-test.
namespace UpdatePolicy {
// -1, 0 or 1 as `a` is older than, equal to or newer than `b`: dotted components compared as integers,
// empty pieces dropped, a piece that is not a whole signed integer counting as 0.
int compare(const QString& a, const QString& b);
// Whether a silent check shows the prompt: only for a newer version, and not while that same version
// is snoozed.
bool shouldPrompt(const QString& latest, const QString& current, const std::optional<QString>& snoozedVersion,
                  const std::optional<QDateTime>& snoozedUntil, const QDateTime& now);
// Whether the download may replace the running program in place.
bool canSelfInstall(const QString& appPath, bool writable, bool sameBundleID);
} // namespace UpdatePolicy

// The version manifest, as read from GET app base + "/api/sticker/version".
struct UpdateManifest {
    QString version;
    QString url;
    QString notes;
    QString sha256;
};

namespace UpdateRules {

inline constexpr qint64 maxDownloadBytes = qint64(1) << 30;
inline constexpr double downloadIdleSeconds = 60;
// Generous: 1 GiB at 80 KB/s, a slow line that still works.
inline constexpr double downloadDeadlineSeconds = 4 * 3600;
// A manifest trickled a byte at a time would keep the check alive for ever.
inline constexpr double checkDeadlineSeconds = 60;
inline constexpr double checkTimeoutSeconds = 10;
inline constexpr double snoozeSeconds = 86400;
inline const char* const snoozeVersionKey = "lumora.update.snoozeVersion";
inline const char* const snoozeUntilKey = "lumora.update.snoozeUntil";
// The versions put back after their trial (update_trial.h).
inline const char* const failedVersionsKey = "lumora.update.failedVersions";

// The version names files, so only a plain version text is taken.
bool isSafeVersion(const QString& version);

// What the version answer means: the manifest, or the reason the check failed ("연결 실패",
// "서버 혼잡(503)", "응답 형식 오류(200)").
std::variant<UpdateManifest, QString> readVersionAnswer(bool transportFailed, int status,
                                                        const QByteArray& body);

// Why the version request failed in the transport, for the user: "응답이 너무 큽니다" for an answer
// past the reply limit, "시간 초과" for one that took too long, else "연결 실패".
QString checkFailureReason(int urlErrorCode);

// The prompt's texts.
QString promptTitle(const QString& latest);
QString promptText(const QString& notes, const QString& current, const QString& latest);
// The word before the prompt's text for a version that was put back after its trial.
QString failedBeforeNote(const QString& version);

// The panel's label once the size is known; nothing while it is not (total < 1).
std::optional<QString> progressLabel(qint64 received, qint64 total);

// Whether the given digest names the computed one (lower-case hexadecimal): case is ignored, nothing
// else is.
bool digestMatches(const QString& given, const QString& computedLowerHex);

// The name the download gets in the Downloads folder: the address's last segment when it is a plain
// file name (no control, direction or isolate characters, no leading dot), else "ZovidaRodode-" + version +
// "-" + architecture + ".AppImage".
QString handOffName(const QString& serverName, const QString& version, const QString& architecture);
// The last segment of a download address, as the server named the file.
QString serverNameOf(const QString& url);
// "name (2).AppImage", "name (3).AppImage", ... for the nth free name.
QString numberedName(const QString& name, int n);

// The messages of a hand-off, `where` naming the file ("다운로드 폴더의 " + name, or its path): an
// AppImage that may not replace the running program, and a file that is no AppImage at all.
QString handOffBody(const QString& where);
QString notAnImageBody(const QString& where, const QString& downloadPage);

// The body of the download-failure message.
QString downloadFailureBody(const QString& problem, const QString& downloadPage);

} // namespace UpdateRules
