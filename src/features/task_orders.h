#pragma once

#include "features/feature_engine.h"

#include <QJsonObject>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class StickyController;
struct StickerFeatureState;

// The task-order sticker: its main page (scope, the latest orders, the selection, the next order),
// submit and cancel, and the log page of one order. Main thread only. Every reply is dropped when the
// note has closed or a log-out reset came after its request.

// A status text and where it came from (service text is foreign: its tokens never hit).
struct TaskStatus {
    QString text;
    FeatureText origin = FeatureText::own;
};

// Main page
QString taskMainText(const StickyController* note, const QString& status);
QString taskScopeLine(const StickerFeatureState* s);
// The order lines; with no rows yet, whether they are on their way depends on `canLoad` (a token to
// ask with).
QStringList taskRowLines(const StickerFeatureState* s, bool canLoad);
QString taskSelectLine(const StickerFeatureState* s);
std::optional<QJsonObject> taskSelectedRow(const StickerFeatureState* s);
// The text of a row's value: a string as it is, a number in decimal, "" when missing.
QString taskRowText(const QJsonObject& row, const QString& key);
// Rewrites the scope, order and select lines in place; the status line too when given.
void taskApplyMain(StickyController* note, const std::optional<TaskStatus>& status);
void taskRefresh(StickyController* note, const std::optional<TaskStatus>& doneNote = std::nullopt);
bool taskHandleClick(StickyController* note, QPointF point);

// Submit and cancel
void taskSubmit(StickyController* note);
void taskCancel(StickyController* note);

// Log page
QString taskLogTitle(const StickerFeatureState* s);
void taskOpenLog(StickyController* note);
void taskFillLogPage(StickyController* note);

// The logged-out state and main page.
void taskResetOnLogout(StickyController* note);

// Calls
// The token a task call may use; nothing = act as logged out.
std::optional<QString> taskToken(const StickyController* note);
using TaskDone = std::function<void(StickyController* note, const QString& cls,
                                    const std::optional<QJsonObject>& reply, const QString& text)>;
// One request to the messenger service. `done` runs once on the main thread with the reply's class:
// before this returns, with "오류" and no reply, when no URL forms (the last class stays); later
// otherwise, and then not at all when the note closed or was reset meanwhile.
void taskCall(StickyController* note, const QString& token, const QByteArray& method, const QString& path,
              const std::optional<QJsonObject>& body, TaskDone done);
// The status of a failed call; nothing for "만료", whose reaction writes its own.
std::optional<TaskStatus> taskFailureText(StickyController* note, const QString& cls,
                                          const std::optional<QJsonObject>& reply, const QString& text,
                                          const QString& token);
