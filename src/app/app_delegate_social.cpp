// The social windows: sending a note or money to a friend, the sticker inbox, received stickers.
#include "account/lumora_session.h"
#include "app/app_delegate.h"
#include "notes/screens.h"
#include "notes/sticky_controller.h"
#include "platform/system_log.h"
#include "social/friend_picker_window.h"
#include "social/inbox_window.h"
#include "social/send_message_window.h"
#include "social/send_money_window.h"
#include "social/sticker_rules.h"

#include <QUuid>
#include <QWidget>

// Opens the windows for sending to a friend and turns stickers from the inbox into notes. A send
// window is built anew for the note it is given and replaces the one before, while the inbox
// window is made when polling first needs it and then kept. watchSession is called before each of
// these windows is created. An item the inbox hands to its callback goes to spawnStickerNote,
// which decodes it and opens the note.
void AppDelegate::presentSendMessage(StickyController* note, SendMode mode) {
    if (!note) return;
    // Deleted at once, so two send windows never exist side by side; deleting null is harmless
    // when there was none.
    delete sendMsgWC.data();
    watchSession();
    sendMsgWC = new SendMessageWindowController(this, note, mode, this);
    sendMsgWC->show();
}

void AppDelegate::presentSendMoney(StickyController* note) {
    if (!note) return;
    delete sendMoneyWC.data();
    watchSession();
    sendMoneyWC = new SendMoneyWindowController(this, note, this);
    sendMoneyWC->show();
}

void AppDelegate::pollStickerInboxIfLoggedIn() {
    // The window is made inside the lambda, so a poll that never calls it creates nothing.
    pollStickerInbox(this, [this] {
        if (!inboxWC) {
            watchSession();
            QPointer<AppDelegate> self(this);
            inboxWC = new InboxWindowController(
                [self](const StickerInboxItem& item) {
                    if (self) self->spawnStickerNote(item);
                },
                this);
        }
        return inboxWC.data();
    });
}

void AppDelegate::spawnStickerNote(const StickerInboxItem& item) {
    // A missing body becomes a failed result, so it shares the error path with one that cannot be
    // decoded.
    const auto body = item.body ? StickerBody::decode(item.body->toUtf8())
                                : Result<StickerBody, QString>::failure(QStringLiteral("no body"));
    if (!body.ok()) {
        systemLog(QStringLiteral("스티커 본문 파싱 실패(room=") + item.room.value_or(QStringLiteral("?")) +
                  QStringLiteral(" seq=") + QString::number(item.seq.value_or(-1)) + QStringLiteral(")"));
        notifyUser(QStringLiteral("스티커 내용을 읽을 수 없습니다"), nullptr);
        return;
    }
    std::optional<ScreenRect> area;
    if (const auto main = screenProvider().mainScreen())
        area = main->visibleFrame;
    else if (const auto all = screenProvider().screens(); !all.isEmpty())
        area = all.first().visibleFrame;
    const ReceivedStickerLook look = receivedStickerLook(body.value(), area, notes.size());
    NoteInit init;
    // The note gets a fresh id of its own; nothing from the sender decides it.
    init.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    init.fields.color = look.color;
    init.frame = look.frame;
    // The text is someone else's: it stays data (never a typed line a mode would run).
    init.text = body.value().text;
    init.fields.fontSize = look.fontSize;
    init.app = this;
    auto* c = new StickyController(init);
    // Sender, room and sequence number are kept for a friend's sticker alone; other notes carry no
    // origin.
    if (item.friend_) {
        c->incomingFrom = item.from;
        c->incomingRoom = item.room;
        c->incomingSeq = item.seq;
    }
    presentNewNote(c);
    c->updateTitle();
}

void AppDelegate::installFriendPicker() {
    // The factory runs for each request and passes ownership of the new picker to the caller.
    FriendPicker::setFactory([](FriendPicker::Request request) -> std::unique_ptr<FriendPicker> {
        return std::make_unique<FriendPickerController>(std::move(request));
    });
}
