/*
 * Runs the task-order sticker's main page and supplies the hooks through which the engine drives
 * both pages. State on the note is the source of the scope, order and select lines: a refresh, a
 * click on the selector or a log-out changes the state first, then the text is made from it.
 * Rewrites touch only those lines and the status, so an order being typed survives a refresh. The
 * busy mark keeps refreshes from overlapping, and it has to come off on each path that ends a
 * request, the log-out reset included.
 */
#include "core/text_rules.h"
#include "features/feature_config.h"
#include "features/feature_form.h"
#include "features/feature_services.h"
#include "features/task_orders.h"
#include "features/task_page.h"
#include "features/task_rules.h"
#include "features/task_sticker.h"
#include "net/http_exchange.h"
#include "net/service_reply.h"
#include "notes/feature_state.h"
#include "notes/note_host.h"
#include "notes/note_views.h"
#include "notes/sticky_controller.h"

#include <QJsonArray>
#include <cmath>

namespace {

const QString mainPage = QStringLiteral("main");
const QString logPage = QStringLiteral("log");
// These labels also locate lines in the text, and task_page.cpp writes and searches for the same
// words in its own literals, so both places must change together.
const QString scopeLabel = QStringLiteral("스코프:");
const QString listLabel = QStringLiteral("최근 지시:");
const QString selectLabel = QStringLiteral("선택:");
const QString loginNeeded = QStringLiteral("로그인 필요 — <로그인>");

// A JSON number that is a whole number a double holds exactly; nothing for anything else.
std::optional<qint64> wholeNumber(const QJsonValue& v) {
    if (!v.isDouble()) return std::nullopt;
    const double d = v.toDouble();
    // Checked before the cast, which is undefined for a value out of range. 3.0 passes as 3; 3.5
    // gives nothing.
    if (!std::isfinite(d) || d != std::trunc(d) || std::fabs(d) > 9007199254740992.0) return std::nullopt;
    return qint64(d);
}

// The rows of a list reply: "목록" when it is an array of objects.
QList<QJsonObject> listRows(const QJsonObject& reply) {
    const QJsonValue v = reply.value(QStringLiteral("목록"));
    if (!v.isArray()) return {};
    QList<QJsonObject> rows;
    for (const QJsonValue& e : v.toArray()) {
        // One element that is no object voids the whole list, so a half-readable reply never shows
        // as a shorter one.
        if (!e.isObject()) return {};
        rows << e.toObject();
    }
    return rows;
}

// Where the main page's order lines stand: after "최근 지시:" up to the first "선택:" after it.
std::optional<std::pair<int, int>> orderArea(const QStringList& lines) {
    int j = 0;
    while (j < lines.size() && !lines[j].startsWith(listLabel))
        ++j;
    if (j == lines.size()) return std::nullopt;
    // The pair is half-open: with the heading at 2, two orders and the select line at 5, it is (3,
    // 5).
    for (int k = j + 1; k < lines.size(); ++k)
        if (lines[k].startsWith(selectLabel)) return std::make_pair(j + 1, k);
    return std::nullopt;
}

// Text from the service on the pages: the scope after its label, the order lines, and on the log
// page the order and state after the title's prefix, the order line after "지시 · " and the log.
QList<int> taskForeignLines(const StickyController* note, const QStringList& lines) {
    // One entry per line: the column where service text begins, or -1 when the line has none.
    QList<int> foreign(lines.size(), -1);
    if (!note->feature) return foreign;
    if (note->feature->pageId == logPage) {
        // Title, order line, the log lines, "<뒤로>", status: the button is always the next-to-last.
        if (lines.size() < 3) return foreign;
        if (lines[0].startsWith(taskLogTitlePrefix)) foreign[0] = int(taskLogTitlePrefix.size());
        // Stops before the button and the status, which must not be marked here or "<뒤로>" would
        // count as service text.
        for (int i = 1; i < lines.size() - 2; ++i)
            foreign[i] = 0;
        // 5 is the length of "지시 · ", so only what follows the fixed words is foreign.
        if (lines[1].startsWith(QStringLiteral("지시 · "))) foreign[1] = 5;
        return foreign;
    }
    for (int i = 0; i < lines.size(); ++i) {
        if (lines[i].startsWith(scopeLabel)) {
            foreign[i] = int(scopeLabel.size());
            break;
        }
    }
    if (const auto area = orderArea(lines))
        for (int i = area->first; i < area->second; ++i)
            foreign[i] = 0;
    return foreign;
}

QString taskForm(StickyController* note, const QString& page) {
    if (page == logPage) return taskLogPageText(taskLogTitle(note->feature.get()));
    return taskMainText(note, QStringLiteral("세션 확인 중"));
}

// The order typed before the log page comes back as the user's text, so brackets in it stay text.
void markDraftTyped(StickyController* note) {
    if (note->feature->taskDraft.isEmpty()) return;
    const QString text = note->textView->text();
    // The leading newline ties the match to the start of a line. The draft then begins past that
    // newline, the label and one space.
    const qsizetype at = text.indexOf(u'\n' + taskOrderLabel + u' ');
    if (at < 0) return;
    const int from = int(at + 1 + taskOrderLabel.size() + 1);
    note->markAsTyped(from, from + int(note->feature->taskDraft.size()));
}

void taskPageShown(StickyController* note, const QString& page) {
    if (page == logPage) {
        taskFillLogPage(note);
    } else {
        // The draft is marked while the text is still as taskForm built it; without a token
        // taskRefresh rewrites lines before it returns.
        markDraftTyped(note);
        taskRefresh(note);
    }
}

} // namespace

QString taskRowText(const QJsonObject& row, const QString& key) {
    if (!row.contains(key)) return {};
    return ServiceReply::textOf(row.value(key));
}

QString taskScopeLine(const StickerFeatureState* s) {
    if (!s) return QStringLiteral("스코프:");
    // The order of these checks is the priority: full access hides any stored scope, and a missing
    // registration hides an older scope name.
    if (s->taskFull) return QStringLiteral("스코프: 전체(관리자)");
    if (s->taskNoScope) return QStringLiteral("스코프: 없음 — 관리자에게 범위 등록 요청");
    if (s->taskScope.isEmpty()) return QStringLiteral("스코프: 첫 등록 때 확인됩니다");
    const QString scope = neutraliseForeignLine(s->taskScope);
    if (s->taskAllowed.isEmpty()) return QStringLiteral("스코프: ") + scope;
    return QStringLiteral("스코프: ") + scope + QStringLiteral(" (허용: ") +
           neutraliseForeignLine(s->taskAllowed) + u')';
}

QStringList taskRowLines(const StickerFeatureState* s, bool canLoad) {
    if (!s) return {};
    if (s->taskRows.isEmpty()) {
        if (s->taskLoaded) return {QStringLiteral("(지시 없음)")};
        return {canLoad ? QStringLiteral("(불러오는 중…)") : QStringLiteral("(로그인하면 보입니다)")};
    }
    QStringList lines;
    for (const QJsonObject& row : s->taskRows)
        lines << featureTaskSummaryLine(taskRowText(row, QStringLiteral("id")),
                                        taskRowText(row, QStringLiteral("상태")),
                                        taskRowText(row, QStringLiteral("요약")), taskRowWidth);
    return lines;
}

// Returns a copy, so a caller may go on using the row after taskRows is replaced. An index of -1
// means no selection.
std::optional<QJsonObject> taskSelectedRow(const StickerFeatureState* s) {
    if (!s || s->taskIndex < 0 || s->taskIndex >= s->taskRows.size()) return std::nullopt;
    return s->taskRows[s->taskIndex];
}

// The "▾" at the end is the spot that taskHandleClick tests for moving the selection.
QString taskSelectLine(const StickerFeatureState* s) {
    const auto row = taskSelectedRow(s);
    if (!row) return QStringLiteral("선택: (없음) ▾");
    return QStringLiteral("선택: ") +
           featureTaskTrim(featureTaskSummaryLine(taskRowText(*row, QStringLiteral("id")),
                                                  taskRowText(*row, QStringLiteral("상태")), QString(),
                                                  taskSelectWidth)) +
           QStringLiteral(" ▾");
}

QString taskMainText(const StickyController* note, const QString& status) {
    if (!note || !note->feature) return taskTitle;
    const StickerFeatureState* s = note->feature.get();
    return taskMainPageText(taskScopeLine(s), taskRowLines(s, taskToken(note).has_value()), taskSelectLine(s),
                            s->taskDraft, status);
}

void taskApplyMain(StickyController* note, const std::optional<TaskStatus>& status) {
    if (!note) return;
    // Away from the main page there are no such lines to rewrite; the state is kept and shows when
    // the page is built again.
    if (!note->feature || note->feature->pageId != mainPage) {
        if (status) featureSetStatus(note, status->text, status->origin);
        return;
    }
    const StickerFeatureState* s = note->feature.get();
    const auto lines =
        taskRewriteMainLines(featureLines(note), taskScopeLine(s),
                             taskRowLines(s, taskToken(note).has_value()), taskSelectLine(s), std::nullopt);
    // A label the rewrite needs is gone, perhaps edited away. The text is left alone and the
    // caller's status gives way to the damage notice.
    if (!lines) {
        featureSetStatus(note, featureDamagedText);
        return;
    }
    featureReplaceAll(note, *lines);
    // Written separately rather than through the rewrite, because only this call carries the
    // origin of the text.
    if (status) featureSetStatus(note, status->text, status->origin);
}

void taskRefresh(StickyController* note, const std::optional<TaskStatus>& doneNote) {
    if (!note || !note->feature) return;
    StickerFeatureState& s = *note->feature;
    // One refresh at a time; a second one asked for meanwhile is dropped, not queued.
    if (s.pageId != mainPage || s.busy) return;
    const std::optional<QString> token = taskToken(note);
    if (!token) {
        taskApplyMain(note, TaskStatus{loginNeeded});
        return;
    }
    // Set before the call: when no URL forms, the callback runs before taskCall returns, and
    // setting it afterwards would leave the note busy for good.
    s.busy = true;
    const QString path = QStringLiteral("/api/tasks?token=") + ServiceReply::queryValue(*token);
    taskCall(note, *token, "GET", path, std::nullopt,
             [doneNote, token = *token](StickyController* n, const QString& cls,
                                        const std::optional<QJsonObject>& reply, const QString& text) {
                 StickerFeatureState& st = *n->feature;
                 st.busy = false;
                 st.taskLoaded = true;
                 // A success class is not enough: the body must be an object, and an "ok" of false
                 // rejects it. A missing "ok" is accepted.
                 if (cls != TaskClass::success || !reply ||
                     (reply->value(QStringLiteral("ok")).isBool() &&
                      !reply->value(QStringLiteral("ok")).toBool())) {
                     if (cls == TaskClass::success)
                         taskApplyMain(n, TaskStatus{QStringLiteral("응답을 해석하지 못했습니다")});
                     else
                         taskApplyMain(n, taskFailureText(n, cls, reply, text, token));
                     return;
                 }
                 const QList<QJsonObject> list = listRows(*reply);
                 const auto selected = taskSelectedRow(&st);
                 // The id is taken before taskRows is replaced, as the index means nothing in the
                 // new list.
                 const std::optional<QString> prevId =
                     selected ? std::optional<QString>(taskRowText(*selected, QStringLiteral("id")))
                              : std::nullopt;
                 st.taskRows = list.mid(0, 4);
                 // Only the number 1 grants this; true or "1" does not.
                 st.taskFull = wholeNumber(reply->value(QStringLiteral("전체열람"))) == 1;
                 if (!st.taskFull) {
                     // Searches the whole reply, not just the four rows kept, and stops at the
                     // first row that names a scope.
                     for (const QJsonObject& row : list) {
                         const QString scope = taskRowText(row, QStringLiteral("스코프"));
                         if (scope.isEmpty()) continue;
                         // The allowed list was given along with the old scope, so it goes when
                         // the scope changes.
                         if (scope != st.taskScope) st.taskAllowed.clear();
                         st.taskScope = scope;
                         st.taskNoScope = false;
                         break;
                     }
                 }
                 st.taskIndex = st.taskRows.isEmpty() ? -1 : 0;
                 // Follows the order, not its position: with 11 selected, a new list 13, 12, 11
                 // selects index 2. If the order is no longer among the four, the first row stays
                 // selected.
                 if (prevId) {
                     for (int i = 0; i < st.taskRows.size(); ++i) {
                         if (taskRowText(st.taskRows[i], QStringLiteral("id")) == *prevId) {
                             st.taskIndex = i;
                             break;
                         }
                     }
                 }
                 // May exceed the lines shown: nine rows received without a usable "합계" read as 9
                 // while four are listed.
                 const qint64 total = wholeNumber(reply->value(QStringLiteral("합계"))).value_or(list.size());
                 taskApplyMain(n, doneNote ? *doneNote
                                           : TaskStatus{QStringLiteral("갱신 완료 · 지시 %1건").arg(total)});
             });
}

bool taskHandleClick(StickyController* note, QPointF point) {
    if (!note || !note->feature) return false;
    // The first token hit wins, and true means the click was used up, even when the action then
    // finds nothing to do.
    if (featureHits(note, QStringLiteral("<로그인>"), point)) {
        if (note->app) note->app->presentLoginWindow();
        return true;
    }
    if (featureHits(note, QStringLiteral("<벡에서 열기>"), point)) {
        const auto url = parseRequestUrl(FeatureConfig::veskWeb());
        if (url && featureServices().openUrl) featureServices().openUrl(*url);
        return true;
    }
    if (featureHits(note, QStringLiteral("<새로고침>"), point)) {
        taskRefresh(note);
        return true;
    }
    if (featureHits(note, QStringLiteral("<등록>"), point)) {
        taskSubmit(note);
        return true;
    }
    if (featureHits(note, QStringLiteral("<지시 취소>"), point)) {
        taskCancel(note);
        return true;
    }
    if (featureHits(note, QStringLiteral("<로그 보기>"), point)) {
        taskOpenLog(note);
        return true;
    }
    if (featureHits(note, QStringLiteral("▾"), point)) {
        StickerFeatureState& s = *note->feature;
        if (s.taskRows.isEmpty()) {
            featureSetStatus(note, QStringLiteral("지시가 없습니다 — <새로고침>"));
        } else {
            // Wraps around: with four rows, index 3 goes to 0, and an unset -1 also goes to 0. The
            // empty list is handled above, which keeps the remainder from dividing by zero.
            s.taskIndex = int((s.taskIndex + 1) % s.taskRows.size());
            taskApplyMain(note, std::nullopt);
        }
        return true;
    }
    return false;
}

void taskResetOnLogout(StickyController* note) {
    if (!note || !note->feature) return;
    StickerFeatureState& s = *note->feature;
    s.taskRows.clear();
    s.taskIndex = -1;
    s.taskScope.clear();
    s.taskAllowed.clear();
    s.taskDraft.clear();
    s.taskClassToken.clear();
    s.taskFull = s.taskNoScope = s.taskLoaded = false;
    s.taskLastClass = TaskClass::success;
    // Cleared here because replies to requests made before the reset are dropped and would never
    // take it off.
    s.busy = false;
    s.pageId = mainPage;
    s.pageStack.clear();
    s.foreignStatus.reset();
    // Comes after the clearing above, since taskMainText builds the page from that state.
    note->setApplicationText(taskMainText(note, QStringLiteral("로그아웃됨 — <로그인>")));
    note->updateTitle();
}

FeatureKindHooks taskKindHooks() {
    FeatureKindHooks hooks;
    hooks.form = taskForm;
    // Wrapped because taskRefresh has a second parameter, and a default argument does not carry
    // over into a function object.
    hooks.opened = [](StickyController* note) { taskRefresh(note); };
    hooks.click = taskHandleClick;
    hooks.pageShown = taskPageShown;
    hooks.reset = taskResetOnLogout;
    hooks.foreignLines = taskForeignLines;
    return hooks;
}
