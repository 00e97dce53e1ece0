/*
 * Sends a new order or cancels the selected one from the main page. Both handlers first check
 * everything they can locally (page, input or row, token) and end with a status text if something
 * is lacking. Only then do they mark the note busy and make the call. The reply handler clears
 * that mark and takes one of three ways: refresh after a confirmed success, the failure text for
 * any other class, or a fixed text when the class is success but the body does not confirm it.
 */
#include "features/feature_form.h"
#include "features/task_orders.h"
#include "features/task_rules.h"
#include "net/service_reply.h"
#include "notes/feature_state.h"
#include "notes/sticky_controller.h"

namespace {

const QString orderLabel = QStringLiteral("다음 지시:");
const QString loginNeeded = QStringLiteral("로그인 필요 — <로그인>");

// Also the null check for both handlers: once it holds, note and note->feature may be
// dereferenced.
bool onMainPage(const StickyController* note) {
    return note && note->feature && note->feature->pageId == QStringLiteral("main");
}

// The success class rests on status and code alone, so the body must be there and pass okTrue as
// well before anything is reported as done.
bool okReply(const QString& cls, const std::optional<QJsonObject>& reply) {
    return cls == TaskClass::success && reply && ServiceReply::okTrue(*reply);
}

} // namespace

void taskSubmit(StickyController* note) {
    if (!onMainPage(note)) return;
    // Trimmed once here; the same text is judged, sent and later compared with what stands on the
    // page.
    const QString order = featureTaskTrim(featureValue(note, orderLabel));
    const int judge = featureTaskSubmitJudge(order);
    if (judge != 1) {
        featureSetStatus(note, featureTaskSubmitReason(judge));
        return;
    }
    const std::optional<QString> token = taskToken(note);
    if (!token) {
        featureSetStatus(note, loginNeeded);
        return;
    }
    // Set only after the last early return. An exit between this line and the call would leave the
    // note busy, as only the reply handler resets it.
    note->feature->busy = true;
    featureSetStatus(note, QStringLiteral("등록 중…"));
    taskCall(note, *token, "POST", QStringLiteral("/api/task"),
             QJsonObject{{QStringLiteral("token"), *token}, {QStringLiteral("지시"), order}},
             [order, token = *token](StickyController* n, const QString& cls,
                                     const std::optional<QJsonObject>& reply, const QString& text) {
                 StickerFeatureState& s = *n->feature;
                 // Cleared before the branches, so success, failure and an unreadable reply all
                 // release the note.
                 s.busy = false;
                 if (okReply(cls, reply)) {
                     const QString scope =
                         ServiceReply::stringOr(*reply, QStringLiteral("스코프"), QString());
                     // A reply without a scope leaves the known one in place; a named scope also
                     // proves that the account has one.
                     if (!scope.isEmpty()) {
                         s.taskScope = scope;
                         s.taskNoScope = false;
                     }
                     if (const QString allowed = taskAllowedText(reply); !allowed.isEmpty())
                         s.taskAllowed = allowed;
                     // Only a confirmed order clears the draft here; the other two branches leave
                     // it alone, so the text is not lost with a failed call.
                     s.taskDraft.clear();
                     // The user may have typed the next order meanwhile: only the one sent goes.
                     if (featureTaskTrim(featureValue(n, orderLabel)) == order)
                         featureSetLine(n, orderLabel, orderLabel + u' ');
                     taskRefresh(n, TaskStatus{QStringLiteral("지시 등록 ✓ id=") +
                                                   featureTaskTrim(taskRowText(*reply, QStringLiteral("id"))),
                                               FeatureText::foreign});
                 } else if (cls != TaskClass::success) {
                     taskApplyMain(n, taskFailureText(n, cls, reply, text, token));
                 } else {
                     taskApplyMain(n, TaskStatus{QStringLiteral("등록 응답을 해석하지 못했습니다")});
                 }
             });
}

void taskCancel(StickyController* note) {
    if (!onMainPage(note)) return;
    const auto row = taskSelectedRow(note->feature.get());
    if (!row) {
        featureSetStatus(note, QStringLiteral("취소할 지시를 먼저 선택하세요"));
        return;
    }
    // Compared exactly and before the token is fetched: a running or finished order ends here
    // without a call.
    if (taskRowText(*row, QStringLiteral("상태")) != QStringLiteral("대기")) {
        featureSetStatus(note, QStringLiteral("대기 상태만 취소할 수 있습니다"));
        return;
    }
    const std::optional<QString> token = taskToken(note);
    if (!token) {
        featureSetStatus(note, loginNeeded);
        return;
    }
    // Taken by value, since the reply handler needs the id after this function and its row are
    // gone.
    const QString id = taskRowText(*row, QStringLiteral("id"));
    note->feature->busy = true;
    featureSetStatus(note, QStringLiteral("취소 중…"));
    taskCall(note, *token, "POST", QStringLiteral("/api/cancel"),
             QJsonObject{{QStringLiteral("token"), *token}, {QStringLiteral("id"), id}},
             [id, token = *token](StickyController* n, const QString& cls,
                                  const std::optional<QJsonObject>& reply, const QString& text) {
                 n->feature->busy = false;
                 // The summary is built with an empty text and so ends in a space, which the outer
                 // trim removes: id "abcdefgh" gives "abc…fgh ⊘취소".
                 if (okReply(cls, reply))
                     taskRefresh(n,
                                 TaskStatus{QStringLiteral("지시 취소 ✓ ") +
                                                featureTaskTrim(featureTaskSummaryLine(
                                                    id, QStringLiteral("취소"), QString(), taskSelectWidth)),
                                            FeatureText::foreign});
                 else if (cls != TaskClass::success)
                     taskApplyMain(n, taskFailureText(n, cls, reply, text, token));
                 else
                     taskApplyMain(n, TaskStatus{QStringLiteral("취소 응답을 해석하지 못했습니다")});
             });
}
