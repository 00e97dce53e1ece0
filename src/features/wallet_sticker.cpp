#include "features/wallet_sticker.h"

#include "account/lumora_session.h"
#include "core/text_rules.h"
#include "core/wallet_codes.h"
#include "features/feature_config.h"
#include "features/feature_expiry.h"
#include "features/feature_form.h"
#include "features/feature_services.h"
#include "net/lumora_messenger_rooms.h"
#include "net/service_reply.h"
#include "notes/sticky_controller.h"

#include <QCoreApplication>
#include <QPointer>
#include <limits>

namespace {

const QString balanceLabel = QStringLiteral("잔액:");
const QString balance2Label = QStringLiteral("잔액2:");

QString assetCode(int index) {
    return QString::fromLatin1(
        StickerFeatureState::assets[std::size_t(index) % StickerFeatureState::assets.size()]);
}

QString assetToken(int index) {
    return assetCode(index) + QStringLiteral(" ▾");
}

// Runs the work on the main thread when the note is still open. The weak reference is taken on the
// main thread, before the request: the completion runs on the network thread.
void onMain(const QPointer<StickyController>& weak, std::function<void(StickyController*)> work) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [weak, work = std::move(work)] {
            if (weak) work(weak);
        },
        Qt::QueuedConnection);
}

QString balanceOf(const QJsonObject& reply, const char* key) {
    const QString k = QString::fromLatin1(key);
    return reply.contains(k) ? ServiceReply::textOf(reply.value(k)) : QStringLiteral("0");
}

void showBalances(StickyController* note, const QJsonObject& reply) {
    QStringList lines = featureLines(note);
    const ForeignLines foreign = featureForeignLines(note, lines);
    const int first = featureFindLine(lines, balanceLabel, foreign);
    const int second = featureFindLine(lines, balance2Label, foreign);
    if (first < 0 || second < 0) {
        featureSetStatus(note, featureDamagedText);
        return;
    }
    // The values are the service's text: one line each, whatever they hold.
    lines[first] = neutraliseForeignLine(QStringLiteral("잔액: LMR ") + balanceOf(reply, "LMR") +
                                         QStringLiteral(" · Qira ") + balanceOf(reply, "Qira"));
    lines[second] = neutraliseForeignLine(QStringLiteral("잔액2: ZEB ") + balanceOf(reply, "ZEB") +
                                          QStringLiteral(" · LMO ") + balanceOf(reply, "LMO"));
    featureReplaceAll(note, lines);
}

void fetchBalances(StickyController* note, const QString& token) {
    const FeatureTicket ticket = featureTicket(note);
    const QPointer<StickyController> weak(note);
    LumoraAPI::wallet(featureServices().vesk, token, [weak, ticket, token](const LumoraAPI::ObjectResult& r) {
        onMain(weak, [ticket, token, r](StickyController* n) {
            // A reply to a request made before a log-out belongs to the old account.
            if (!featureTicketValid(n, ticket)) return;
            if (!r.ok()) {
                const QString text = r.error().text;
                if (text == QStringLiteral("auth")) {
                    veskSessionExpired(n, token);
                    return;
                }
                const QString known = featureWalletErrText(text);
                featureSetLine(n, balanceLabel,
                               QStringLiteral("잔액: 조회 실패(") + (known.isEmpty() ? text : known) + u')',
                               FeatureText::foreign);
                return;
            }
            showBalances(n, r.value());
        });
    });
}

// Balance lines past their label hold the service's text, except the form's own log-in line.
QList<int> walletForeignLines(const StickyController*, const QStringList& lines) {
    QList<int> foreign(lines.size(), -1);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& line = lines[i];
        if (line == walletLoginLine) continue;
        if (line.startsWith(balanceLabel)) foreign[i] = int(balanceLabel.size());
        if (line.startsWith(balance2Label)) foreign[i] = int(balance2Label.size());
    }
    return foreign;
}

void walletOpened(StickyController* note) {
    if (!LumoraSession::shared().token)
        featureSetLine(note, balanceLabel, walletLoginLine);
    else
        walletRefresh(note);
}

void showSendOutcome(StickyController* n, const WalletIntent& intent, const QString& token,
                     const QString& shown, const FeatureSendOutcome& outcome) {
    StickerFeatureState& s = *n->feature;
    s.busy = false;
    switch (outcome.kind) {
    case FeatureSendOutcome::Kind::ok:
        s.walletPaid = intent;
        s.walletPaidAtEdit = s.userEdits;
        featurePushResult(n, QStringLiteral("보냄 → ") + shown + QStringLiteral(" ✓"), 3,
                          FeatureText::foreign);
        walletRefresh(n);
        return;
    case FeatureSendOutcome::Kind::fail:
        if (walletRefusalSettles(outcome.code)) {
            if (outcome.code == QStringLiteral("auth")) {
                veskSessionExpired(n, token);
                return;
            }
            QString m = featureWalletErrText(outcome.code);
            if (featureNeedCanonLink(outcome.code) != 1) m = QStringLiteral("실패: ") + m;
            featurePushResult(n, m);
            return;
        }
        // No code the service is known to settle with: the money may have moved.
        featurePushResult(n,
                          outcome.text.isEmpty() ? QStringLiteral("응답 없음 — 잔액을 확인하세요")
                                                 : QStringLiteral("확인 안 됨(") + outcome.text +
                                                       QStringLiteral(") — 잔액을 확인하세요"),
                          3, FeatureText::foreign);
        walletRefresh(n);
        return;
    case FeatureSendOutcome::Kind::unconfirmed:
        featurePushResult(n, QStringLiteral("응답 없음 — 잔액을 확인하세요"));
        walletRefresh(n);
        return;
    }
}

} // namespace

QString walletTemplate() {
    return QStringList{
        QStringLiteral("루모라 지갑"),      QStringLiteral("잔액: (조회 중…)"),
        QStringLiteral("잔액2: "),          QStringLiteral("받는이: "),
        QStringLiteral("자산: LMR ▾"),      QStringLiteral("금액: "),
        QStringLiteral("메모: "),           QStringLiteral("<보내기>  <새로고침>"),
        QStringLiteral("<정본 지갑 열기>"), QStringLiteral("대기 중 — 받는이와 금액을 입력하세요")}
        .join(u'\n');
}

FeatureKindHooks walletKindHooks() {
    FeatureKindHooks hooks;
    hooks.form = [](StickyController*, const QString&) { return walletTemplate(); };
    hooks.opened = walletOpened;
    hooks.click = walletHandleClick;
    hooks.reset = walletReset;
    hooks.foreignLines = walletForeignLines;
    return hooks;
}

bool walletHandleClick(StickyController* note, QPointF point) {
    if (!note || !note->feature) return false;
    StickerFeatureState& s = *note->feature;
    if (featureHits(note, QStringLiteral("<로그인>"), point)) {
        if (note->app) note->app->presentLoginWindow();
        return true;
    }
    if (featureHits(note, QStringLiteral("<새로고침>"), point)) {
        walletRefresh(note);
        return true;
    }
    if (featureHits(note, QStringLiteral("<정본 지갑 열기>"), point)) {
        if (featureServices().openUrl) featureServices().openUrl(QUrl(FeatureConfig::canonWalletURL()));
        return true;
    }
    if (featureHits(note, assetToken(s.assetIndex), point)) {
        s.assetIndex = featureNextAsset(s.assetIndex);
        s.walletPaid.reset();
        featureSetLine(note, QStringLiteral("자산:"), QStringLiteral("자산: ") + assetToken(s.assetIndex));
        return true;
    }
    if (featureHits(note, QStringLiteral("<보내기>"), point)) {
        walletSubmit(note);
        return true;
    }
    return false;
}

void walletRefresh(StickyController* note) {
    const std::optional<QString> token = LumoraSession::shared().token;
    if (!token) {
        featureSetLine(note, balanceLabel, walletLoginLine);
        return;
    }
    fetchBalances(note, *token);
}

bool walletRefusalSettles(const QString& code) {
    return code == QStringLiteral("auth") || !featureWalletErrText(code).isEmpty();
}

void walletSubmit(StickyController* note) {
    if (!note || !note->feature) return;
    const LumoraSession& session = LumoraSession::shared();
    if (!session.token) {
        featurePushResult(note, QStringLiteral("로그인이 필요합니다"));
        return;
    }
    StickerFeatureState& s = *note->feature;
    // The fields lie below the balances, which are the service's text: read from the form's end.
    const QString to = featureLastValue(note, QStringLiteral("받는이:"));
    const QString amountText = featureLastValue(note, QStringLiteral("금액:"));
    const QString memo = featureLastValue(note, QStringLiteral("메모:"));
    const QString asset = assetCode(s.assetIndex);
    const auto [verdict, message] = featureWalletSubmitJudge(to, amountText);
    if (verdict != 1) {
        featurePushResult(note, message);
        return;
    }
    const qint64 amount = featureParseAmount(amountText);
    const WalletIntent intent{session.lumoraId.value_or(QString()), to, amount, asset, memo};
    // The same transfer again, with no edit since it was confirmed: a second click, not a new payment.
    if (s.walletPaid == intent && s.walletPaidAtEdit == s.userEdits) return;
    const Result<QString, QString> key = UnsettledTransfers::keyFor(intent);
    if (!key.ok()) {
        featurePushResult(note, QStringLiteral("송금 기록을 저장하지 못해 보내지 않았습니다"));
        return;
    }
    const QString idem = key.value();
    const QString shown = to + u' ' + QString::number(amount) + u' ' + asset;
    s.busy = true;
    featurePushResult(note, QStringLiteral("보내는 중… ") + shown, 3, FeatureText::foreign);
    const QString token = *session.token;
    const std::shared_ptr<StickerFeatureState> state = note->feature;
    const QPointer<StickyController> weak(note);
    LumoraAPI::walletSendEx(featureServices().vesk, token, {to, asset, amount, memo, idem},
                            [weak, state, intent, idem, token, shown](const FeatureSendOutcome& outcome) {
                                QMetaObject::invokeMethod(
                                    QCoreApplication::instance(),
                                    [weak, state, intent, idem, token, shown, outcome] {
                                        // The key's fate does not depend on the sticker: it may have closed
                                        // meanwhile.
                                        const bool settles =
                                            outcome.kind == FeatureSendOutcome::Kind::ok ||
                                            (outcome.kind == FeatureSendOutcome::Kind::fail &&
                                             walletRefusalSettles(outcome.code));
                                        if (settles) UnsettledTransfers::settled(idem);
                                        StickyController* n = weak.data();
                                        // The outcome of a transfer still shows after a reset: only a closed
                                        // note misses it.
                                        if (!n || n->feature != state) return;
                                        showSendOutcome(n, intent, token, shown, outcome);
                                    },
                                    Qt::QueuedConnection);
                            });
}

void walletReset(StickyController* note) {
    if (!note || !note->feature) return;
    // The unsettled transfers stay: they belong to the account that made them, and a repeat after the
    // next log-in of that account must carry the same key.
    note->feature->busy = false;
    note->feature->walletPaid.reset();
    QStringList lines = featureLines(note);
    const ForeignLines foreign = featureForeignLines(note, lines);
    if (const int at = featureFindLine(lines, balanceLabel, foreign); at >= 0) lines[at] = walletLoginLine;
    if (const int at = featureFindLine(lines, balance2Label, foreign); at >= 0)
        lines[at] = QStringLiteral("잔액2: ");
    lines.last() = QStringLiteral("로그아웃됨 — <로그인>으로 다시 로그인");
    note->feature->foreignStatus.reset();
    featureReplaceAll(note, lines);
}

qint64 featureParseAmount(const QString& text) {
    const QString t = trimSpacesAndTabs(text);
    if (t.isEmpty()) return -1;
    QString digits;
    for (QChar c : t) {
        if (c == u',') continue;
        if (c < u'0' || c > u'9') return -1;
        digits += c;
    }
    const std::optional<qint64> value = readInteger(digits, 1, std::numeric_limits<qint64>::max());
    return value ? *value : -1;
}

std::pair<int, QString> featureWalletSubmitJudge(const QString& to, const QString& amount) {
    if (trimSpacesAndTabs(to).isEmpty()) return {-1, QStringLiteral("받는이를 입력하세요")};
    if (featureParseAmount(amount) < 0) return {-1, QStringLiteral("금액은 1 이상 정수")};
    return {1, QString()};
}

int featureNextAsset(int index) {
    return index + 1 < 4 ? index + 1 : 0;
}

int featureNeedCanonLink(const QString& code) {
    return code == QStringLiteral("wallet_readonly") ? 1 : -1;
}

QString featurePickCode(const QString& a, const QString& b, const QString& c) {
    if (!a.isEmpty()) return a;
    if (!b.isEmpty()) return b;
    return c;
}
