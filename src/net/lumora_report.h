#pragma once

#include "core/lumora_config.h"
#include "core/result.h"
#include "net/lumora_identity.h"
#include "net/service_reply.h"

#include <QString>
#include <functional>
#include <optional>

// The problem report: the user's text with a one-line description of the installation, the last
// lines of the error log and the crash marker, sent once to the app server (no token, no retry).
namespace LumoraReport {

// Success: the report's id, the receipt number. Failure: the text to show.
using ReportResult = Result<QString, QString>;
using ReportCompletion = std::function<void(const ReportResult&)>;

// What the account floor knows for the line: the memo owner (absent when nobody is logged in) and
// the one-line state of the note cloud link. The caller reads them on the main thread.
struct AccountPieces {
    std::optional<QString> memoOwner;
    QString linkSummary;
};

// What the line says of the installation.
struct SystemPieces {
    QString appVersion; // "?" when the application has none
    QString osVersion;  // the distribution and its version, after "Linux "
    QString processor;  // the processor family the build was made for
};
SystemPieces thisSystem();

// "앱 v<version> · Linux <os> · <processor> · 계정 <owner or (비로그인)> · <link summary>".
QString diagnosticsLine(const SystemPieces& system, const AccountPieces& account);
inline QString diagnostics(const AccountPieces& account) {
    return diagnosticsLine(thisSystem(), account);
}

inline ServiceEndpoint standardEndpoint() {
    return {LumoraConfig::appBase()};
}
inline QString endpoint(const ServiceEndpoint& at = standardEndpoint()) {
    return at.base + "/api/sticker/report";
}

// Sends the report (15 s). The crash marker goes with it and is removed only when the server has
// taken the report, so a report that failed is offered again at the next launch. The completion runs
// once: on the network thread, or before send returns when the address does not form a URL.
void send(const ServiceEndpoint& at, const QString& text, const AccountPieces& account,
          ReportCompletion completion);
inline void send(const QString& text, const AccountPieces& account, ReportCompletion completion) {
    send(standardEndpoint(), text, account, std::move(completion));
}

// The rules send is built from.
inline constexpr int maxTextCharacters = 4000; // user-perceived characters
QString reportText(const QString& text);
ReportResult readReply(const LumoraIdentity::PostReply& reply);

} // namespace LumoraReport
