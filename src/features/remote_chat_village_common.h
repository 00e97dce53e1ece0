#pragma once

#include "features/feature_engine.h"

#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <functional>
#include <optional>

class StickyController;

// What the remote, chat and village stickers share.

// Where a reply goes: the note, held weakly, and the state it was asked for. Taken on the main thread
// when the request is made (a completion on the network thread must not touch the note itself).
struct FeatureReplyTarget {
    QPointer<StickyController> note;
    FeatureTicket ticket;
};
FeatureReplyTarget featureReplyTarget(StickyController* note);

// Runs `work` on the main thread while the note is open and still holds the state the ticket was
// taken for (no log-out reset came between). With `endsBusy`, the sticker's busy flag ends in any case.
void featureReplyOnMain(const FeatureReplyTarget& target, std::function<void(StickyController*)> work,
                        bool endsBusy = false);

// Whether the point falls on the token that ends the first line labelled `label` (the form's own
// token after text from elsewhere on the same line, such as a session's "▾" or the chat partner's
// "<친구 선택>"). Foreign text never gives tokens, so the engine's own hit test skips such a line.
std::optional<QRectF> featureLineTailRect(const StickyController* note, const QString& label,
                                          const QString& token);
bool featureLineTailHits(const StickyController* note, const QString& label, const QString& token,
                         QPointF point);
