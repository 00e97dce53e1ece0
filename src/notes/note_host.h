#pragma once

#include "core/sticker_feature_kind.h"
#include "notes/screen_rect.h"
#include "notes/screens.h"

#include <QList>
#include <QObject>
#include <QPointF>
#include <QString>
#include <functional>
#include <optional>

class QAction;
class QMenu;
class StickyController;

// How a note goes to a friend: its text as a message, or the whole note as a sticker.
enum class SendMode { text, sticker };

// The memo cloud credentials of the session, as a note needs them for an attachment.
struct MemoCredentials {
    QString token;
    std::optional<QString> owner;
};

// What a note asks of the application that owns it: the few delegate operations a note may call.
// The application delegate is the one host; a note keeps only a weak reference to it.
class NoteHost : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void scheduleSave() = 0;
    virtual void scheduleCloudSave() = 0;
    virtual StickyController* note(const QString& id) const = 0;
    // The user closes a note: an empty one goes at once, any other after a confirmation.
    virtual void removeNote(StickyController* c) = 0;
    virtual std::optional<ScreenInfo> screenContaining(ScreenPoint p) const = 0;

    // The open notes in their order.
    virtual QList<StickyController*> openNotes() const { return {}; }
    // A message about this note's own action (never a background one).
    virtual void notifyUser(const QString& message, StickyController* note);
    virtual void presentLoginWindow() {}
    // The memo token and owner while the token's expiry lies after now; nothing otherwise.
    virtual std::optional<MemoCredentials> usableMemoCredentials() const { return std::nullopt; }
    // A click in a note's body, offered to the text forms first, then (with Alt) to word translation;
    // true when one of them took it. The point is in the text view's viewport coordinates.
    virtual bool noteBodyClicked(StickyController*, QPointF, Qt::KeyboardModifiers) { return false; }
    // The private profile file; empty when there is none to read or append to.
    virtual QString profileStorePath() const { return {}; }
    // Closes a sticker that is never saved: out of the list, no save, no deletion record.
    virtual void closeFeatureNote(StickyController*) {}
    // The application's menu, shown as a note header's context menu; nothing without one.
    virtual QMenu* applicationMenu() { return nullptr; }
    // Moves a note to another set (none: the shared set); true when the note is now in that set,
    // false when the move was refused (no usable memo token).
    virtual bool moveNoteToSet(StickyController*, const std::optional<QString>&) { return false; }
    // This computer's own set.
    virtual std::optional<QString> hostSetName() const;
    // The "세트로 이동" item of a note's link menu, its submenu owned by `parent`; none without one.
    virtual QAction* buildSetMoveMenuItem(StickyController*, QMenu* /*parent*/) { return nullptr; }

    // The text forms' requests. Closing a form note orders it out and takes it off the list, without a
    // save or a deletion record, and empties the named slot when it holds this very note.
    virtual void closeLoginNote(StickyController* c) { closeFeatureNote(c); }
    virtual void closeReportNote(StickyController* c) { closeFeatureNote(c); }
    virtual void closeUploadNote(StickyController* c) { closeFeatureNote(c); }
    virtual void closeFeedNote(StickyController* c) { closeFeatureNote(c); }
    // Brings the open sticker of a feature forward or opens one.
    virtual void presentFeature(StickerFeatureKind) {}
    // Puts every open feature sticker into its logged-out form.
    virtual void featureResetAllOnLogout() {}
    // Asks the feed for this owner and opens its stickers.
    virtual void presentFeedStickers(const QString&) {}
    virtual void cloudSyncPullMerge() {}
    // Takes a set's notes off this computer (the caller dropped it from the loaded sets).
    virtual void unloadSetFromScreen(const QString&) {}
    // The social windows a note's envelope menu opens; each presentation replaces the previous window.
    virtual void presentSendMessage(StickyController*, SendMode) {}
    virtual void presentSendMoney(StickyController*) {}
    // A yes/no question near a note; `onConfirm` runs only on yes.
    virtual void presentConfirmSticker(StickyController*, const QString& /*title*/,
                                       const QString& /*message*/, const QString& /*confirmLabel*/,
                                       std::function<void()> /*onConfirm*/) {}
};
