#pragma once

#include "core/clock.h"
#include "core/sticker_feature_kind.h"

#include <QJsonObject>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <optional>

// A wallet transfer as the user asked for it. Compared field by field, so a recipient or memo that
// holds the separator of some joined text can never make two transfers one intent. The account is
// the one that made the transfer: a log-in as someone else never inherits its key.
struct WalletIntent {
    QString account;
    QString to;
    qint64 amount = 0;
    QString asset;
    QString memo;
    friend bool operator==(const WalletIntent&, const WalletIntent&) = default;
};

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
    // Counts the log-out resets: a reply to a request made before one changes nothing.
    int generation = 0;

    // Wallet
    int assetIndex = 0;
    std::optional<WalletIntent> walletPendingIntent; // the last transfer not known to be settled
    std::optional<QString> walletPendingIdem;        // and its idempotency key

    // Remote session
    QList<QJsonObject> sessions;
    int sessionIndex = -1;
    bool showKeys = false;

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
    QPointer<QObject> picker; // the open friend chooser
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

    // Pages and results of the form
    QStringList results; // newest last
    // The status line's text while it is text from elsewhere: its tokens are then no buttons.
    std::optional<QString> foreignStatus;
    QString pageId = QStringLiteral("main");
    QStringList pageStack; // earlier pages, most recent last
};
