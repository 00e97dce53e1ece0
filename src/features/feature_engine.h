#pragma once

#include "core/sticker_feature_kind.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class StickyController;
struct StickerFeatureState;

// The line-form engine every feature sticker writes and reads its form through. Main thread only.
// Every write goes through the note's setApplicationText: it is never the user's edit, never undone
// by the user, never saved. See src/features/README.md.

// Where a text written into the form came from. Text from elsewhere (a server, a peer) has its line
// breaks made blanks before it is written, and on the status line it makes that line foreign: its
// tokens then never hit.
enum class FeatureText { own, foreign };

// What a kind gives the engine. Every member may be empty.
struct FeatureKindHooks {
    // The form of a page: "main", and "log" where the kind has one.
    std::function<QString(StickyController* note, const QString& page)> form;
    // Right after the sticker opened with its main form: the first fetch.
    std::function<void(StickyController* note)> opened;
    // A click on any page but "log" that hit none of the engine's own tokens; true when it was taken.
    std::function<bool(StickyController* note, QPointF point)> click;
    // After featurePush or featureBack showed a page (fill a log page, re-show the main page).
    std::function<void(StickyController* note, const QString& page)> pageShown;
    // The log-out reset: the sticker's logged-out state and form.
    std::function<void(StickyController* note)> reset;
    // An account logged in (after none or another): show its data.
    std::function<void(StickyController* note)> loggedIn;
    // Where text from elsewhere starts in each line (-1: none; see ForeignLines). Its tokens never
    // hit, its labels name no line, and the user edits no line that holds some.
    std::function<QList<int>(const StickyController* note, const QStringList& lines)> foreignLines;
};
const FeatureKindHooks& featureKindHooks(StickerFeatureKind kind);

// Reading
QStringList featureLines(const StickyController* note);
// The foreign lines of the current text: the kind's, and the status line while it holds foreign text.
QList<int> featureForeignLines(const StickyController* note, const QStringList& lines);
QString featureValue(const StickyController* note, const QString& label);
// The value of the last line with the label: for a field below text from elsewhere.
QString featureLastValue(const StickyController* note, const QString& label);

// Writing. A line that cannot be found puts the damage text on the status line and answers false.
void featureReplaceAll(StickyController* note, const QStringList& lines);
bool featureApply(StickyController* note, const std::function<bool(QStringList& lines)>& change);
bool featureSetLine(StickyController* note, const QString& prefix, const QString& line,
                    FeatureText origin = FeatureText::own);
void featureSetBlock(StickyController* note, const QString& marker, const QStringList& block);
bool featureSetSection(StickyController* note, const QString& after, const QString& before,
                       const QStringList& lines);
void featureSetStatus(StickyController* note, const QString& text, FeatureText origin = FeatureText::own);
// Keeps the newest `keep` results; a village shows them between "행동:" and "힌트:", every other kind
// shows the newest on the status line.
void featurePushResult(StickyController* note, const QString& text, int keep = 3,
                       FeatureText origin = FeatureText::own);

// Tokens: the glyph rectangle of the n-th occurrence (from 0, foreign lines skipped) in the text
// view's viewport coordinates, grown 4 points left and right and 3 above and below.
std::optional<QRectF> featureTokenRect(const StickyController* note, const QString& token,
                                       int occurrence = 0);
bool featureHits(const StickyController* note, const QString& token, QPointF point);
bool featureHits(const StickyController* note, const QString& token, int occurrence, QPointF point);

// Pages
QString featureTemplate(StickyController* note, StickerFeatureKind kind, const QString& page);
void featurePush(StickyController* note, const QString& page);
void featureBack(StickyController* note);

// The click router: true when the click was taken (it then goes no further).
bool featureHandleClick(StickyController* note, QPointF point);
// The edit lock, asked by the text view before every user edit.
bool featureShouldChangeText(const StickyController* note, int position, int removed,
                             const QString& inserted);

// Makes a note a feature sticker of the kind: state, edit lock, no undo. Its text is left as it is.
void makeFeatureNote(StickyController* note, StickerFeatureKind kind);
// The kind's main form, as presentFeature writes it into a new sticker.
void featureShowMainForm(StickyController* note);

// Whether a reply still belongs to the sticker: the note is open, still this kind's, and no log-out
// reset came between the request and the reply.
struct FeatureTicket {
    std::shared_ptr<StickerFeatureState> state;
    int generation = 0;
};
FeatureTicket featureTicket(const StickyController* note);
bool featureTicketValid(const StickyController* note, const FeatureTicket& ticket);
