#include "net/lumora_report.h"

#include "core/error_log.h"
#include "core/text_rules.h"

#include <QCoreApplication>
#include <QSysInfo>

namespace LumoraReport {

SystemPieces thisSystem() {
    const QString version = QCoreApplication::applicationVersion();
    QString os = QSysInfo::productVersion();
    os = os == QLatin1String("unknown") ? QSysInfo::kernelVersion() : QSysInfo::productType() + " " + os;
    // Fixed when building, as the line promises, not the machine it happens to run on.
    return {version.isEmpty() ? QStringLiteral("?") : version, os, QSysInfo::buildCpuArchitecture()};
}

QString diagnosticsLine(const SystemPieces& system, const AccountPieces& account) {
    const QString sep = QString::fromUtf8(" \u00B7 ");
    return QStringLiteral("앱 v") + system.appVersion + sep + "Linux " + system.osVersion + sep +
           system.processor + sep + QStringLiteral("계정 ") +
           account.memoOwner.value_or(QStringLiteral("(비로그인)")) + sep + account.linkSummary;
}

QString reportText(const QString& text) {
    return graphemeCut(text, maxTextCharacters);
}

ReportResult readReply(const LumoraIdentity::PostReply& reply) {
    if (reply.error) return ReportResult::failure(QStringLiteral("전송 실패 — 인터넷 연결을 확인하세요"));
    const int s = reply.status;
    if (s == 429 || s == 502 || s == 503 || s == 504)
        return ReportResult::failure(QStringLiteral("서버가 혼잡합니다 — 잠시 후 다시 보내주세요"));
    if (s == 200 && reply.json) {
        if (const auto id = ServiceReply::string(*reply.json, "id")) return ReportResult::success(*id);
    }
    return ReportResult::failure(QStringLiteral("전송 실패(%1)").arg(s));
}

void send(const ServiceEndpoint& at, const QString& text, const AccountPieces& account,
          ReportCompletion completion) {
    const std::optional<QString> crash = ErrorLog::peekCrashMark();
    const QJsonObject body{{"text", reportText(text)},
                           {"diag", diagnostics(account)},
                           {"errors", ErrorLog::recent(8).join('\n')},
                           {"crash", crash.value_or(QString())}};
    LumoraIdentity::post(endpoint(at), body, 15,
                         [sentMark = crash.has_value(),
                          completion = std::move(completion)](const LumoraIdentity::PostReply& reply) {
                             const ReportResult result = readReply(reply);
                             // The marker has reached the maker only now; until then every launch
                             // offers the report again.
                             if (result.ok() && sentMark) ErrorLog::takeCrashMark();
                             completion(result);
                         });
}

} // namespace LumoraReport
