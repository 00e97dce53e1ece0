/*
 * Connects the task-order pages to the service: picks the token, sends a request and turns a
 * failed reply into a status. A reply crosses from the network thread to the main thread, where
 * its class is stored on the note beside the token that was used. The next token check reads that
 * pair, so a reply's class weighs on later calls made with the same token.
 */
#include "account/lumora_session.h"
#include "features/feature_expiry.h"
#include "features/feature_services.h"
#include "features/task_call.h"
#include "features/task_orders.h"
#include "features/task_rules.h"
#include "notes/feature_state.h"
#include "notes/sticky_controller.h"

#include <QCoreApplication>
#include <QPointer>

std::optional<QString> taskToken(const StickyController* note) {
    if (!note || !note->feature) return std::nullopt;
    const std::optional<QString> t = LumoraSession::shared().token;
    if (!t) return std::nullopt;
    const StickerFeatureState& s = *note->feature;
    // The stored class counts only for the token it came from; with a different token the check
    // starts from success.
    const QString last = s.taskClassToken == *t ? s.taskLastClass : TaskClass::success;
    if (featureTaskTokenReusable(*t, last) != 1) return std::nullopt;
    return t;
}

void taskCall(StickyController* note, const QString& token, const QByteArray& method, const QString& path,
              const std::optional<QJsonObject>& body, TaskDone done) {
    // Taken before sending, so the check on arrival can tell whether a reset came in between.
    const FeatureTicket ticket = featureTicket(note);
    QPointer<StickyController> weak(note);
    taskSend(featureServices().vesk.base, method, path, body,
             [weak, ticket, token, done = std::move(done)](const std::optional<TaskReply>& sent) {
                 if (!sent) {
                     // Nothing went out: the caller's own turn, so its busy mark comes off at once.
                     if (weak) done(weak, TaskClass::error, std::nullopt, QString());
                     return;
                 }
                 // A sent request calls back on the network thread, so the note is touched only
                 // inside this queued call. The application object is its target because it does
                 // not go away with the note.
                 QMetaObject::invokeMethod(
                     QCoreApplication::instance(),
                     [weak, ticket, token, done, reply = *sent] {
                         // A reply to a request made before a log-out belongs to the old account.
                         if (!weak || !featureTicketValid(weak, ticket)) return;
                         const QString cls = featureTaskClassify(reply.status, taskErrCode(reply.object));
                         // Stored before `done`, which can reach taskToken again while rewriting
                         // the page and must see this reply's class.
                         weak->feature->taskLastClass = cls;
                         weak->feature->taskClassToken = token;
                         done(weak, cls, reply.object, reply.text);
                     },
                     Qt::QueuedConnection);
             });
}

std::optional<TaskStatus> taskFailureText(StickyController* note, const QString& cls,
                                          const std::optional<QJsonObject>& reply, const QString& text,
                                          const QString& token) {
    if (!note || !note->feature) return std::nullopt;
    StickerFeatureState& s = *note->feature;
    if (cls == TaskClass::expired) {
        veskSessionExpired(note, token);
        return std::nullopt;
    }
    if (cls == TaskClass::outOfScope) {
        const QString scope = reply ? reply->value(QStringLiteral("스코프")).toString() : QString();
        if (!scope.isEmpty()) {
            // taskScopeLine shows this at the next rewrite; a reply that names no scope leaves the
            // earlier one standing.
            s.taskScope = scope;
            s.taskAllowed = taskAllowedText(reply);
            s.taskNoScope = false;
        }
    } else if (cls == TaskClass::noScope) {
        s.taskNoScope = true;
        s.taskScope.clear();
        s.taskAllowed.clear();
    }
    const QString shown = featureTaskFailureNote(cls, reply, text);
    // Only the fixed texts are the form's own; the rest carries what the service said.
    const bool own =
        cls == TaskClass::retry || cls == TaskClass::emptyOrder ||
        (cls == TaskClass::notOwner && !(reply && reply->value(QStringLiteral("안내")).isString() &&
                                         !reply->value(QStringLiteral("안내")).toString().isEmpty()));
    // A notOwner reply with "x" under "안내" is foreign; with an empty or non-string value there it
    // counts as own.
    return TaskStatus{shown, own ? FeatureText::own : FeatureText::foreign};
}
