#include "core/transfer_press.h"

#include "core/text_rules.h"

PressStep pressStep(const WalletIntent& intent, const std::optional<SentTransfer>& sent,
                    const UnsettledTransfers::Reading& store) {
    using K = PressStep::Kind;
    if (sent && sent->intent == intent)
        return sent->paid ? PressStep{K::alreadyPaid, {}, alreadyPaidText}
                          : PressStep{K::resend, sent->key, {}};
    using P = UnsettledTransfers::Reading::Problem;
    if (store.problem == P::unreadable) return {K::notSent, {}, UnsettledTransfers::notReadText};
    if (store.problem == P::setAside) return {K::notSent, {}, UnsettledTransfers::setAsideText};
    if (const auto earlier = UnsettledTransfers::latestFor(store, intent)) return {K::ask, earlier->key, {}};
    return {K::sendNew, {}, {}};
}

QString earlierTransferPaidText(const QString& txid) {
    // The whole id: the user may need it to look the transfer up, and a cut one reads as whole.
    return QStringLiteral("지난 송금이 처리되었습니다 (") + neutraliseForeignLine(txid) + u')';
}

QString repeatQuestionText(const WalletIntent& intent) {
    return QStringLiteral("확인되지 않은 지난 송금과 같습니다: ") +
           neutraliseControls(graphemeCut(intent.to, 40)) + u' ' + QString::number(intent.amount) + u' ' +
           neutraliseControls(graphemeCut(intent.asset, 10)) +
           QStringLiteral("\n그 송금을 다시 보낼까요, 새 송금으로 보낼까요?");
}
