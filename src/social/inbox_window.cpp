#include "social/inbox_window.h"

#include "account/lumora_session.h"
#include "core/user_notice.h"
#include "net/lumora_messenger_rooms.h"
#include "notes/frame_place.h"
#include "platform/system_log.h"
#include "social/social_services.h"
#include "social/social_widgets.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr int W = 340, H = 200;
} // namespace

InboxWindowController::InboxWindowController(Spawn spawn, QObject* parent)
    : QObject(parent), spawn_(std::move(spawn)) {
    window = SocialUi::makeWindow(QStringLiteral("스티커 인박스"), W, H);
    // Opened by a poll, never by the user: showing it must not take the keyboard from a note.
    window->setAttribute(Qt::WA_ShowWithoutActivating, true);
    statusLabel = SocialUi::label(window, QString(), 12);
    place(statusLabel, H, 16, 170, 308, 20);
    contentBox = new QWidget(window);
    place(contentBox, H, 16, 16, 308, 148);
    rows_ = new QVBoxLayout(contentBox);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(10);
    rows_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
}

InboxWindowController::~InboxWindowController() {
    delete window;
}

void InboxWindowController::show(const QList<StickerInboxItem>& items, const QString& owner) {
    account = owner;
    friendItems.clear();
    strangerItems.clear();
    for (const StickerInboxItem& item : items)
        (item.friend_ ? friendItems : strangerItems).append(item);
    rebuild();
    if (friendItems.isEmpty() && strangerItems.isEmpty()) return;
    SocialUi::presentCentred(window, false);
}

QWidget* InboxWindowController::groupRow(const QString& title, const QString& left,
                                         void (InboxWindowController::*leftAction)(), const QString& right,
                                         void (InboxWindowController::*rightAction)()) {
    auto* row = new QWidget;
    row->setFixedSize(308, 56);
    place(SocialUi::label(row, title, 12), 56, 0, 32, 308, 18);
    const auto makeButton = [&](const QString& text, double x, void (InboxWindowController::*action)()) {
        QPushButton* b = SocialUi::button(row, text);
        // Only a click presses these: a key meant for a note must never dismiss someone's sticker.
        b->setFocusPolicy(Qt::NoFocus);
        place(b, 56, x, 0, 148, 28);
        connect(b, &QPushButton::clicked, this, action);
    };
    makeButton(left, 0, leftAction);
    makeButton(right, 158, rightAction);
    return row;
}

void InboxWindowController::endSession() {
    friendItems.clear();
    strangerItems.clear();
    account.clear();
    rebuild();
    window->hide();
}

bool InboxWindowController::sessionStillMine() {
    if (!account.isEmpty() && LumoraSession::shared().lumoraId.value_or(QString()) == account) return true;
    endSession();
    return false;
}

void InboxWindowController::rebuild() {
    while (QLayoutItem* item = rows_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    const qsizetype total = friendItems.size() + strangerItems.size();
    statusLabel->setText(total > 0 ? QStringLiteral("누군가 당신에게 스티커를 붙여놓고 갔습니다")
                                   : QStringLiteral("새 스티커가 없습니다"));
    if (!friendItems.isEmpty())
        rows_->addWidget(groupRow(QStringLiteral("지정한 친구의 스티커 ") + QString::number(friendItems.size()) +
                                      QStringLiteral("장"),
                                  QStringLiteral("한번에 모두 보기"), &InboxWindowController::openAllFriend,
                                  QStringLiteral("나중에"), &InboxWindowController::laterFriend));
    if (!strangerItems.isEmpty())
        rows_->addWidget(groupRow(QStringLiteral("누군가의 스티커 ") + QString::number(strangerItems.size()) +
                                      QStringLiteral("장"),
                                  QStringLiteral("열어보기"), &InboxWindowController::openAllStranger,
                                  QStringLiteral("안 보기"), &InboxWindowController::dismissStranger));
    if (total == 0) window->hide();
}

// A note made from a sticker may show an alert whose event loop runs the next poll, which replaces
// the lists: each action works on the items it took.
void InboxWindowController::openAllFriend() {
    if (!sessionStillMine()) return;
    const QList<StickerInboxItem> taken = friendItems;
    friendItems.clear();
    rebuild();
    QPointer<InboxWindowController> self(this);
    for (const StickerInboxItem& item : taken) {
        if (!self) return;
        spawn_(item);
    }
    if (self) ack(taken);
}

void InboxWindowController::laterFriend() {
    window->hide();
}

void InboxWindowController::ack(const QList<StickerInboxItem>& items) {
    const auto token = LumoraSession::shared().token;
    if (!token) return;
    for (const StickerInboxItem& item : items)
        if (item.room && item.seq)
            LumoraAPI::msgAck(socialServices().vesk, *token, *item.room, *item.seq, [](const LumoraAPI::DoneResult&) {});
}

void InboxWindowController::openAllStranger() {
    if (!sessionStillMine()) return;
    const auto token = LumoraSession::shared().token;
    if (!token) return;
    const QList<StickerInboxItem> taken = strangerItems;
    strangerItems.clear();
    rebuild();
    QPointer<InboxWindowController> self(this);
    for (const StickerInboxItem& item : taken) {
        if (!item.rid) continue;
        const QString rid = *item.rid;
        LumoraAPI::stickerOpen(socialServices().vesk, *token, rid, [self, rid](const LumoraAPI::InboxItemResult& r) {
            onMainWith<InboxWindowController>(self, [r, rid](InboxWindowController* c) {
                if (r.ok()) {
                    c->spawn_(r.value());
                    return;
                }
                systemLog(QStringLiteral("스티커 열람 실패(rid=") + rid + QStringLiteral("): ") + r.error().text);
                UserNotice::alert(QStringLiteral("스티커 열람 실패: ") + r.error().text);
            });
        });
    }
}

void InboxWindowController::dismissStranger() {
    if (!sessionStillMine()) return;
    const auto token = LumoraSession::shared().token;
    if (!token) return;
    const QList<StickerInboxItem> taken = strangerItems;
    strangerItems.clear();
    rebuild();
    for (const StickerInboxItem& item : taken)
        if (item.rid)
            LumoraAPI::stickerDismiss(socialServices().vesk, *token, *item.rid, [](const LumoraAPI::DoneResult&) {});
}

void pollStickerInbox(QObject* owner, std::function<InboxWindowController*()> ensure) {
    const LumoraSession& session = LumoraSession::shared();
    if (!session.token || !session.lumoraId) return;
    QPointer<QObject> weak(owner);
    const QString account = *session.lumoraId;
    LumoraAPI::stickerInbox(socialServices().vesk, *session.token,
                            [weak, ensure, account](const LumoraAPI::InboxResult& r) {
        onMainWith<QObject>(weak, [r, ensure, account](QObject*) {
            if (LumoraSession::shared().lumoraId != account) return; // the poll of an account that is gone
            if (!r.ok()) {
                systemLog(QStringLiteral("스티커 인박스 조회 실패: ") + r.error().text);
                return;
            }
            if (r.value().isEmpty()) return;
            if (InboxWindowController* inbox = ensure()) inbox->show(r.value(), account);
        });
    });
}
