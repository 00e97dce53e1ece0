/*
 * Carries replies from the network thread back to a sticker on the main thread, and finds a form
 * token that closes a line holding other text. A caller takes a target before it sends and hands
 * it to the completion, which queues its work here; the ticket is checked again just before that
 * work runs. The click test is built on the token's rectangle, so a line without the token is
 * never hit.
 */
#include "features/remote_chat_village_common.h"

#include "features/feature_form.h"
#include "notes/feature_state.h"
#include "notes/note_views.h"
#include "notes/sticky_controller.h"
#include "notes/text_origin.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTextCursor>

FeatureReplyTarget featureReplyTarget(StickyController* note) {
    return {note, featureTicket(note)};
}

void featureReplyOnMain(const FeatureReplyTarget& target, std::function<void(StickyController*)> work,
                        bool endsBusy) {
    // Queued, so the work runs in a later turn of the main event loop even when the caller is
    // already on that thread.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [target, endsBusy, work = std::move(work)] {
            // The flag is reached through the ticket, not the note, so it falls even when the work
            // is skipped; it falls first because the work may start a new request.
            if (endsBusy && target.ticket.state) target.ticket.state->busy = false;
            if (target.note && featureTicketValid(target.note, target.ticket)) work(target.note);
        },
        Qt::QueuedConnection);
}

std::optional<QRectF> featureLineTailRect(const StickyController* note, const QString& label,
                                          const QString& token) {
    if (!note || !note->textView) return std::nullopt;
    const QStringList lines = featureLines(note);
    const int at = featureFindLine(lines, label, featureForeignLines(note, lines));
    if (at < 0 || !lines[at].endsWith(token)) return std::nullopt;
    // Each earlier line counts its length plus one for the break: lines of 3 and 5 characters put
    // the third at 4 + 6 = 10.
    int position = 0;
    for (int i = 0; i < at; ++i)
        position += int(lines[i].size()) + 1;
    position += int(lines[at].size() - token.size());
    // The same text typed by the user at the line's end is not the form's.
    const QBitArray own = applicationCharacters(note->textView->document());
    for (int i = position; i < position + int(token.size()); ++i)
        if (i >= own.size() || !own.testBit(i)) return std::nullopt;
    QTextCursor c(note->textView->document());
    c.setPosition(position);
    const QRect from = note->textView->cursorRect(c);
    c.setPosition(position + int(token.size()));
    const QRect to = note->textView->cursorRect(c);
    // A token broken over two screen lines is taken at its first part.
    const qreal right = to.top() == from.top() ? to.left() : note->textView->viewport()->width();
    const QRectF glyphs(QPointF(from.left(), from.top()), QPointF(right, from.bottom()));
    // Widened a little on each side, so a click just beside the glyphs still counts.
    return glyphs.adjusted(-4, -3, 4, 3);
}

bool featureLineTailHits(const StickyController* note, const QString& label, const QString& token,
                         QPointF point) {
    const auto r = featureLineTailRect(note, label, token);
    return r && r->contains(point);
}
