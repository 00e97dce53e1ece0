#pragma once

#include "platform/secret_store.h"

#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>

// Every keychain write goes through one writer: one write at a time, each on a worker thread of its
// own, so the main thread never blocks on the keychain.
//
// - A write that arrives while another runs is parked; parked writes keep the newest value per account
//   and run one after another once the writer is free.
// - A watchdog gives up on a write that runs longer than the timeout: the writer is "stuck" until that
//   call returns. Writes keep being parked meanwhile (newest value per account), so when the keychain
//   comes back it holds the newest session, not the one that hung.
// - A failed or given-up write shows the failure toast once per writer (once per run), on the main thread.
// - A waiting caller (a background thread) blocks at most the timeout; every answer that is not a
//   confirmed result is notConfirmed.
//
// Locking: `lock` of State guards busy, stuck, generation, pending and notified. It is held only for short
// state changes, never across a keychain call or a wait, and the writer takes no other lock while
// holding it (see KCBundle for the order).
class KeychainWriter {
public:
    using Toast = std::function<void(const QString& message, double seconds)>;

    KeychainWriter(std::shared_ptr<SecretStore> store, std::chrono::milliseconds timeout, Toast toast);
    ~KeychainWriter();
    KeychainWriter(const KeychainWriter&) = delete;
    KeychainWriter& operator=(const KeychainWriter&) = delete;

    // Stores value under account. With deleteAfter, those accounts are removed from the keychain once
    // this value, or a newer one parked for the same account, is stored successfully.
    qint32 write(const QString& account, const QString& value, bool wait,
                 const QStringList& deleteAfter = {});

    // Schedules the failure toast on the main thread, the first time only.
    void notifyOnce();

    bool stuck() const;

    // Waits up to `limit` until no write runs and none is parked; false when some are still on their
    // way (a hung keychain). A process that ends right after a write needs this, since the writes run
    // on threads of their own that the end would cut off.
    bool settle(std::chrono::milliseconds limit);

private:
    struct State;
    std::shared_ptr<State> state_;
};

namespace KCWriter {
inline constexpr double timeout = 8.0;         // seconds: the watchdog and the longest wait of a caller
inline constexpr qint32 notConfirmed = -25308; // dropped, parked, not waited for, or timed out
inline const QString failToast = QStringLiteral("키체인 저장 실패 — 이번 실행만 로그인 유지");

// The process-wide writer (see KC in keychain.h). `wait` is true exactly when the caller is not on
// the main thread.
qint32 write(const QString& account, const QString& value, bool wait);
bool failed(qint32 status);
void notifyOnce();
// Also waits for a keychain answer that changes of this run still wait for (KeychainBundle::settle).
bool settle(std::chrono::milliseconds limit);
// The calling convention of every writer of the keychain: true off the main thread, so the main thread
// never blocks on the keychain and a background caller knows the outcome of its write.
bool shouldWait();
} // namespace KCWriter
