#include "forms/report_sticker.h"
#include "forms/form_sticker.h"

#include "account/cloud_link_state.h"
#include "account/lumora_session.h"
#include "forms/form_clicks.h"
#include "forms/form_services.h"
#include "forms/form_tokens.h"
#include "net/lumora_report.h"
#include "notes/note_host.h"
#include "notes/note_views.h"
#include "notes/sticky_controller.h"

#include <QCoreApplication>
#include <QPointer>

QString reportStickerText(const QString& prefill, const QString& diagnostics) {
    return reportHeader + "\n\n" + reportPrompt + "\n" + prefill + "\n\n" + reportFooterMark + " " +
           diagnostics + "\n(메모 내용은 보내지 않습니다)\n\n" + reportSendToken + "  " + reportCancelToken;
}

QString reportUserText(const QString& text) {
    const QStringList lines = text.split('\n');
    const QString promptStart = reportPrompt.left(8);
    qsizetype prompt = -1;
    for (qsizetype i = 0; i < lines.size() && prompt < 0; ++i)
        if (lines[i].startsWith(promptStart)) prompt = i;
    if (prompt < 0) return {};
    qsizetype footer = lines.size();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].startsWith(reportFooterMark)) {
            footer = i;
            break;
        }
    }
    if (prompt + 1 >= footer) return {};
    return lines.mid(prompt + 1, footer - prompt - 1).join('\n').trimmed();
}

QString crashReportPrefill(const QString& marker) {
    // The marker is "time<TAB>reason"; empty pieces (a marker that starts with a tab) are skipped.
    return QStringLiteral("(지난 실행이 예기치 않게 종료됐습니다 — ") +
           marker.split(u'\t', Qt::SkipEmptyParts).value(0) + ")";
}

QString reportDiagnosticsNow() {
    return LumoraReport::diagnostics(
        {LumoraSession::shared().memoOwner, CloudLinkState::shared().summaryForReport()});
}

StickyController* makeReportSticker(NoteHost* app, const std::optional<ScreenRect>& visibleFrame,
                                    const QString& prefill) {
    auto* note =
        new StickyController(centredFormStickerInit(app, 3 /* 복숭아 */, visibleFrame, reportStickerSize));
    note->reportMode = true;
    note->setApplicationText(reportStickerText(prefill, reportDiagnosticsNow()));
    note->updateTitle();
    return note;
}

bool reportModeHandleClick(StickyController* note, QPointF point) {
    if (!note || !note->reportMode || note->reportBusy) return false;
    if (loginClickHits(note, reportCancelToken, point)) {
        if (note->app) note->app->closeReportNote(note);
        return true;
    }
    if (!loginClickHits(note, reportSendToken, point)) return false;
    const QString text = reportUserText(note->textView->text());
    if (text.isEmpty()) {
        loginAppendLine(note, reportEmptyText);
        return true;
    }
    note->reportBusy = true;
    loginAppendLine(note, QStringLiteral("보내는 중…"));
    const LumoraReport::AccountPieces account{LumoraSession::shared().memoOwner,
                                              CloudLinkState::shared().summaryForReport()};
    QPointer<StickyController> weak(note);
    LumoraReport::send(formServices().appServer, text, account, [weak](const LumoraReport::ReportResult& r) {
        // Always on a later turn of the main loop, also when the call failed before sending.
        QMetaObject::invokeMethod(
            qApp,
            [weak, r] {
                if (!weak) return;
                weak->reportBusy = false;
                if (!r.ok()) {
                    loginAppendLine(weak, QStringLiteral("보내기 실패: ") + r.error());
                    return;
                }
                loginAppendLine(weak, QStringLiteral("접수됐습니다 ✓ 번호 ") + r.value());
                formServices().clock->after(reportCloseDelaySeconds, weak, [weak] {
                    if (weak && weak->app) weak->app->closeReportNote(weak);
                });
            },
            Qt::QueuedConnection);
    });
    return true;
}
