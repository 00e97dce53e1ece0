/*
 * Drives the remote-session sticker, whose main page shows a session, its summary and an order
 * line, and whose second page shows the session's log. Clicks and page changes start requests;
 * each reply returns to the main thread through featureReplyOnMain and rewrites the note's lines.
 * The note's state holds the session list and the selected index, -1 for none: a refresh fills it,
 * showing a session also fetches its log tail, and an order goes to the selected session. The user
 * may turn the page meanwhile, so replies check the page before they write a form.
 */
#include "features/remote_sticker.h"

#include "core/keychain_bundle.h"
#include "features/feature_form.h"
#include "features/feature_services.h"
#include "features/remote_chat_village_common.h"
#include "features/remote_service.h"
#include "notes/feature_state.h"
#include "notes/sticky_controller.h"

namespace {

// These texts are both written into the forms and searched for in them, and some are spelled out
// again in the templates and replacement lines below; a changed wording must change in all of
// those places.
const QString sessionLabel = QStringLiteral("세션:");
const QString summaryLabel = QStringLiteral("요약:");
const QString orderLabel = QStringLiteral("다음 명령:");
const QString logTitle = QStringLiteral("전체 요약");
const QString backToken = QStringLiteral("<뒤로>");
const QString arrow = QStringLiteral("▾");
const QString mainPage = QStringLiteral("main");
const QString logPage = QStringLiteral("log");

bool onPage(const StickyController* note, const QString& page) {
    return note->feature && note->feature->pageId == page;
}

QString base() {
    return featureServices().remote.base;
}

const QJsonObject* selectedSession(const StickerFeatureState& s) {
    // Covers -1 and an index past a shorter list. The pointer leads into the held list, so it must
    // not be kept once `sessions` is replaced.
    if (s.sessionIndex < 0 || s.sessionIndex >= s.sessions.size()) return nullptr;
    return &s.sessions[s.sessionIndex];
}

// Where the form's own button row of the main page stands: the last line that begins with "<보내기>"
// (a log line above it may begin with it too).
int buttonRow(const QStringList& lines) {
    for (int i = int(lines.size()) - 1; i >= 0; --i)
        if (lines[i].startsWith(QStringLiteral("<보내기>"))) return i;
    return -1;
}

// Server text in the forms: the session line after its label (its arrow is the form's own), the
// summary section of the main page, and the log lines of the log page.
QList<int> remoteForeignLines(const StickyController* note, const QStringList& lines) {
    // Each entry is the column where server text begins in that line: -1 for a line of the form's
    // own, 0 for a whole line of server text.
    QList<int> foreign(lines.size(), -1);
    if (!note->feature) return foreign;
    // On the 15 lines of the fresh log page this marks 1 to 12, leaving the title at 0, "<뒤로>" at
    // 13 and the status at 14.
    if (note->feature->pageId == logPage) {
        // Between the title and the form's own "<뒤로>", the line before the status line.
        for (qsizetype i = 1; i + 2 < lines.size(); ++i)
            foreign[i] = 0;
        return foreign;
    }
    const int buttons = buttonRow(lines);
    int summary = -1;
    for (int i = 0; i < lines.size(); ++i) {
        // Only the first match counts, so a log line that itself begins with "요약:" cannot move the
        // start of the section.
        if (summary < 0 && lines[i].startsWith(summaryLabel)) summary = i;
        // The last line is the status line and the "(없음)" text is the form's own, so neither is
        // marked. Elsewhere the foreign part starts right after the label, at column 3.
        if (lines[i].startsWith(sessionLabel) && i < lines.size() - 1 &&
            lines[i] != QStringLiteral("세션: (없음) ▾"))
            foreign[i] = int(sessionLabel.size());
    }
    const int order = buttons > 0 && lines[buttons - 1].startsWith(orderLabel) ? buttons - 1 : buttons;
    if (summary >= 0)
        for (int i = summary + 1; i < order && i < lines.size(); ++i)
            foreign[i] = 0;
    return foreign;
}

// A key missing from the keychain reads as "", which makes the whole set invalid.
RemoteKeys savedKeys() {
    return {KCBundle::get(remoteKeyNames[0]).value_or(QString()),
            KCBundle::get(remoteKeyNames[1]).value_or(QString()),
            KCBundle::get(remoteKeyNames[2]).value_or(QString())};
}

// The server listed no session: the form shows none, as an order then goes without one.
void showNoSession(StickyController* note) {
    featureApply(note, [&](QStringList& lines) {
        const ForeignLines foreign = featureForeignLines(note, lines);
        const int session = featureFindLine(lines, sessionLabel, foreign);
        const int summary = featureFindLine(lines, summaryLabel, foreign);
        if (session < 0 || summary < 0) return false;
        lines[session] = QStringLiteral("세션: (없음) ▾");
        // Without an order line the section runs up to the status line, which is kept.
        int end = int(lines.size()) - 1;
        for (int i = summary + 1; i < lines.size() - 1; ++i) {
            if (foreign.value(i, -1) < 0 && lines[i].startsWith(orderLabel)) {
                end = i;
                break;
            }
        }
        lines.erase(lines.begin() + summary + 1, lines.begin() + end);
        lines.insert(summary + 1, QString());
        return true;
    });
}

void fetchTail(StickyController* note, const QString& id) {
    // Taken now, on the main thread; the completion below only passes it on and leaves the note
    // alone.
    const FeatureReplyTarget target = featureReplyTarget(note);
    RemoteAPI::log(base(), remoteKeys(note), id, [target, id](const std::optional<QJsonObject>& reply) {
        featureReplyOnMain(target, [id, reply](StickyController* n) {
            // Only onto the main page, and only while the session it was fetched for is shown.
            const QJsonObject* shown = selectedSession(*n->feature);
            if (!reply || !onPage(n, mainPage) || !shown || remoteSessionId(*shown).value_or(QString()) != id)
                return;
            const QStringList tail = remoteLogTail(*reply, remoteSummaryTailLines, remoteSummaryTailWidth);
            // An empty tail is not written, so the summary from the session record stays.
            if (!tail.isEmpty()) featureSetSection(n, summaryLabel, orderLabel, tail);
        });
    }); // a log that cannot be asked for leaves the summary as it is
}

} // namespace

FeatureKindHooks remoteKindHooks() {
    FeatureKindHooks hooks;
    hooks.form = [](StickyController* note, const QString& page) {
        if (page == logPage) return remoteLogPageTemplate();
        // A main page written anew has no entry lines: "<키 설정>" may add them again.
        if (note && note->feature) note->feature->showKeys = false;
        return remoteTemplate();
    };
    hooks.opened = [](StickyController* note) {
        // Asks at once only with a full saved set; otherwise the refresh would do no more than put
        // up its reminder to enter the keys.
        if (savedKeys().valid()) remoteRefresh(note);
    };
    hooks.click = remoteHandleClick;
    hooks.pageShown = [](StickyController* note, const QString& page) {
        if (page == logPage) {
            // Raised before the request, which takes the new number with it; a reply still on its
            // way for an earlier visit then no longer matches.
            ++note->feature->remoteLogVisit;
            remoteFillLogPage(note);
        } else if (note->feature->sessionIndex >= 0) {
            // The selected session is written in again from the held record, which also fetches
            // its log tail; the session list is not asked for again.
            remoteShowSession(note);
        }
    };
    hooks.foreignLines = remoteForeignLines;
    return hooks;
}

QString remoteTemplate() {
    const QString keyLine = savedKeys().valid()
                                ? QStringLiteral("키: 저장됨 ✓")
                                : QStringLiteral("키: 미설정 — 위 줄의 [키 설정]을 눌러 k1/k2/k3 입력");
    // The order of the lines carries meaning: the summary section lies between its label and the
    // order line, the order line stands directly above the buttons, and the last line is for
    // status texts.
    return QStringList{QStringLiteral("클로드코드 리모트"),
                       QStringLiteral("세션: (없음) ▾"),
                       summaryLabel,
                       QString(),
                       QStringLiteral("다음 명령: "),
                       QStringLiteral("<보내기>  <요약 새로고침>  <키 설정>  <전체 요약>"),
                       keyLine,
                       QStringLiteral("세션 미연결")}
        .join(u'\n');
}

QString remoteLogPageTemplate() {
    QStringList lines{logTitle};
    // Twelve blanks, as many as remoteLogPageLines, so a full log leaves the page at its height; a
    // shorter one makes it shrink.
    for (int i = 0; i < 12; ++i)
        lines << QString();
    lines << backToken << QStringLiteral("불러오는 중…");
    return lines.join(u'\n');
}

RemoteKeys remoteKeys(StickyController* note) {
    const RemoteKeys typed{featureValue(note, QStringLiteral("k1:")),
                           featureValue(note, QStringLiteral("k2:")),
                           featureValue(note, QStringLiteral("k3:"))};
    // All three typed keys or none: a half-filled form falls back to the saved set, so typed and
    // saved keys are never mixed in one request.
    if (!typed.valid()) return savedKeys();
    // Written only when they changed: every request reads them, and the keychain write is not free.
    if (typed != savedKeys()) {
        KCBundle::set(remoteKeyNames[0], typed.k1);
        KCBundle::set(remoteKeyNames[1], typed.k2);
        KCBundle::set(remoteKeyNames[2], typed.k3);
    }
    return typed;
}

bool remoteHandleClick(StickyController* note, QPointF point) {
    if (!note || !note->feature) return false;
    StickerFeatureState& s = *note->feature;
    if (featureHits(note, QStringLiteral("<키 설정>"), point)) {
        // A further click is taken but adds nothing, else the three entry lines would appear
        // twice.
        if (s.showKeys) return true;
        s.showKeys = true;
        QStringList lines = featureLines(note);
        const int at = featureFindLine(lines, QStringLiteral("키:"), featureForeignLines(note, lines));
        if (at < 0) return true;
        lines[at] = QStringLiteral("키: 아래 3줄 입력 후 [요약 새로고침]");
        // These are the labels remoteKeys looks for; the rising indexes put k1, k2 and k3 in that
        // order under the key line.
        lines.insert(at + 1, QStringLiteral("k1: "));
        lines.insert(at + 2, QStringLiteral("k2: "));
        lines.insert(at + 3, QStringLiteral("k3: "));
        featureReplaceAll(note, lines);
        return true;
    }
    if (featureHits(note, QStringLiteral("<요약 새로고침>"), point)) {
        remoteRefresh(note);
        return true;
    }
    if (featureLineTailHits(note, sessionLabel, arrow, point)) {
        if (s.sessions.isEmpty()) {
            featurePushResult(note, QStringLiteral("세션 목록이 비어있음 — <요약 새로고침>"));
        } else {
            // Steps through the sessions and wraps round: with three of them 0, 1, 2, then 0
            // again; -1 steps to 0.
            s.sessionIndex = int((s.sessionIndex + 1) % s.sessions.size());
            remoteShowSession(note);
        }
        return true;
    }
    if (featureHits(note, QStringLiteral("<보내기>"), point)) {
        remoteSend(note);
        return true;
    }
    if (featureHits(note, QStringLiteral("<전체 요약>"), point)) {
        // No request is made here; the log is asked for by the pageShown hook.
        featurePush(note, logPage);
        return true;
    }
    return false;
}

void remoteRefresh(StickyController* note) {
    if (!note || !note->feature) return;
    // Also the moment when newly typed keys are saved, as remoteKeys writes a changed set to the
    // keychain.
    const RemoteKeys keys = remoteKeys(note);
    if (!keys.valid()) {
        featurePushResult(note, QStringLiteral("3중키(k1,k2,k3)를 먼저 입력하세요"));
        return;
    }
    // Raised before the request goes out, so that a quick reply cannot be followed by a flag
    // nobody lowers. The reply ends it, whatever came of the request.
    note->feature->busy = true;
    const FeatureReplyTarget target = featureReplyTarget(note);
    const bool sent = RemoteAPI::status(base(), keys, [target](const RemoteStatusOutcome& out) {
        featureReplyOnMain(
            target,
            [out](StickyController* n) {
                StickerFeatureState& s = *n->feature;
                const bool listed = out.kind == RemoteStatusOutcome::Kind::listed;
                if (listed) {
                    s.sessions = out.sessions;
                    // The selection is kept by position: index 2 stays with five sessions, becomes
                    // 0 with two and -1 with none.
                    if (s.sessions.isEmpty())
                        s.sessionIndex = -1;
                    else if (s.sessionIndex < 0 || s.sessionIndex >= s.sessions.size())
                        s.sessionIndex = 0;
                }
                // The list is kept whatever page is up; the form is written only on the main page.
                if (!onPage(n, mainPage)) return;
                if (listed && !out.sessions.isEmpty())
                    remoteShowSession(n);
                else if (listed)
                    showNoSession(n);
                // Comes last because remoteShowSession writes the status line itself, and the
                // outcome of the refresh is to be read there.
                featurePushResult(n, out.statusText());
            },
            true);
    });
    if (!sent) {
        // With no request sent no completion will come, so the flag is lowered here.
        note->feature->busy = false;
        return;
    }
    // The reply may take up to the request's time-out; it always lands after this.
    if (onPage(note, mainPage)) featureSetStatus(note, QStringLiteral("조회 중…"));
}

void remoteShowSession(StickyController* note) {
    if (!note || !note->feature) return;
    const QJsonObject* record = selectedSession(*note->feature);
    if (!record) return;
    const RemoteSessionView view = remoteSessionView(*record);
    featureApply(note, [&](QStringList& lines) {
        const ForeignLines foreign = featureForeignLines(note, lines);
        const int session = featureFindLine(lines, sessionLabel, foreign);
        if (session >= 0) lines[session] = remoteSessionLine(view);
        // The marks in `foreign` still fit, as the session line was replaced in place and no line
        // has moved.
        const int summary = featureFindLine(lines, summaryLabel, foreign);
        if (session < 0 || summary < 0) return false;
        int end = int(lines.size());
        for (int i = summary + 1; i < lines.size(); ++i) {
            // Server text in the section may begin with "다음 명령:" as well; only a line not marked
            // foreign ends it.
            if ((foreign.value(i, -1) < 0) && lines[i].startsWith(orderLabel)) {
                end = i;
                break;
            }
        }
        lines.erase(lines.begin() + summary + 1, lines.begin() + end);
        lines.insert(summary + 1, view.summary);
        lines.last() = QStringLiteral("세션 연결됨 · 방금 갱신");
        return true;
    });
    // The record's summary is on show meanwhile; the tail replaces it when it arrives.
    fetchTail(note, view.id);
}

void remoteSend(StickyController* note) {
    if (!note || !note->feature) return;
    StickerFeatureState& s = *note->feature;
    const RemoteKeys keys = remoteKeys(note);
    if (!keys.valid()) {
        featurePushResult(note, QStringLiteral("3중키를 먼저 입력하세요"));
        return;
    }
    const QString order = featureValue(note, orderLabel);
    if (order.isEmpty()) {
        featurePushResult(note, QStringLiteral("다음 명령을 입력하세요"));
        return;
    }
    // Null when no session is selected; the order then goes out without one. The body is built
    // from it before anything can replace the list.
    const QJsonObject* record = selectedSession(s);
    s.busy = true;
    const FeatureReplyTarget target = featureReplyTarget(note);
    RemoteAPI::order(base(), remoteOrderBody(keys, order, record ? remoteSessionId(*record) : std::nullopt),
                     [target, order](const RemoteOrderOutcome& out) {
                         featureReplyOnMain(
                             target,
                             [order, out](StickyController* n) {
                                 // Anything but an accepted order is shown as foreign text, since
                                 // a refusal repeats the server's own words.
                                 featurePushResult(n, out.statusText, 3,
                                                   out.accepted ? FeatureText::own : FeatureText::foreign);
                                 // Typing went on while the order was out: only what was sent is cleared.
                                 if (out.accepted && onPage(n, mainPage) &&
                                     featureValue(n, orderLabel) == order)
                                     featureSetLine(n, orderLabel, QStringLiteral("다음 명령: "));
                             },
                             true);
                     });
}

void remoteFillLogPage(StickyController* note) {
    if (!note || !note->feature) return;
    const QJsonObject* record = selectedSession(*note->feature);
    if (!record) {
        featureSetStatus(note, QStringLiteral("세션을 먼저 선택하세요"));
        return;
    }
    // Copied for the comparison in the reply. The ticket alone does not tell two visits of the
    // page apart: a reply asked for on visit 1 is dropped once the page has been left and opened
    // again as visit 2.
    const int visit = note->feature->remoteLogVisit;
    const FeatureReplyTarget target = featureReplyTarget(note);
    RemoteAPI::log(base(), remoteKeys(note), remoteSessionId(*record).value_or(QString()),
                   [target, visit](const std::optional<QJsonObject>& reply) {
                       featureReplyOnMain(target, [visit, reply](StickyController* n) {
                           // Only onto the visit of the log page that asked.
                           if (!onPage(n, logPage) || n->feature->remoteLogVisit != visit) return;
                           if (!reply) {
                               featureSetStatus(n, QStringLiteral("로그를 불러오지 못했습니다"));
                               return;
                           }
                           QStringList tail = remoteLogTail(*reply, remoteLogPageLines, remoteLogPageWidth);
                           // Counted before the placeholder goes in, so an empty log reports 0
                           // lines and not 1.
                           const qsizetype count = tail.size();
                           if (tail.isEmpty()) tail << QStringLiteral("(로그 없음)");
                           featureApply(n, [&](QStringList& lines) {
                               // Three lines at least, so that the title and the two closing lines
                               // are different ones.
                               if (lines.size() < 3 || lines.first() != logTitle) return false;
                               // Keeps the title, "<뒤로>" and the status line and replaces all
                               // between: a tail of three lines makes a page of 1 + 3 + 2 = 6.
                               lines = QStringList{lines.first()} + tail + lines.mid(lines.size() - 2);
                               lines.last() = QStringLiteral("로그 %1줄 · 방금 갱신").arg(count);
                               return true;
                           });
                       });
                   });
}
