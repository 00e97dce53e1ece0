// The envelope menu of a note and the reply to a received sticker.
#include "account/lumora_session.h"
#include "features/feature_expiry.h"
#include "net/lumora_messenger_rooms.h"
#include "notes/note_views.h"
#include "notes/sticky_controller.h"
#include "platform/system_log.h"
#include "social/private_send.h"
#include "social/social_services.h"
#include "social/sticker_rules.h"
#include "social/vesk_menu_icons.h"

#include <QAction>
#include <QMenu>
#include <QWidget>

namespace {

// The note is the receiver of the connection, so Qt drops the link if the note is destroyed while
// the menu is open. The symbol's name is also kept as the item's data.
QAction* veskMenuItem(QMenu* menu, const QString& title, const QString& symbol, StickyController* note,
                      void (StickyController::*action)()) {
    QAction* item = menu->addAction(veskMenuIcon(symbol, menu->palette().color(QPalette::WindowText), 13), title);
    // Some platforms and styles hide menu icons unless an action asks for them.
    item->setIconVisibleInMenu(true);
    item->setData(symbol);
    QObject::connect(item, &QAction::triggered, note, action);
    return item;
}

} // namespace

QMenu* StickyController::makeVeskMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    // `popup` returns at once, so the menu has to delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The login state is read while the menu is built, and `showVeskMenu` builds a new menu for
    // each opening.
    if (LumoraSession::shared().isLoggedIn()) {
        veskMenuItem(menu, QStringLiteral("루모라벡로 보내기"), QStringLiteral("message"), this,
                     &StickyController::openSendMessage);
        veskMenuItem(menu, QStringLiteral("젭/키라/루모라 보내기"), QStringLiteral("wonsign.circle"), this,
                     &StickyController::openSendMoney);
        veskMenuItem(menu, QStringLiteral("스티커로 붙이기…"), QStringLiteral("note.text"), this,
                     &StickyController::openSendSticker);
        // Only a note that came from someone has a person to reply to.
        if (incomingFrom)
            veskMenuItem(menu, QStringLiteral("답장 더하기(보낸 친구에게)"), QStringLiteral("arrowshape.turn.up.left"),
                         this, &StickyController::replyToSticker);
    } else {
        veskMenuItem(menu, QStringLiteral("로그인이 필요합니다 (클릭하여 로그인)"),
                     QStringLiteral("person.crop.circle.badge.exclamationmark"), this, &StickyController::openLogin);
    }
    return menu;
}

void StickyController::showVeskMenu(QWidget* button) {
    // Without a button the menu hangs from the note's window. The point (0, height) is the
    // anchor's lower left corner, so the menu opens just below it.
    QWidget* anchor = button ? button : static_cast<QWidget*>(window);
    makeVeskMenu(anchor)->popup(anchor->mapToGlobal(QPoint(0, anchor->height())));
}

void StickyController::openSendMessage() {
    if (app) app->presentSendMessage(this, SendMode::text);
}

void StickyController::openSendSticker() {
    if (app) app->presentSendMessage(this, SendMode::sticker);
}

void StickyController::openSendMoney() {
    if (app) app->presentSendMoney(this);
}

void StickyController::openLogin() {
    if (app) app->presentLoginWindow();
}

// Runs in steps: ask the user, open the direct room with the sender, then send this note as a
// sticker into that room. Each step waits for an answer, so the note is held by a `QPointer` and
// looked up again after each wait.
void StickyController::replyToSticker() {
    if (!incomingFrom || !LumoraSession::shared().token) return;
    QPointer<StickyController> self(this);
    askBeforeSendingPrivateNote(this, [self] {
        // The note, its sender or the login may have gone while the question was open, so all
        // three are checked again.
        const auto token = LumoraSession::shared().token;
        if (!self || !self->incomingFrom || !token) return;
        // Made once, before either request, so the time spent opening the room does not change the
        // id.
        const QString cid = replyCid(self->id, socialServices().now());
        const auto tell = [](StickyController* n, const QString& text) {
            systemLog(text);
            if (n->app) n->app->notifyUser(text, n);
        };
        // The token this request uses is kept, so an "auth" failure is reported for that login and
        // not for whichever is current when the answer comes.
        const QString asked = *token;
        LumoraAPI::roomDM(socialServices().vesk, asked, *self->incomingFrom, [self, cid, tell, asked](const LumoraAPI::TextResult& r) {
            // The answer may arrive on the network thread, so the note is touched only after the
            // hop to the main thread.
            onMainWith<StickyController>(self, [r, cid, tell, asked](StickyController* n) {
                if (!r.ok()) {
                    tell(n, QStringLiteral("스티커 답장 방 생성 실패: ") + r.error().text);
                    if (r.error().text == QLatin1String("auth")) veskSessionExpired(n, asked);
                    return;
                }
                // If the user has logged out in the meantime, the reply ends here without a
                // message.
                const auto token = LumoraSession::shared().token;
                if (!token) return;
                // The body is read from the note now, so edits made while the room was being
                // opened go out too. `incomingSeq` marks which message is being answered.
                const auto json = stickerBodyFrom(n->data(), n->incomingSeq).encode();
                if (!json.ok()) return;
                LumoraAPI::MessageSend m{r.value(), QStringLiteral("sticker"), QString::fromUtf8(json.value()), cid};
                // The plain pointer `n` is good only during this call; the second answer needs a
                // guarded one of its own.
                QPointer<StickyController> weak(n);
                LumoraAPI::msgSend(socialServices().vesk, *token, m, [weak, tell](const LumoraAPI::DoneResult& sent) {
                    // Success is silent; only a failure is logged and shown to the user.
                    if (sent.ok()) return;
                    onMainWith<StickyController>(weak, [sent, tell](StickyController* n) {
                        tell(n, QStringLiteral("스티커 답장 실패: ") + sent.error().text);
                    });
                });
            });
        });
    });
}
