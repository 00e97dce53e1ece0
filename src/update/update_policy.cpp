/*
 * Holds the decisions and texts of an update, without touching files or the network: whether a
 * version is newer and worth a prompt, whether the program may be replaced in place, and what the
 * user is told. readVersionAnswer() turns a raw answer into either a manifest or a reason in
 * words, and lets through only a version fit for the file names installUpdate() builds.
 */
#include "update/update_policy.h"

#include "net/json_transport.h"

#include <QJsonValue>
#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

namespace UpdatePolicy {

namespace {
// "1.10.2" gives 1, 10, 2. Empty pieces are dropped, so "1..2" gives 1, 2; a piece that is no
// whole number counts as 0, so "1.2-rc1" gives 1, 0.
QList<qint64> components(const QString& version) {
    QList<qint64> out;
    for (const QString& piece : version.split(u'.', Qt::SkipEmptyParts)) {
        bool ok = false;
        const qint64 n = piece.toLongLong(&ok, 10);
        // toLongLong trims blanks; a piece with blanks is no whole integer here.
        const bool blanks = piece.front().isSpace() || piece.back().isSpace();
        out.append(ok && !blanks ? n : 0);
    }
    return out;
}
} // namespace

// Pieces compare as numbers and a missing one counts as 0: "1.10" is above "1.9", and "1.2" equals
// "1.2.0".
int compare(const QString& a, const QString& b) {
    const QList<qint64> x = components(a);
    const QList<qint64> y = components(b);
    for (qsizetype i = 0; i < std::max(x.size(), y.size()); ++i) {
        const qint64 l = x.value(i, 0);
        const qint64 r = y.value(i, 0);
        if (l != r) return l > r ? 1 : -1;
    }
    return 0;
}

bool shouldPrompt(const QString& latest, const QString& current, const std::optional<QString>& snoozedVersion,
                  const std::optional<QDateTime>& snoozedUntil, const QDateTime& now) {
    if (compare(latest, current) < 1) return false;
    if (!snoozedVersion || !snoozedUntil) return true;
    // A snooze holds for one exact version string; a different newer release prompts at once.
    if (*snoozedVersion != latest) return true;
    return !(now < *snoozedUntil);
}

// The folder may stand anywhere in the path, so /Applications/ and ~/Applications/ both count, but
// case matters. installUpdate() passes the canonical path, so a link is judged by where its target
// lies.
bool canSelfInstall(const QString& appPath, bool writable, bool sameBundleID) {
    if (!writable || !sameBundleID) return false;
    return appPath.contains(QLatin1String("/Applications/"));
}

} // namespace UpdatePolicy

namespace UpdateRules {

// The version becomes part of file names beside the program, so a slash or ".." must not get in.
bool isSafeVersion(const QString& version) {
    // \z, not $: "$" also matches before a final line feed.
    static const QRegularExpression pattern(QStringLiteral("\\A[0-9A-Za-z][0-9A-Za-z._+-]{0,63}\\z"));
    return pattern.match(version).hasMatch() && !version.contains(QLatin1String(".."));
}

std::variant<UpdateManifest, QString> readVersionAnswer(bool transportFailed, int status,
                                                        const QByteArray& body) {
    if (transportFailed) return QStringLiteral("연결 실패");
    if (status == 429 || status == 502 || status == 503 || status == 504)
        return QStringLiteral("서버 혼잡(%1)").arg(status);
    const QString formatError = QStringLiteral("응답 형식 오류(%1)").arg(status);
    if (status != 200 || body.isEmpty()) return formatError;
    const std::optional<QJsonObject> obj = jsonObjectBody(body);
    if (!obj || obj->isEmpty()) return formatError;
    const QJsonValue version = obj->value(QLatin1String("version"));
    const QJsonValue url = obj->value(QLatin1String("url"));
    if (!version.isString() || !url.isString() || !isSafeVersion(version.toString())) return formatError;
    UpdateManifest m;
    m.version = version.toString();
    m.url = url.toString();
    const QJsonValue notes = obj->value(QLatin1String("notes"));
    const QJsonValue sha = obj->value(QLatin1String("sha256"));
    m.notes = notes.isString() ? notes.toString() : QString();
    // A missing or mistyped sha256 does not reject the answer; it stays empty, and installUpdate()
    // then hands the file over instead of replacing the program.
    m.sha256 = sha.isString() ? sha.toString() : QString();
    return m;
}

QString checkFailureReason(int urlErrorCode) {
    if (urlErrorCode == UrlError::dataLengthExceedsMaximum) return QStringLiteral("응답이 너무 큽니다");
    if (urlErrorCode == UrlError::timedOut) return QStringLiteral("시간 초과");
    return QStringLiteral("연결 실패");
}

QString promptTitle(const QString& latest) {
    return QStringLiteral("새 버전 v") + latest;
}

QString promptText(const QString& notes, const QString& current, const QString& latest) {
    // Joined with + and not arg(), so a "%1" inside the notes is shown as it stands.
    return (notes.isEmpty() ? QStringLiteral("새 버전이 준비되었습니다.") : notes) +
           QStringLiteral("\n\n현재 v") + current + QStringLiteral(" → v") + latest;
}

QString failedBeforeNote(const QString& version) {
    return QStringLiteral("주의: v%1 은 전에 설치했을 때 제대로 실행되지 않아 이전 버전으로 되돌린 "
                          "버전입니다. 그래도 다시 설치하려면 \"지금 업데이트\"를 누르세요.")
        .arg(version);
}

std::optional<QString> progressLabel(qint64 received, qint64 total) {
    if (total < 1) return std::nullopt;
    const double mb = 1048576.0;
    // Cut, not rounded: 999 of 1000 bytes shows 99%.
    const int percent = int(double(received) / double(total) * 100.0);
    return QString::asprintf("%.1fMB / %.1fMB  (%d%%)", double(received) / mb, double(total) / mb, percent);
}

// Only the given digest is lower-cased; the computed one must be so already. Two empty strings
// match, so installUpdate() first makes sure that the given one is not empty.
bool digestMatches(const QString& given, const QString& computedLowerHex) {
    return given.toLower() == computedLowerHex;
}

namespace {
bool isPlainFileName(const QString& name) {
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return false;
    // The limit counts UTF-8 bytes, not characters: 85 Hangul syllables take 255 bytes and pass,
    // 86 do not.
    if (name.startsWith(u'.') || name.contains(u'/') || name.toUtf8().size() > 255) return false;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7f || c.category() == QChar::Other_Control) return false;
        // Embedding, override and isolate marks make a name read otherwise than it is
        // ("…gpj.AppImage" shown as "…egamIppA.jpg").
        if ((u >= 0x202a && u <= 0x202e) || (u >= 0x2066 && u <= 0x2069)) return false;
    }
    return true;
}
} // namespace

QString handOffName(const QString& serverName, const QString& version, const QString& architecture) {
    if (isPlainFileName(serverName)) return serverName;
    return QStringLiteral("ZovidaRodode-") + version + u'-' + architecture + QStringLiteral(".AppImage");
}

QString serverNameOf(const QString& url) {
    // The last segment is cut before it is decoded, so an encoded "/" stays inside it.
    const QString path = QUrl(url).path(QUrl::FullyEncoded);
    // An address ending in "/" gives an empty name and "a%2Fb" gives "a/b"; handOffName() falls
    // back to its default for both.
    return QUrl::fromPercentEncoding(path.mid(path.lastIndexOf(u'/') + 1).toUtf8());
}

QString numberedName(const QString& name, int n) {
    const qsizetype dot = name.lastIndexOf(u'.');
    // "a.AppImage" with 2 becomes "a (2).AppImage". A dot in first place starts no suffix, so ".x"
    // becomes ".x (2)".
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString suffix = dot > 0 ? name.mid(dot) : QString();
    return stem + QStringLiteral(" (%1)").arg(n) + suffix;
}

// place() leaves the file without execute permission, so the text tells the user how to allow
// running it.
QString handOffBody(const QString& where) {
    return where +
           QStringLiteral(" 에 새 버전을 저장했습니다. 이 버전은 지금 실행 중인 프로그램을 대신할 수 없어 "
                          "자동으로 설치하지 않았습니다. 쓰려면 파일의 속성에서 실행을 허용하거나(chmod +x) "
                          "~/Applications 폴더로 옮긴 뒤 실행하세요.");
}

QString notAnImageBody(const QString& where, const QString& downloadPage) {
    return where +
           QStringLiteral(" 에 받은 파일을 저장했습니다. AppImage 파일이 아니어서 설치하지 않았고 "
                          "실행할 수 없게 두었습니다. 새 버전은 ") +
           downloadPage + QStringLiteral(" 에서 직접 받을 수 있습니다.");
}

QString downloadFailureBody(const QString& problem, const QString& downloadPage) {
    return problem + QStringLiteral("\n\n잠시 후 다시 시도하거나 ") + downloadPage +
           QStringLiteral(" 에서 직접 받을 수 있습니다.");
}

} // namespace UpdateRules
