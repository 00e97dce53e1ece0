#pragma once

#include "core/clock.h"
#include "core/memo_token.h"

#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

// The logged-in user of this process: the messenger session (id, token, name, role) and the memo
// session (owner, token). Each change goes to memory first and then, as one change of the keychain
// bundle, to the keychain; the main thread never waits for it (a change made before the keychain has
// answered is made on its answer, in the order made). Read and written on the main thread only.
class LumoraSession {
public:
    static LumoraSession& shared();

    std::optional<QString> lumoraId;
    std::optional<QString> token;
    std::optional<QString> name;
    std::optional<QString> role;
    std::optional<QString> memoOwner;
    std::optional<QString> memoToken;
    // Why the memo cloud is off, for reports; never stored, and left alone by clear().
    std::optional<QString> memoDisabledReason;

    // Launch: every stored field from the bundle; a missing key (or bundle) leaves the field empty.
    void loadFromKeychain();
    // After the launch's first paint: when the launch did not learn what the keychain holds (its read
    // skipped a keychain remembered as empty, or gave up waiting for one that did not answer in time),
    // reads it off the main thread (or waits for the read still out) and takes the session stored
    // there, unless the session changed since the launch (a log-in or a log-out made before the answer
    // wins; a mere read of the keychain, a sticker's keys, is no change). `done` runs on the main
    // thread with whether a session was taken, once the answer is in; dropped with `owner`. False when
    // there is nothing to read (and `done` never runs).
    bool loadKeychainLeftAtLaunch(QObject* owner, std::function<void(bool found)> done);
    // A unified log-in: the id and its memo session as one record. A messenger session (token, name,
    // role) not known to be this id's goes, in memory and in the stored bundle, whatever account the
    // keychain turns out to hold when it answers. Returns the log-in's number, for isCurrentLogIn().
    quint64 logIn(const QString& id, const QString& memoToken);
    // No log-in or log-out was made since `logIn`: a late reply for it (its messenger log-in) may be
    // stored; otherwise what the user did later wins.
    bool isCurrentLogIn(quint64 logIn) const { return logIn == logIns_; }
    void save(const QString& id, const QString& token, const QString& name, const QString& role);
    void saveMemo(const QString& owner, const QString& token);
    // Another account's id also ends the messenger session held for the previous one: a failed
    // messenger log-in must not leave the old account's token under the new id.
    void adoptId(const QString& id);
    void clearMemo();
    // Log-out: both sessions, every session key of the bundle (other keys stay), and the sync ledger.
    void clear();

    // Who holds what the session allows (the feature stickers, the social windows) hears of each
    // change here instead of looking again and again: `listener` runs after each change of the
    // messenger session by the methods above (the launch's read, a log-in, another account, a
    // log-out), and after announceChange() from whoever writes a field directly. It is dropped with
    // `owner`.
    void onChange(QObject* owner, std::function<void()> listener);
    void announceChange();

    bool isLoggedIn() const { return token && lumoraId; }
    bool isMemoCloudReady() const { return hasUsableMemoToken(nowSeconds()); }
    // True while a memo token is held whose expiry lies after now.
    bool hasUsableMemoToken(double now) const;

private:
    LumoraSession() = default;
    void take(const QMap<QString, QString>& bundle);
    void tellListeners();
    bool changedSinceLaunch_ = false; // by a log-in, a log-out or announceChange(), not by a read
    quint64 logIns_ = 0;              // log-ins and log-outs made in this run
    struct Listener {
        QPointer<QObject> owner;
        std::function<void()> heard;
    };
    QList<Listener> listeners_;
};

// How the guard below reaches the user: the application tells the note (or an alert) and opens the
// log-in sticker. An empty `tell` falls back to an alert; an empty `presentLogin` opens nothing.
struct MemoTokenPrompt {
    std::function<void(const QString& message)> tell;
    std::function<void()> presentLogin;
};

inline const QString memoLoginExpiredText = QStringLiteral("로그인이 만료됐습니다 — 다시 로그인해주세요");

// Runs `body` once: with the memo token while it is valid, else with nothing after telling the user
// and opening the log-in.
void withValidMemoToken(const MemoTokenPrompt& prompt,
                        const std::function<void(std::optional<QString>)>& body, double now = nowSeconds());
