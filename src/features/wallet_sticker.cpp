#include "features/wallet_sticker.h"

#include "account/lumora_session.h"
#include "core/text_rules.h"
#include "core/wallet_codes.h"
#include "features/feature_config.h"
#include "features/feature_expiry.h"
#include "features/feature_form.h"
#include "features/feature_services.h"
#include "features/transfer_question.h"
#include "net/lumora_messenger_rooms.h"
#include "net/service_reply.h"
#include "notes/note_views.h"
#include "notes/sticky_controller.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPointer>
#include <limits>

namespace {

const QString balanceLabel = QStringLiteral("잔액:");
const QString balance2Label = QStringLiteral("잔액2:");
const QString accountLabel = QStringLiteral("계정:");
const QString loggedOutStatus = QStringLiteral("로그아웃됨 — <로그인>으로 다시 로그인");
const QString loggingInStatus = QStringLiteral("로그인됨 — 잔액을 불러오는 중…");
const QString idleStatus = QStringLiteral("대기 중 — 받는이와 금액을 입력하세요");

// The account line names whose balances and press the sticker shows. A form kept from before it had
// one gets it above the status line.
void setAccountLine(QStringList& lines, const ForeignLines& foreign, const QString& line) {
    const int at = featureFindLine(lines, accountLabel, foreign);
    if (at >= 0)
        lines[at] = line;
    else
        lines.insert(std::max<qsizetype>(lines.size() - 1, 0), line);
}

QString accountLine(const QString& account) {
    // The id is the service's text: one line, whatever it holds.
    return neutraliseForeignLine(QStringLiteral("계정: ") + account);
}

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

bool showBalances(StickyController* note, const QJsonObject& reply, const QString& account) {
    QStringList lines = featureLines(note);
    const ForeignLines foreign = featureForeignLines(note, lines);
    const int first = featureFindLine(lines, balanceLabel, foreign);
    const int second = featureFindLine(lines, balance2Label, foreign);
    if (first < 0 || second < 0) {
        featureSetStatus(note, featureDamagedText);
        return false;
    }
    // The values are the service's text: one line each, whatever they hold.
    lines[first] = neutraliseForeignLine(QStringLiteral("잔액: LMR ") + balanceOf(reply, "LMR") +
                                         QStringLiteral(" · Qira ") + balanceOf(reply, "Qira"));
    lines[second] = neutraliseForeignLine(QStringLiteral("잔액2: ZEB ") + balanceOf(reply, "ZEB") +
                                          QStringLiteral(" · LMO ") + balanceOf(reply, "LMO"));
    setAccountLine(lines, foreign, accountLine(account));
    StickerFeatureState& s = *note->feature;
    if (!s.walletFormAccount) s.walletFormAccount = account;
    if (*s.walletFormAccount != account) {
        // What is typed was typed for the former account: the user hears of the change before a press
        // pays from this one.
        if (!s.walletChangeAtEdit) s.walletChangeAtEdit = s.userEdits;
        lines.last() =
            QStringLiteral("계정이 바뀌었습니다 — 이제 이 계정의 잔액입니다, 보낼 내용을 확인하세요");
        s.foreignStatus.reset();
    } else if (lines.last() == loggingInStatus || lines.last() == loggedOutStatus) {
        lines.last() = idleStatus;
        s.foreignStatus.reset();
    }
    featureReplaceAll(note, lines);
    return true;
}

void fetchBalances(StickyController* note, const QString& token) {
    StickerFeatureState& s = *note->feature;
    const int ask = ++s.walletBalanceAsk;
    s.walletBalancePending = true;
    const std::optional<QString> account = LumoraSession::shared().lumoraId;
    const FeatureTicket ticket = featureTicket(note);
    const QPointer<StickyController> weak(note);
    LumoraAPI::wallet(featureServices().vesk, token,
                      [weak, ticket, token, ask, account](const LumoraAPI::ObjectResult& r) {
                          onMain(weak, [ticket, token, ask, account, r](StickyController* n) {
                              // A reply to a request made before a log-out belongs to the old account, and
                              // one overtaken by a later request no longer says what the sticker shows.
                              if (!featureTicketValid(n, ticket) || n->feature->walletBalanceAsk != ask)
                                  return;
                              StickerFeatureState& s = *n->feature;
                              s.walletBalancePending = false;
                              // The account changed under the request: the watch asks again for the new one.
                              if (LumoraSession::shared().lumoraId != account) return;
                              if (!r.ok()) {
                                  s.walletAccount.reset();
                                  s.walletBalanceFailed = true;
                                  const QString text = r.error().text;
                                  if (text == QStringLiteral("auth")) {
                                      veskSessionExpired(n, token);
                                      return;
                                  }
                                  const QString known = featureWalletErrText(text);
                                  featureSetLine(n, balanceLabel,
                                                 QStringLiteral("잔액: 조회 실패(") +
                                                     (known.isEmpty() ? text : known) + u')',
                                                 FeatureText::foreign);
                                  return;
                              }
                              if (!showBalances(n, r.value(), account.value_or(QString()))) return;
                              // From now on a press pays from this account: its balances are what the sticker
                              // shows.
                              s.walletAccount = account;
                              s.walletLastAccount = account;
                              s.walletBalanceFailed = false;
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
        if (line.startsWith(accountLabel)) foreign[i] = int(accountLabel.size());
    }
    return foreign;
}

QString refusalText(const QString& code) {
    QString m = featureWalletErrText(code);
    if (featureNeedCanonLink(code) != 1) m = QStringLiteral("실패: ") + m;
    return m;
}

// Another window settled a transfer: the sticker that shows it unconfirmed, or asks about it, shows
// how it ended.
void heardSettlement(StickyController* n, const UnsettledTransfers::Settlement& settled) {
    StickerFeatureState& s = *n->feature;
    if (s.walletAsked && s.walletAsked->key == settled.key) {
        s.walletSent = *s.walletAsked;
        s.walletSentAtEdit = s.userEdits;
        s.walletAsked.reset();
        if (s.walletQuestion) s.walletQuestion->close();
    } else if (!s.walletSent || s.walletSent->paid || s.walletSent->key != settled.key) {
        return;
    }
    if (settled.txid) {
        s.walletSent->paid = true;
        featurePushResult(n, earlierTransferPaidText(*settled.txid), 3, FeatureText::foreign);
        walletRefresh(n);
        return;
    }
    s.walletSent.reset();
    if (settled.code != QStringLiteral("auth")) featurePushResult(n, refusalText(settled.code));
}

void walletOpened(StickyController* note) {
    const QPointer<StickyController> weak(note);
    const std::shared_ptr<StickerFeatureState> state = note->feature;
    UnsettledTransfers::onSettled(note, [weak, state](const UnsettledTransfers::Settlement& settled) {
        if (weak && weak->feature == state) heardSettlement(weak, settled);
    });
    if (!LumoraSession::shared().token) {
        featureSetLine(note, balanceLabel, walletLoginLine);
        featureApply(note, [](QStringList& lines) {
            setAccountLine(lines, {}, QStringLiteral("계정: 로그인 필요"));
            return true;
        });
    } else
        walletRefresh(note);
}

void showSendOutcome(StickyController* n, const QString& key, bool resent, const QString& token,
                     const QString& shown, const FeatureSendOutcome& outcome) {
    StickerFeatureState& s = *n->feature;
    s.busy = false;
    const bool mine = s.walletSent && s.walletSent->key == key;
    switch (outcome.kind) {
    case FeatureSendOutcome::Kind::ok:
        if (mine) s.walletSent->paid = true;
        featurePushResult(n,
                          resent ? earlierTransferPaidText(outcome.txid)
                                 : QStringLiteral("보냄 → ") + shown + QStringLiteral(" ✓"),
                          3, FeatureText::foreign);
        walletRefresh(n);
        return;
    case FeatureSendOutcome::Kind::fail:
        if (walletRefusalSettles(outcome.code)) {
            if (mine) s.walletSent.reset();
            if (outcome.code == QStringLiteral("auth")) {
                veskSessionExpired(n, token);
                return;
            }
            featurePushResult(n, refusalText(outcome.code));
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

// Sends the transfer with this key; `resent` when the key went out before (its answer is then the
// earlier transfer's outcome).
void sendTransfer(StickyController* note, const WalletIntent& intent, const QString& key, bool resent) {
    StickerFeatureState& s = *note->feature;
    const std::optional<QString> token = LumoraSession::shared().token;
    if (!token) {
        featurePushResult(note, QStringLiteral("로그인이 필요합니다"));
        return;
    }
    s.walletSent = SentTransfer{intent, key, false};
    s.walletSentAtEdit = s.userEdits;
    const QString shown = intent.to + u' ' + QString::number(intent.amount) + u' ' + intent.asset;
    s.busy = true;
    featurePushResult(note, QStringLiteral("보내는 중… ") + shown, 3, FeatureText::foreign);
    const std::shared_ptr<StickerFeatureState> state = note->feature;
    const QPointer<StickyController> weak(note);
    LumoraAPI::walletSendEx(
        featureServices().vesk, *token, {intent.to, intent.asset, intent.amount, intent.memo, key},
        [weak, state, key, resent, token = *token, shown](const FeatureSendOutcome& outcome) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [weak, state, key, resent, token, shown, outcome] {
                    // The outcome of a transfer still shows after a reset: only a closed note misses it.
                    StickyController* n = weak.data();
                    if (n && n->feature == state) showSendOutcome(n, key, resent, token, shown, outcome);
                    // The key's fate does not depend on the sticker: it may have closed meanwhile. The
                    // other windows hear of it after this one has shown it.
                    if (outcome.kind == FeatureSendOutcome::Kind::ok)
                        UnsettledTransfers::settled({key, outcome.txid, {}, {}});
                    else if (outcome.kind == FeatureSendOutcome::Kind::fail &&
                             walletRefusalSettles(outcome.code))
                        UnsettledTransfers::settled({key, std::nullopt, outcome.code, outcome.text});
                },
                Qt::QueuedConnection);
        });
}

void sendNewTransfer(StickyController* note, const WalletIntent& intent) {
    const Result<QString, QString> key = UnsettledTransfers::newKey(intent);
    if (!key.ok()) {
        featurePushResult(note, key.error());
        return;
    }
    sendTransfer(note, intent, key.value(), false);
}

void askRepeat(StickyController* note, const WalletIntent& intent, const QString& key) {
    StickerFeatureState& s = *note->feature;
    s.walletAsked = SentTransfer{intent, key, false};
    featurePushResult(note, QStringLiteral("확인되지 않은 지난 송금과 같습니다 — 다시 보낼지 고르세요"));
    const QPointer<StickyController> weak(note);
    const std::shared_ptr<StickerFeatureState> state = note->feature;
    Clock& clock = featureServices().clock ? *featureServices().clock : Clock::real();
    s.walletQuestion =
        askRepeatOrNew(note->window, intent, clock, [weak, state, intent, key](TransferChoice choice) {
            // The question no longer stands once the transfer settled, the account went or the note closed.
            if (!weak || weak->feature != state || !state->walletAsked || state->walletAsked->key != key)
                return;
            state->walletAsked.reset();
            if (choice == TransferChoice::none) {
                featurePushResult(weak, QStringLiteral("보내지 않았습니다"));
                return;
            }
            if (LumoraSession::shared().lumoraId != intent.account) return;
            if (choice == TransferChoice::repeat)
                sendTransfer(weak, intent, key, true);
            else
                sendNewTransfer(weak, intent);
        });
}

} // namespace

QString walletTemplate() {
    return QStringList{QStringLiteral("루모라 지갑"),
                       QStringLiteral("잔액: (조회 중…)"),
                       QStringLiteral("잔액2: "),
                       QStringLiteral("받는이: "),
                       QStringLiteral("자산: LMR ▾"),
                       QStringLiteral("금액: "),
                       QStringLiteral("메모: "),
                       QStringLiteral("<보내기>  <새로고침>"),
                       QStringLiteral("<정본 지갑 열기>"),
                       QStringLiteral("계정: (조회 중…)"),
                       idleStatus}
        .join(u'\n');
}

FeatureKindHooks walletKindHooks() {
    FeatureKindHooks hooks;
    hooks.form = [](StickyController*, const QString&) { return walletTemplate(); };
    hooks.opened = walletOpened;
    hooks.click = walletHandleClick;
    hooks.reset = walletReset;
    hooks.loggedIn = [](StickyController* note) {
        // The status line follows the session: the log-out line goes with the log-in.
        if (featureLines(note).constLast() == loggedOutStatus) featureSetStatus(note, loggingInStatus);
        walletRefresh(note);
    };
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
        s.walletSent.reset();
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

QString walletNotShownText(const StickerFeatureState& s, const std::optional<QString>& account) {
    if (s.walletBalanceFailed)
        return QStringLiteral(
            "잔액을 불러오지 못해 보내지 않았습니다 — 다시 불러옵니다, 확인한 뒤 다시 누르세요");
    if (s.walletLastAccount && s.walletLastAccount != account)
        return QStringLiteral("계정이 바뀌어 잔액을 새로 불러옵니다 — 확인한 뒤 다시 누르세요");
    return QStringLiteral("잔액을 불러오는 중입니다 — 잔액이 보인 뒤 다시 누르세요");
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
    // No payment from an account whose balances the sticker does not show.
    if (s.walletAccount != session.lumoraId) {
        featurePushResult(note, walletNotShownText(s, session.lumoraId));
        if (!s.walletBalancePending) walletRefresh(note);
        // Told of the change now: the balances that come next are the ones this press was refused for.
        if (s.walletLastAccount && s.walletLastAccount != session.lumoraId) {
            s.walletFormAccount = session.lumoraId;
            s.walletChangeAtEdit.reset();
        }
        return;
    }
    // A form typed for another account pays nothing until the user has been told whose money it is now.
    if (s.walletFormAccount != s.walletAccount) {
        const bool editedSince = s.walletChangeAtEdit && *s.walletChangeAtEdit != s.userEdits;
        s.walletFormAccount = s.walletAccount;
        s.walletChangeAtEdit.reset();
        if (!editedSince) {
            // The id is the service's text: the status line holds it as such.
            featurePushResult(
                note,
                QStringLiteral("계정이 ") + s.walletAccount.value_or(QString()) +
                    QStringLiteral("(으)로 바뀌어 보내지 않았습니다 — 받는이와 금액을 확인한 뒤 "
                                   "다시 누르세요"),
                3, FeatureText::foreign);
            return;
        }
    }
    // The fields lie below the balances, which are the service's text: read from the form's end.
    const QString to = featureLastValue(note, QStringLiteral("받는이:"));
    const QString amountText = featureLastValue(note, QStringLiteral("금액:"));
    const QString memo = featureLastValue(note, QStringLiteral("메모:"));
    const auto [verdict, message] = featureWalletSubmitJudge(to, amountText);
    if (verdict != 1) {
        featurePushResult(note, message);
        return;
    }
    const WalletIntent intent{session.lumoraId.value_or(QString()), to, featureParseAmount(amountText),
                              assetCode(s.assetIndex), memo};
    const std::optional<SentTransfer> sent =
        s.walletSentAtEdit == s.userEdits ? s.walletSent : std::optional<SentTransfer>();
    const PressStep step = pressStep(intent, sent, UnsettledTransfers::read());
    switch (step.kind) {
    case PressStep::Kind::alreadyPaid:
    case PressStep::Kind::notSent:
        featurePushResult(note, step.text);
        return;
    case PressStep::Kind::resend:
        sendTransfer(note, intent, step.key, true);
        return;
    case PressStep::Kind::ask:
        askRepeat(note, intent, step.key);
        return;
    case PressStep::Kind::sendNew:
        sendNewTransfer(note, intent);
        return;
    }
}

void walletReset(StickyController* note) {
    if (!note || !note->feature) return;
    // The unsettled transfers stay: they belong to the account that made them, and a repeat after the
    // next log-in of that account must carry the same key.
    StickerFeatureState& s = *note->feature;
    s.busy = false;
    s.walletAccount.reset();
    s.walletBalancePending = false;
    s.walletBalanceFailed = false;
    s.walletAsked.reset();
    if (s.walletQuestion) s.walletQuestion->close();
    QStringList lines = featureLines(note);
    const ForeignLines foreign = featureForeignLines(note, lines);
    if (const int at = featureFindLine(lines, balanceLabel, foreign); at >= 0) lines[at] = walletLoginLine;
    if (const int at = featureFindLine(lines, balance2Label, foreign); at >= 0)
        lines[at] = QStringLiteral("잔액2: ");
    setAccountLine(lines, foreign, QStringLiteral("계정: 로그인 필요"));
    lines.last() = loggedOutStatus;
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
