#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

// The task-order sticker's rules over plain values: reply classes, failure and scope texts, order
// lines, the submit limit and the reading of an order's log. Lengths and cuts of task texts count
// Unicode scalars unless a rule says characters (graphemes); trimming takes spaces, tabs and
// carriage returns off both ends, never line feeds.

// The reply classes, compared exactly.
namespace TaskClass {
inline const QString success = QStringLiteral("성공");
inline const QString expired = QStringLiteral("만료");
inline const QString outOfScope = QStringLiteral("범위밖");
inline const QString noScope = QStringLiteral("범위없음");
inline const QString emptyOrder = QStringLiteral("빈지시");
inline const QString notOwner = QStringLiteral("남의것");
inline const QString retry = QStringLiteral("재시도");
inline const QString error = QStringLiteral("오류");
} // namespace TaskClass

inline constexpr int taskOrderMaxScalars = 1200;
inline constexpr int taskRowWidth = 26;      // an order line of the list
inline constexpr int taskSelectWidth = 30;   // the select line and the log page title
inline constexpr int taskLogHeadLength = 30; // characters of the order's first line on the log page
inline constexpr int taskLogLines = 12;
inline constexpr int taskLogLineWidth = 34;
inline constexpr int taskErrorDetailLength = 40; // characters of a reply shown after "오류: "

QString featureTaskTrim(const QString& text);
// Unicode scalars of a text; a lone surrogate counts as one.
qsizetype featureTaskScalarCount(const QString& text);
// The first (last) n scalars of a text, pairs kept whole.
QString featureTaskFirstScalars(const QString& text, qsizetype n);
QString featureTaskLastScalars(const QString& text, qsizetype n);

QString featureTaskStateLabel(const QString& state);
// One order line: the id (over 6 scalars: first 3, "…", last 3), the state mark and the trimmed text,
// cut to `max` scalars with "…" as the last one.
QString featureTaskSummaryLine(const QString& id, const QString& state, const QString& text, int max);

// 1 when the token may be used for a task call, -1 when it is blank or its last call was "만료".
int featureTaskTokenReusable(const QString& token, const QString& lastClass);
QString featureTaskClassify(int status, const QString& code);
// The first of "err", "error", "오류" that is a string (an empty one ends the search).
QString taskErrCode(const std::optional<QJsonObject>& reply);
// "허용" as one text: an array of strings joined with ", ", or a single string.
QString taskAllowedText(const std::optional<QJsonObject>& reply);
QString featureTaskScopeNote(const QString& code, const QString& notice, const QString& allowed);
// The status text of a failed call of any class but "만료" (which writes its own text): the scope
// notices, the fixed texts, and "오류: " with the notice, the code or the start of the reply.
// Service text in it has its line breaks neutralised.
QString featureTaskFailureNote(const QString& cls, const std::optional<QJsonObject>& reply,
                               const QString& text);

// 1 = may be sent, -1 = empty after trimming, -2 = over 1200 scalars.
int featureTaskSubmitJudge(const QString& text);
QString featureTaskSubmitReason(int judge);

// Order and log read out of a log reply that did not parse as a JSON object.
struct TaskLenientLog {
    QString order;
    QString log;
};
TaskLenientLog taskLenientLog(const QString& text);
// The order without the two-line scope-guard header the service may put in front of it.
QString featureTaskStripGuard(const QString& text);
// The log page's order line: "지시 · " and the first 30 characters of the first non-blank line of the
// order without its guard header, or "(내용 없음)".
QString featureTaskLogHead(const QString& order);
// The last `lastN` non-blank lines of a log, each cut to `maxLen` scalars; "(로그 없음)" when none.
QString featureTaskLogTail(const QString& log, int lastN, int maxLen);
