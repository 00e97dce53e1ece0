/*
 * Opens the log page for the selected order and fills it from the service. Opening saves the typed
 * order and pushes the page; filling asks for the log under a new visit number, and the reply
 * replaces the loading text only if that visit is still on show. A reply that is no JSON object is
 * still read leniently from its raw text, and the status line says which way was taken.
 */
#include "features/feature_form.h"
#include "features/task_orders.h"
#include "features/task_page.h"
#include "features/task_rules.h"
#include "net/service_reply.h"
#include "notes/feature_state.h"
#include "notes/sticky_controller.h"

namespace {
const QString logPage = QStringLiteral("log");
}

// Starts with the fixed prefix in both cases, because taskForeignLines measures from it to mark
// the rest of the title as service text.
QString taskLogTitle(const StickerFeatureState* s) {
    const auto row = taskSelectedRow(s);
    if (!row) return taskLogTitlePrefix;
    return taskLogTitlePrefix + QStringLiteral(" · ") +
           featureTaskTrim(featureTaskSummaryLine(taskRowText(*row, QStringLiteral("id")),
                                                  taskRowText(*row, QStringLiteral("상태")), QString(),
                                                  taskSelectWidth));
}

void taskOpenLog(StickyController* note) {
    if (!note || !note->feature || note->feature->pageId != QStringLiteral("main")) return;
    if (!taskSelectedRow(note->feature.get())) {
        featureSetStatus(note, QStringLiteral("로그를 볼 지시를 먼저 선택하세요"));
        return;
    }
    // The main page is rebuilt whole on the way back: the typed order comes back from here.
    note->feature->taskDraft = featureValue(note, taskOrderLabel);
    // Comes after the draft is saved, since the push replaces the page that the draft is read
    // from.
    featurePush(note, logPage);
}

void taskFillLogPage(StickyController* note) {
    if (!note || !note->feature || note->feature->pageId != logPage) return;
    StickerFeatureState& s = *note->feature;
    const auto row = taskSelectedRow(&s);
    if (!row) return;
    const std::optional<QString> token = taskToken(note);
    if (!token) {
        featureSetStatus(note, QStringLiteral("로그인 필요 — <로그인>"));
        return;
    }
    // A reply lands only on the visit that asked for it, never on a later visit of another order.
    const int visit = ++s.taskLogVisit;
    const QString path = QStringLiteral("/api/tasklog?token=") + ServiceReply::queryValue(*token) +
                         QStringLiteral("&id=") +
                         ServiceReply::queryValue(taskRowText(*row, QStringLiteral("id")));
    taskCall(note, *token, "GET", path, std::nullopt,
             [visit, token = *token](StickyController* n, const QString& cls,
                                     const std::optional<QJsonObject>& reply, const QString& text) {
                 const StickerFeatureState& st = *n->feature;
                 // With visits 3 and 4 both waiting, the reply to 3 stops here even though a log
                 // page is showing.
                 if (st.pageId != logPage || st.taskLogVisit != visit) return;
                 if (cls != TaskClass::success) {
                     // The main page's retry text points at its "<새로고침>", which this page lacks.
                     if (cls == TaskClass::retry)
                         featureSetStatus(n, QStringLiteral("연결 실패 — 잠시 후 다시 열어 보세요"));
                     else if (const auto failed = taskFailureText(n, cls, reply, text, token))
                         featureSetStatus(n, failed->text, failed->origin);
                     return;
                 }
                 TaskLenientLog read;
                 if (reply) {
                     read.order = ServiceReply::stringOr(*reply, QStringLiteral("지시"), QString());
                     read.log = ServiceReply::stringOr(*reply, QStringLiteral("로그"), QString());
                 } else {
                     // Success without an object means the body did not parse as one; the order
                     // and log are then picked out of the text.
                     read = taskLenientLog(text);
                 }
                 const QString tail = featureTaskLogTail(read.log, taskLogLines, taskLogLineWidth);
                 // Splitting yields at least one element even for an empty tail, so the count
                 // below never shows 0.
                 const QStringList tailLines = tail.split(u'\n');
                 featureSetSection(n, taskLogTitlePrefix, taskBackToken,
                                   QStringList{featureTaskLogHead(read.order)} + tailLines);
                 // Counts the lines shown, not those of the whole log: a three-line tail from a
                 // JSON reply gives "로그 3줄 · 방금 갱신".
                 featureSetStatus(
                     n, QStringLiteral("로그 %1줄 · ").arg(tailLines.size()) +
                            (reply ? QStringLiteral("방금 갱신") : QStringLiteral("서버 응답 보정 표시")));
             });
}
