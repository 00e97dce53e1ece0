/*
 * Sends money from the logged-in account to a chosen friend while guarding against paying twice.
 * doSend checks session, recipient and amount, builds a WalletIntent and lets pressStep choose
 * between a new key, a resend under the old key, a question, or no send. send puts the key in
 * flight; its reply settles the key in UnsettledTransfers or leaves it open when the outcome is
 * undecided. sent and sentAtChange remember the last transfer, formChanges shows whether the form
 * has changed since, and asked holds the transfer a question is about. Settlements reported
 * elsewhere arrive through heardSettlement.
 */
#include "social/send_money_window.h"

#include "account/lumora_session.h"
#include "core/lumora_config.h"
#include "core/text_rules.h"
#include "features/feature_config.h"
#include "features/feature_expiry.h"
#include "features/wallet_sticker.h"
#include "net/lumora_messenger_rooms.h"
#include "notes/frame_place.h"
#include "notes/note_fonts.h"
#include "notes/plain_text_widgets.h"
#include "notes/sticky_controller.h"
#include "social/amount_colour.h"
#include "social/friend_choice.h"
#include "social/friend_filter.h"
#include "social/social_services.h"

#include <QComboBox>
#include <QJsonValue>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>

namespace {

// A label whose text also wraps inside a word: a transaction id is one long word, and is shown whole.
class WrappingLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    // Draws text() itself in place of QLabel's painting, so rich text plays no part here. Colour,
    // alignment and margins still come from the label.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(palette().color(foregroundRole()));
        QTextOption option(alignment());
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        painter.drawText(QRectF(contentsRect()), text(), option);
    }
};

constexpr int W = 340, H = 470;
const QString needLogin = QStringLiteral("로그인이 필요합니다");
} // namespace

// The first part is the name in the popup, the second the code sent to the service and looked up
// in the wallet answer. The popup is filled in this order, so its row number indexes this list.
const QList<QPair<QString, QString>>& SendMoneyWindowController::assets() {
    static const QList<QPair<QString, QString>> list{{QStringLiteral("젭"), QStringLiteral("ZEB")},
                                                     {QStringLiteral("키라"), QStringLiteral("Qira")},
                                                     {QStringLiteral("루모라원"), QStringLiteral("LMR")},
                                                     {QStringLiteral("루모라"), QStringLiteral("LMO")}};
    return list;
}

SendMoneyWindowController::SendMoneyWindowController(NoteHost* host, StickyController* n, QObject* parent)
    : QObject(parent), app(host), note(n) {
    window = SocialUi::makeWindow(QStringLiteral("송금"), W, H);
    place(SocialUi::label(window, QStringLiteral("받는 사람 — 친구 명단에서 선택"), 12, true), H, 20, 438,
          280, 18);
    friendFilterField = SocialUi::field(window, QStringLiteral("이니셜/아이디로 빠른 찾기"), 11);
    place(friendFilterField, H, 20, 412, 300, 24);
    connect(friendFilterField, &QLineEdit::returnPressed, this,
            &SendMoneyWindowController::applyFriendFilter);
    connect(friendFilterField, &QLineEdit::textEdited, this, &SendMoneyWindowController::applyFriendFilter);
    friendsBox = SocialUi::list(window);
    place(friendsBox.scroll, H, 20, 308, 300, 98);
    place(SocialUi::label(window, QStringLiteral("선택된 받는 사람")), H, 20, 284, 280, 18);
    toField = SocialUi::field(window, QStringLiteral("명단에서 선택"));
    toField->setReadOnly(true);
    toField->setFocusPolicy(Qt::NoFocus);
    place(toField, H, 20, 258, 280, 24);
    place(SocialUi::label(window, QStringLiteral("자산")), H, 20, 230, 100, 18);
    assetPopup = new QComboBox(window);
    for (const auto& asset : assets())
        assetPopup->addItem(asset.first, asset.second);
    place(assetPopup, H, 20, 204, 140, 24);
    // activated fires on the user's choice even of the same entry, so choosing an asset again
    // refreshes its balance. The change counter below uses currentIndexChanged, which needs a real
    // change.
    connect(assetPopup, &QComboBox::activated, this, &SendMoneyWindowController::refreshBalance);
    place(SocialUi::label(window, QStringLiteral("금액 (정수만)")), H, 170, 230, 130, 18);
    amountField = SocialUi::field(window, QStringLiteral("예: 10"));
    place(amountField, H, 170, 204, 130, 24);
    balanceLabel = SocialUi::label(window, QString(), 11, false, QPalette::WindowText, 0.6);
    place(balanceLabel, H, 20, 178, 280, 18);
    place(SocialUi::label(window, QStringLiteral("메모")), H, 20, 152, 280, 18);
    memoField = SocialUi::field(window, QString());
    place(memoField, H, 20, 126, 280, 24);
    sendButton = SocialUi::button(window, QStringLiteral("송금"));
    place(sendButton, H, 20, 80, 120, 28);
    connect(sendButton, &QPushButton::clicked, this, &SendMoneyWindowController::doSend);
    // After any change of the form "송금" is a new press: the transfer sent before no longer counts.
    const auto formChanged = [this] { ++formChanges; };
    connect(amountField, &QLineEdit::textChanged, this, formChanged);
    connect(memoField, &QLineEdit::textChanged, this, formChanged);
    connect(assetPopup, &QComboBox::currentIndexChanged, this, formChanged);
    statusLabel = new WrappingLabel(window);
    statusLabel->setTextFormat(Qt::PlainText);
    statusLabel->setFont(noteSized(statusLabel->font(), 11));
    // The longer messages (a transfer whose answer was lost, a long transaction id) wrap down into
    // the room of their own under the button.
    statusLabel->setWordWrap(true);
    statusLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    place(statusLabel, H, 20, 8, 300, 66);
    UnsettledTransfers::onSettled(
        this, [this](const UnsettledTransfers::Settlement& settled) { heardSettlement(settled); });
}

SendMoneyWindowController::~SendMoneyWindowController() {
    delete window;
}

void SendMoneyWindowController::setStatus(const QString& text) {
    statusLabel->setText(text);
}

void SendMoneyWindowController::show() {
    // Set at each opening and before loadFriends, which captures it to recognise an answer meant
    // for an earlier account.
    account = LumoraSession::shared().lumoraId.value_or(QString());
    SocialUi::presentCentred(window, true);
    refreshBalance();
    loadFriends();
}

void SendMoneyWindowController::loadFriends() {
    const auto token = LumoraSession::shared().token;
    if (!token) {
        setStatus(needLogin);
        return;
    }
    QPointer<SendMoneyWindowController> self(this);
    // This local holds the account; the member of the same name holds a transfer.
    const QString asked = account;
    LumoraAPI::friendList(socialServices().vesk, *token, [self, asked](const LumoraAPI::UsersResult& r) {
        onMainWith<SendMoneyWindowController>(self, [r, asked](SendMoneyWindowController* c) {
            if (c->account != asked) return; // another account's friends
            if (!r.ok()) {
                c->setStatus(r.error().text);
                return;
            }
            if (adoptFriendList(r.value(), c->allFriends, c->friendIDs, c->selectedTo)) c->toField->clear();
            c->applyFriendFilter();
        });
    });
}

void SendMoneyWindowController::applyFriendFilter() {
    const QList<LumoraUser> shown = 친구명단필터(allFriends, friendFilterField->text());
    SocialUi::clearRows(friendsBox);
    if (shown.isEmpty()) {
        SocialUi::addRow(friendsBox,
                         SocialUi::label(nullptr,
                                         allFriends.isEmpty()
                                             ? QStringLiteral("(친구 없음 — 먼저 친구를 등록하세요)")
                                             : QStringLiteral("(일치 없음)"),
                                         11, false, QPalette::WindowText, 0.4));
        return;
    }
    QPointer<SendMoneyWindowController> self(this);
    for (const LumoraUser& u : shown) {
        auto* row = new QWidget;
        row->setFixedSize(280, 56);
        SocialUi::avatar(row, colorFromHex(u.avatarHex))->move(12, 12);
        auto* b =
            new QPushButton(plainButtonText(u.id + QStringLiteral(" (") + u.name + QLatin1Char(')')), row);
        b->setFlat(true);
        b->setStyleSheet(QStringLiteral("text-align: left;"));
        b->setGeometry(54, 16, 220, 24);
        connect(b, &QPushButton::clicked, this, [self, id = u.id] {
            if (self) self->pickTo(id);
        });
        SocialUi::addRow(friendsBox, row);
    }
}

void SendMoneyWindowController::pickTo(const QString& id) {
    if (id.isEmpty() || !friendIDs.contains(id)) return;
    // Compared before selectedTo is overwritten. Picking the same friend again is no change, so
    // the next press still counts as the transfer sent before.
    if (id != selectedTo) ++formChanges;
    selectedTo = id;
    toField->setText(id);
    setStatus(QStringLiteral("받는사람: ") + id);
}

QString SendMoneyWindowController::selectedAssetCode() const {
    const int i = assetPopup->currentIndex();
    // QComboBox gives -1 when nothing is selected; row 0 then stands in, which keeps the index
    // inside assets().
    return assets()[i < 0 ? 0 : i].second;
}

void SendMoneyWindowController::refreshBalance() {
    const auto token = LumoraSession::shared().token;
    if (!token) {
        balanceLabel->setText(needLogin);
        return;
    }
    const QString code = selectedAssetCode();
    QPointer<SendMoneyWindowController> self(this);
    LumoraAPI::wallet(socialServices().vesk, *token, [self, code](const LumoraAPI::ObjectResult& r) {
        onMainWith<SendMoneyWindowController>(self, [r, code](SendMoneyWindowController* c) {
            // A slow answer for an asset the user has since left must not show under the new one.
            if (c->selectedAssetCode() != code) return;
            if (!r.ok()) {
                c->balanceLabel->setText(r.error().text);
                return;
            }
            const QJsonValue v = r.value().value(code);
            const double d = v.toDouble();
            // Shows only a JSON number that is whole and below 2^53 in size, where a double holds
            // each whole number exactly. So 12 shows as 12, while 12.5, a text or a missing code
            // shows as "?".
            const bool whole = v.isDouble() && d == std::floor(d) && std::abs(d) < 9.007199254740992e15;
            c->balanceLabel->setText(QStringLiteral("잔액: ") +
                                     (whole ? QString::number(qint64(d)) : QStringLiteral("?")));
        });
    });
}

void SendMoneyWindowController::endSession() {
    window->hide();
    allFriends.clear();
    friendIDs.clear();
    selectedTo.clear();
    toField->clear();
    SocialUi::clearRows(friendsBox);
    balanceLabel->clear();
    setStatus(needLogin);
    sent.reset();
    // With this empty, a reply still on its way settles its key but changes nothing in the window.
    inFlight.clear();
    // Reset before the question closes: should closing report a choice, answered() finds nothing
    // asked and leaves the status alone.
    asked.reset();
    if (question) question->close();
    account.clear();
}

void SendMoneyWindowController::doSend() {
    const LumoraSession& s = LumoraSession::shared();
    if (!s.token || !s.lumoraId) {
        setStatus(needLogin);
        return;
    }
    // The recipient and the friend list were read under the account the window opened with.
    if (*s.lumoraId != account) {
        endSession();
        return;
    }
    if (!inFlight.isEmpty()) return; // the same press again while the service works
    QString to;
    switch (checkRecipient(selectedTo, friendIDs, to)) {
    case RecipientCheck::none:
        setStatus(QStringLiteral("친구 명단에서 받는 사람을 선택하세요"));
        return;
    case RecipientCheck::notFriend:
        setStatus(QStringLiteral("친구 명단에 없는 대상입니다 — 먼저 친구로 등록하세요"));
        toField->clear();
        loadFriends();
        return;
    case RecipientCheck::ok:
        break;
    }
    const auto amount = validAmount(trimSpacesAndTabs(amountField->text()));
    if (!amount) {
        setStatus(QStringLiteral("금액은 1 이상의 정수만 가능합니다"));
        return;
    }
    // The form is read once, here. Later steps work on copies of this intent, so edits made while
    // a question or a reply is pending do not alter the transfer.
    const WalletIntent intent{*s.lumoraId, to, *amount, selectedAssetCode(), memoField->text()};
    // The last transfer counts only while the form is as it was then. With sentAtChange 3 and
    // formChanges 3, sent is passed on; one more keystroke makes it 4, an empty optional goes in,
    // and only the unsettled transfers can still reveal a repeat.
    const PressStep step =
        pressStep(intent, sentAtChange == formChanges ? sent : std::optional<SentTransfer>(),
                  UnsettledTransfers::read());
    switch (step.kind) {
    case PressStep::Kind::alreadyPaid:
    case PressStep::Kind::notSent:
        setStatus(step.text);
        return;
    case PressStep::Kind::resend:
        send(intent, step.key, true);
        return;
    case PressStep::Kind::ask: {
        // Set before the question opens, because answered() ignores a choice whose key is not held
        // here.
        asked = SentTransfer{intent, step.key, false};
        setStatus(QStringLiteral("확인되지 않은 지난 송금과 같습니다 — 다시 보낼지 고르세요"));
        QPointer<SendMoneyWindowController> self(this);
        question = askRepeatOrNew(window, intent, *socialServices().clock,
                                  [self, intent, key = step.key](TransferChoice choice) {
                                      if (self) self->answered(intent, key, choice);
                                  });
        return;
    }
    case PressStep::Kind::sendNew:
        sendNew(intent);
        return;
    }
}

void SendMoneyWindowController::answered(const WalletIntent& intent, const QString& key,
                                         TransferChoice choice) {
    // The question no longer stands once its transfer settled or the window ended.
    if (!asked || asked->key != key) return;
    // Cleared before acting, so a second answer to the same question does nothing.
    asked.reset();
    if (choice == TransferChoice::none) {
        setStatus(QStringLiteral("보내지 않았습니다"));
        return;
    }
    // Time has passed since the press: after a change of account, or with another transfer in
    // flight, the choice is dropped.
    if (LumoraSession::shared().lumoraId != account || !inFlight.isEmpty()) return;
    if (choice == TransferChoice::repeat)
        send(intent, key, true);
    else
        sendNew(intent);
}

void SendMoneyWindowController::sendNew(const WalletIntent& intent) {
    // The key is obtained from UnsettledTransfers before anything goes out. If that fails the
    // transfer is not sent, since without a key a repeat could not be tied to it.
    const Result<QString, QString> key = UnsettledTransfers::newKey(intent);
    if (!key.ok()) {
        setStatus(key.error());
        return;
    }
    send(intent, key.value(), false);
}

// Applies an outcome that may come from another window. It counts in two cases: the key is the one
// being asked about, or it belongs to the last transfer, not yet paid, whose own reply is not
// awaited here. Anything else returns untouched.
void SendMoneyWindowController::heardSettlement(const UnsettledTransfers::Settlement& settled) {
    if (asked && asked->key == settled.key) {
        // The transfer asked about becomes the last one sent, tied to the form as it is now. Once
        // marked paid below, it reaches pressStep as paid on the next press of the unchanged form.
        sent = *asked;
        sentAtChange = formChanges;
        asked.reset();
        if (question) question->close();
    } else if (!sent || sent->paid || sent->key != settled.key || inFlight == settled.key) {
        return;
    }
    if (settled.txid) {
        sent->paid = true;
        setStatus(earlierTransferPaidText(*settled.txid));
        refreshBalance();
        return;
    }
    // Without a txid the transfer was refused, so the next press is judged without it.
    sent.reset();
    setStatus(settled.text.isEmpty() ? featurePickCode(featureWalletErrText(settled.code), settled.code, {})
                                     : settled.text);
}

// Sends the transfer with this key; `resent` when the key went out before (its answer is then the
// earlier transfer's outcome).
void SendMoneyWindowController::send(const WalletIntent& intent, const QString& key, bool resent) {
    const std::optional<QString> token = LumoraSession::shared().token;
    if (!token) {
        setStatus(needLogin);
        return;
    }
    // Stored before the call, so an unconfirmed reply leaves them in place and the next press on
    // the unchanged form can be judged against this transfer and key.
    sent = SentTransfer{intent, key, false};
    sentAtChange = formChanges;
    // Marks the awaited reply: doSend ignores presses while it is set, and the handler below
    // updates the window only for this key.
    inFlight = key;
    setStatus(QStringLiteral("송금 중…"));
    const LumoraAPI::WalletTransfer t{intent.to, intent.asset, intent.amount, intent.memo, key};
    QPointer<SendMoneyWindowController> self(this);
    LumoraAPI::walletSend(
        socialServices().vesk, *token, t,
        [self, intent, key, resent, token = *token](const LumoraAPI::WalletSendOutcome& outcome) {
            // Queued on the application object and not on the controller, because the key must be
            // settled even if the window is gone when the reply comes.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, intent, key, resent, token, outcome] {
                    // A confirmed answer alone is not enough. Success settles the key; a refusal
                    // does so only when walletRefusalSettles accepts its code. An unconfirmed
                    // outcome settles nothing, so the key stays open for a repeat.
                    const bool settles =
                        outcome.confirmed() &&
                        (outcome.answer->ok() || walletRefusalSettles(outcome.answer->error().code));
                    // The key's fate does not depend on the window: it may have closed meanwhile. The other
                    // windows hear of it after this one has shown it.
                    const auto settle = [&] {
                        if (!settles) return;
                        if (outcome.answer->ok())
                            UnsettledTransfers::settled({key, outcome.answer->value(), {}, {}});
                        else
                            UnsettledTransfers::settled({key, std::nullopt, outcome.answer->error().code,
                                                         outcome.answer->error().text});
                    };
                    SendMoneyWindowController* c = self.data();
                    // A gone window or a different key, as after endSession, means nobody here
                    // waits for this reply: the key is settled if decided, and no field changes.
                    if (!c || c->inFlight != key) return settle();
                    // Cleared ahead of the exits below, so an unconfirmed reply does not leave the
                    // send button blocked.
                    c->inFlight.clear();
                    if (c->account != intent.account)
                        return settle(); // the window has ended with its session
                    // This proves neither payment nor refusal, so sent and the key both stay. The
                    // balance is read again to let the user compare.
                    if (!outcome.confirmed()) {
                        c->setStatus(QStringLiteral("전송 결과를 확인하지 못했습니다 — 잔액을 확인하세요"));
                        c->refreshBalance();
                        return;
                    }
                    const Result<QString, MsgErr>& answer = *outcome.answer;
                    const bool mine = c->sent && c->sent->key == key;
                    if (answer.ok()) {
                        // Marked before settle() runs, so this window's own report, if it comes
                        // back to heardSettlement, is ignored there.
                        if (mine) c->sent->paid = true;
                        c->setStatus(resent ? earlierTransferPaidText(answer.value())
                                            : QStringLiteral("완료: ") + answer.value());
                        c->refreshBalance();
                        return settle();
                    }
                    // Dropped before settle() for the same reason. A refusal that decides nothing
                    // keeps sent, so the next press can still be matched to this key.
                    if (mine && settles) c->sent.reset();
                    const MsgErr& err = answer.error();
                    if (err.code == QLatin1String("wallet_readonly")) {
                        QString page = FeatureConfig::canonWalletURL();
                        if (page.startsWith(QLatin1String("https://"))) page.remove(0, 8);
                        c->setStatus(QStringLiteral("보내기는 정본 지갑에서 — ") + page);
                    } else {
                        c->setStatus(err.text);
                    }
                    // The refusal may show in the code or in the text, so both are tested; the
                    // token passed is the one this call used.
                    if (err.code == QLatin1String("auth") || err.text == QLatin1String("auth"))
                        veskSessionExpired(c->note, token);
                    settle();
                },
                Qt::QueuedConnection);
        });
}
