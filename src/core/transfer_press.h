#pragma once

#include "core/unsettled_transfers.h"

#include <QString>
#include <optional>

// What a press of a paying window's send button does, over plain values: the wallet sticker's
// "<보내기>" and the send-money window's "송금" follow the same rule.

// The transfer a window's form last sent, kept while the form is unchanged since.
struct SentTransfer {
    WalletIntent intent;
    QString key;
    bool paid = false; // confirmed; else its outcome is unknown
    friend bool operator==(const SentTransfer&, const SentTransfer&) = default;
};

struct PressStep {
    enum class Kind {
        sendNew,     // a new transfer: a new key
        resend,      // the window's own unconfirmed transfer again: `key`
        ask,         // the intent matches an unsettled transfer the window did not send with this form
        alreadyPaid, // the unchanged form was just paid: nothing goes
        notSent,     // the store could not be used: `text` says why
    };
    Kind kind = Kind::sendNew;
    QString key;
    QString text;
    friend bool operator==(const PressStep&, const PressStep&) = default;
};

// `sent` is the window's last transfer, none once its form has changed. The window's own retry keeps
// its key whatever the store says; a match in the store from elsewhere (another window, an earlier
// run, this window before its form changed) is asked about, never guessed.
PressStep pressStep(const WalletIntent& intent, const std::optional<SentTransfer>& sent,
                    const UnsettledTransfers::Reading& store);

// What the user is told of a paid transfer: a resent key's answer is the earlier transfer's outcome.
QString earlierTransferPaidText(const QString& txid);
inline const QString alreadyPaidText = QStringLiteral("이미 처리된 송금입니다 — 또 보내려면 양식을 바꾸세요");
// The question of a press that matches an unsettled transfer, with its two answers.
QString repeatQuestionText(const WalletIntent& intent);
inline const QString repeatAnswerText = QStringLiteral("지난 송금 다시 보내기(&R)");
inline const QString newAnswerText = QStringLiteral("새 송금으로 보내기(&N)");
