#pragma once

#include <QString>

// What a wallet send from a feature sticker came to. It lives down here because the messenger calls
// (net/) produce it and the wallet sticker reads it.
struct FeatureSendOutcome {
    enum class Kind {
        ok,          // the service took the transfer; txid is its transaction id
        fail,        // the service refused it, with its code and text
        unconfirmed, // no readable answer: the transfer may or may not have happened
    };
    Kind kind = Kind::unconfirmed;
    QString txid;
    QString code;
    QString text;

    static FeatureSendOutcome ok(QString txid) { return {Kind::ok, std::move(txid), {}, {}}; }
    static FeatureSendOutcome fail(QString code, QString text) {
        return {Kind::fail, {}, std::move(code), std::move(text)};
    }
    static FeatureSendOutcome unconfirmed() { return {}; }
    friend bool operator==(const FeatureSendOutcome&, const FeatureSendOutcome&) = default;
};

// The wallet service's error code as a sentence for the user; "" for a code it does not know, so the
// caller falls back to the service's own text.
QString featureWalletErrText(const QString& code);
