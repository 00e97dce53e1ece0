#pragma once

#include "core/clock.h"
#include "core/sticker_feature_kind.h"
#include "core/transfer_press.h"

#include <QJsonObject>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <memory>
#include <optional>

class FriendPicker;
class QMessageBox;

// The state of one feature sticker: plain values that the sticker's note, its requests and its timers
// share (held as std::shared_ptr). Its behaviour lives in src/features/.
struct StickerFeatureState {
    explicit StickerFeatureState(StickerFeatureKind k) : kind(k) {}
    ~StickerFeatureState() {
        pollTimer.cancel();
        QObject::disconnect(keyObserver);
    }
    StickerFeatureState(const StickerFeatureState&) = delete;
    StickerFeatureState& operator=(const StickerFeatureState&) = delete;

    static constexpr std::array<const char*, 4> assets{"LMR", "Qira", "ZEB", "LMO"};

    StickerFeatureKind kind;
    bool busy = false; // a request of the sticker is in flight: clicks fall through to the text
    // A click's request is out and its outcome not yet shown; once shown, clicks fall through until
    // `quietUntil` (clock seconds), so a press that was meant for the first click does not act again.
    bool awaitingOutcome = false;
    double quietUntil = 0;
    // Counts the log-out resets: a reply to a request made before one changes nothing.
    int generation = 0;

    // Wallet
    int assetIndex = 0;
    // The transfer the form last sent, and the count of the user's edits then: while the form is
    // unchanged, "<보내기>" resends its key when its outcome is unknown and pays nothing once it is paid.
    std::optional<SentTransfer> walletSent;
    int walletSentAtEdit = 0;
    int userEdits = 0; // changes the user made to the text (never the application's own writes)
    // The open question whether a press repeats an unsettled transfer (its intent and key) or is new.
    std::optional<SentTransfer> walletAsked;
    QPointer<QMessageBox> walletQuestion;
    // The account whose balances the sticker shows, set by a successful answer: a press pays only
    // from it. The account shown last stays known across log-outs, so a press is told when the
    // account changed since.
    std::optional<QString> walletAccount;
    std::optional<QString> walletLastAccount;
    // The account the typed form belongs to: the first one shown, then one the user was told of. After
    // a change, the count of the user's edits when it showed: an edit since makes the form the new one's.
    std::optional<QString> walletFormAccount;
    std::optional<int> walletChangeAtEdit;
    int walletBalanceAsk = 0;          // counts balance requests: only the latest one's answer shows
    bool walletBalancePending = false; // the latest one is out
    bool walletBalanceFailed = false;  // the latest one failed

    // Remote session
    QList<QJsonObject> sessions;
    int sessionIndex = -1;
    bool showKeys = false;
    int remoteLogVisit = 0; // counts showings of the log page: a fill lands only on the one that asked

    // Messenger chat
    std::optional<QString> room;
    std::optional<QString> peer;
    qint64 lastSeq = 0;
    ClockJob pollTimer; // the pending one-shot poll
    QStringList chatLog;
    std::optional<QString> pickedPeer;
    QString peerName;
    qint64 ackedSeq = 0;
    QMetaObject::Connection keyObserver;
    std::shared_ptr<FriendPicker> picker; // the open friend chooser
    std::optional<QString> pendingCid;
    std::optional<QString> pendingCidKey;
    int chatEmptyPolls = 0;

    // Task orders
    QList<QJsonObject> taskRows;
    int taskIndex = -1;
    QString taskScope;
    QString taskAllowed;
    bool taskFull = false;
    bool taskNoScope = false;
    bool taskLoaded = false;
    QString taskDraft;
    QString taskLastClass = QStringLiteral("성공");
    QString taskClassToken;
    int taskLogVisit = 0; // counts the log page's fetches: a reply lands only on its own visit

    // Pages and results of the form
    QStringList results; // newest last
    // The status line's text while it is text from elsewhere: its tokens are then no buttons.
    std::optional<QString> foreignStatus;
    QString pageId = QStringLiteral("main");
    QStringList pageStack; // earlier pages, most recent last
};
