/*
 * Lets the user choose a friend and sends the note to that friend's room. The constructor lays out
 * the controls and starts the first two loads; service replies come back through onMainWith with a
 * QPointer, so the callbacks do not own the window. friendIDs is the gate for the recipient: both
 * pickPeer and doSend check against it. A send runs in three steps: the private-answer question,
 * the room lookup in doSend, then the message itself in sendToRoom. Searching, picking, adding,
 * accepting and sending compare the stored account with the current session, and a mismatch
 * empties the window.
 */
#include "social/send_message_window.h"

#include "account/lumora_session.h"
#include "core/text_rules.h"
#include "features/feature_expiry.h"
#include "net/lumora_messenger_rooms.h"
#include "notes/frame_place.h"
#include "notes/plain_text_widgets.h"
#include "notes/sticky_controller.h"
#include "social/amount_colour.h"
#include "social/friend_choice.h"
#include "social/friend_filter.h"
#include "social/private_send.h"
#include "social/social_services.h"
#include "social/sticker_rules.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>

namespace {
constexpr int W = 340, H = 470;
const QString authText = QStringLiteral("auth");
} // namespace

SendMessageWindowController::SendMessageWindowController(NoteHost* host, StickyController* n, SendMode m,
                                                         QObject* parent)
    : QObject(parent), app(host), note(n), mode(m) {
    window = SocialUi::makeWindow(mode == SendMode::sticker ? QStringLiteral("스티커로 붙이기")
                                                            : QStringLiteral("루모라벡로 보내기"),
                                  W, H);
    auto* hint = SocialUi::label(window, QStringLiteral("친구 목록에서 받는사람을 선택하세요 (검색은 친구 등록용)"), 10,
                                 false, QPalette::WindowText, 0.6);
    // The y values passed to place() rise from the window's bottom edge: the hint at 444 with
    // height 16 reaches 460, which leaves 10 above it in a window 470 high.
    place(hint, H, 16, 444, 308, 16);
    place(SocialUi::label(window, QStringLiteral("친구 목록"), 12, true), H, 16, 418, 110, 18);
    friendFilterField = SocialUi::field(window, QStringLiteral("이니셜/아이디로 빠른 찾기"), 11);
    place(friendFilterField, H, 130, 415, 194, 22);
    connect(friendFilterField, &QLineEdit::returnPressed, this, &SendMessageWindowController::applyFriendFilter);
    // textEdited fires for the user's typing, not for setText from code. Return just runs the same
    // filter again.
    connect(friendFilterField, &QLineEdit::textEdited, this, &SendMessageWindowController::applyFriendFilter);
    friendsBox = SocialUi::list(window);
    place(friendsBox.scroll, H, 16, 320, 308, 94);
    place(SocialUi::label(window, QStringLiteral("유저 검색"), 12, true), H, 16, 296, 200, 18);
    searchField = SocialUi::field(window, QStringLiteral("루모라 ID 검색"));
    place(searchField, H, 16, 268, 230, 24);
    searchButton = SocialUi::button(window, QStringLiteral("검색"));
    place(searchButton, H, 252, 266, 72, 28);
    connect(searchButton, &QPushButton::clicked, this, &SendMessageWindowController::doSearch);
    resultsBox = SocialUi::list(window);
    place(resultsBox.scroll, H, 16, 172, 308, 90);
    place(SocialUi::label(window, QStringLiteral("대기 중 친구요청 (받은 요청)"), 12, true), H, 16, 148, 260, 18);
    pendingBox = SocialUi::list(window);
    place(pendingBox.scroll, H, 16, 84, 308, 60);
    place(SocialUi::label(window, QStringLiteral("받는사람:")), H, 16, 58, 70, 18);
    peerField = SocialUi::field(window, QStringLiteral("친구 목록에서 선택"));
    // The field only mirrors selectedPeer. With typing and focus shut out, a name gets in through
    // pickPeer alone, which checks it against the friends.
    peerField->setReadOnly(true);
    peerField->setFocusPolicy(Qt::NoFocus);
    place(peerField, H, 16, 34, 230, 24);
    sendButton = SocialUi::button(window, QStringLiteral("보내기"));
    place(sendButton, H, 252, 32, 72, 28);
    connect(sendButton, &QPushButton::clicked, this, &SendMessageWindowController::doSend);
    statusLabel = SocialUi::label(window, QString(), 11);
    // Two lines for the longer messages, in the room below the field.
    statusLabel->setWordWrap(true);
    place(statusLabel, H, 16, 2, 308, 30);
    account = LumoraSession::shared().lumoraId.value_or(QString());
    if (LumoraSession::shared().token) {
        loadFriends();
        loadPending();
    }
}

SendMessageWindowController::~SendMessageWindowController() {
    delete window;
}

void SendMessageWindowController::show() {
    SocialUi::presentCentred(window, true);
}

bool SendMessageWindowController::sessionStillMine() {
    // Logged out, both sides read as an empty string and would match; the isEmpty test makes a
    // window opened without a login fail here.
    if (LumoraSession::shared().lumoraId.value_or(QString()) == account && !account.isEmpty()) return true;
    endSession();
    return false;
}

// sessionStillMine calls this from within button clicks, so the window is hidden and not deleted.
// With account empty afterwards, each later check fails and ends here again.
void SendMessageWindowController::endSession() {
    window->hide();
    allFriends.clear();
    friendIDs.clear();
    selectedPeer.clear();
    peerField->clear();
    SocialUi::clearRows(friendsBox);
    SocialUi::clearRows(resultsBox);
    SocialUi::clearRows(pendingBox);
    setStatus(QStringLiteral("로그인이 필요합니다"));
    account.clear();
}

void SendMessageWindowController::setStatus(const QString& text) {
    statusLabel->setText(text);
}

// Rebuilds a list from nothing, so an empty answer leaves one placeholder row and no stale names.
// A pick row is one flat button that selects the friend; add and accept rows pair a label with an
// action button.
void SendMessageWindowController::fillBox(SocialUi::List& box, const QList<LumoraUser>& users, RowKind kind) {
    SocialUi::clearRows(box);
    if (users.isEmpty()) {
        SocialUi::addRow(box, SocialUi::label(nullptr, QStringLiteral("(없음)"), 11, false, QPalette::WindowText, 0.4));
        return;
    }
    // A pick row has no action button, so its title may run to 22 + 266 = 288 of the row's 290. In
    // the other kinds it ends at 22 + 166 = 188, short of the button at 194.
    const int textWidth = kind == RowKind::pick ? 270 : 170;
    for (const LumoraUser& u : users) {
        auto* row = new QWidget;
        row->setFixedSize(290, 24);
        auto* face = SocialUi::avatar(row, colorFromHex(u.avatarHex), 18);
        face->move(0, 3);
        const QString title = u.id + QLatin1Char(' ') + QLatin1Char('(') + u.name + QLatin1Char(')');
        // The click handlers need their own copy: u refers into `users`, which may be gone by the
        // time of the click.
        const QString id = u.id;
        QPointer<SendMessageWindowController> self(this);
        if (kind == RowKind::pick) {
            auto* pick = new QPushButton(plainButtonText(title), row);
            pick->setFlat(true);
            pick->setStyleSheet(QStringLiteral("text-align: left; color: #1a1a1a;"));
            pick->setGeometry(22, 0, textWidth - 4, 24);
            connect(pick, &QPushButton::clicked, this, [self, id] {
                if (self) self->pickPeer(id);
            });
        } else {
            auto* text = SocialUi::label(row, title, 12);
            text->setGeometry(22, 3, textWidth - 4, 18);
            auto* action = SocialUi::button(row, kind == RowKind::add ? QStringLiteral("친구추가") : QStringLiteral("수락"));
            action->setGeometry(194, 0, 90, 24);
            connect(action, &QPushButton::clicked, this, [self, id, kind] {
                if (!self) return;
                if (kind == RowKind::add)
                    self->addFriendRow(id);
                else
                    self->acceptRow(id);
            });
        }
        SocialUi::addRow(box, row);
    }
}

void SendMessageWindowController::loadFriends() {
    const auto token = LumoraSession::shared().token;
    if (!token) return;
    QPointer<SendMessageWindowController> self(this);
    LumoraAPI::friendList(socialServices().vesk, *token, [self](const LumoraAPI::UsersResult& r) {
        onMainWith<SendMessageWindowController>(self, [r](SendMessageWindowController* c) {
            if (!r.ok()) {
                c->setStatus(r.error().text);
                return;
            }
            // A true return empties the recipient field so that it keeps matching selectedPeer.
            // The filter runs after the new list is in place, so quick-find text already typed
            // still applies.
            if (adoptFriendList(r.value(), c->allFriends, c->friendIDs, c->selectedPeer)) c->peerField->clear();
            c->applyFriendFilter();
        });
    });
}

// Only a good answer refills the box; after an error the requests listed before stay. It shares
// the status line with loadFriends, so the later failure is the one left showing.
void SendMessageWindowController::loadPending() {
    const auto token = LumoraSession::shared().token;
    if (!token) return;
    QPointer<SendMessageWindowController> self(this);
    LumoraAPI::friendPending(socialServices().vesk, *token, [self](const LumoraAPI::UsersResult& r) {
        onMainWith<SendMessageWindowController>(self, [r](SendMessageWindowController* c) {
            if (!r.ok())
                c->setStatus(r.error().text);
            else
                c->fillBox(c->pendingBox, r.value(), RowKind::accept);
        });
    });
}

// Filters the list already in memory, so it can run at each keystroke without another friendList
// call.
void SendMessageWindowController::applyFriendFilter() {
    fillBox(friendsBox, 친구명단필터(allFriends, friendFilterField->text()), RowKind::pick);
}

void SendMessageWindowController::doSearch() {
    if (!sessionStillMine()) return;
    const QString q = trimSpacesAndTabs(searchField->text());
    const auto token = LumoraSession::shared().token;
    if (q.isEmpty() || !token) return;
    setStatus(QStringLiteral("검색 중…"));
    QPointer<SendMessageWindowController> self(this);
    LumoraAPI::userSearch(socialServices().vesk, *token, q, [self](const LumoraAPI::UsersResult& r) {
        onMainWith<SendMessageWindowController>(self, [r](SendMessageWindowController* c) {
            if (!r.ok()) {
                c->setStatus(r.error().text);
                return;
            }
            c->fillBox(c->resultsBox, r.value(), RowKind::add);
            c->setStatus(r.value().isEmpty() ? QStringLiteral("검색 결과 없음") : QString());
        });
    });
}

void SendMessageWindowController::pickPeer(const QString& id) {
    if (!sessionStillMine()) return;
    if (id.isEmpty() || !friendIDs.contains(id)) return;
    selectedPeer = id;
    peerField->setText(id);
    setStatus(QStringLiteral("받는사람: ") + id);
}

void SendMessageWindowController::addFriendRow(const QString& id) {
    if (!sessionStillMine()) return;
    const auto token = LumoraSession::shared().token;
    if (id.isEmpty() || !token) return;
    setStatus(id + QStringLiteral("에게 친구요청 전송 중…"));
    QPointer<SendMessageWindowController> self(this);
    LumoraAPI::friendRequest(socialServices().vesk, *token, id, [self, id](const LumoraAPI::DoneResult& r) {
        onMainWith<SendMessageWindowController>(self, [r, id](SendMessageWindowController* c) {
            // The other side has yet to accept, so the friend list is not reloaded here as it is
            // in acceptRow.
            c->setStatus(r.ok() ? id + QStringLiteral("에게 친구요청을 보냈습니다") : r.error().text);
        });
    });
}

void SendMessageWindowController::acceptRow(const QString& id) {
    if (!sessionStillMine()) return;
    const auto token = LumoraSession::shared().token;
    if (id.isEmpty() || !token) return;
    setStatus(id + QStringLiteral(" 친구요청 수락 중…"));
    QPointer<SendMessageWindowController> self(this);
    LumoraAPI::friendAccept(socialServices().vesk, *token, id, [self, id](const LumoraAPI::TextResult& r) {
        onMainWith<SendMessageWindowController>(self, [r, id](SendMessageWindowController* c) {
            if (!r.ok()) {
                c->setStatus(r.error().text);
                return;
            }
            c->setStatus(id + QStringLiteral("와(과) 친구가 되었습니다"));
            // Both lists are read again, so the new friend can be picked and the answered request
            // can drop out. An error from either reload replaces the message above.
            c->loadFriends();
            c->loadPending();
        });
    });
}

// The token is the one the refused call used, which may differ from the current one after a new
// login.
void SendMessageWindowController::sessionRefused(const QString& token) {
    veskSessionExpired(note, token);
}

void SendMessageWindowController::doSend() {
    const LumoraSession& s = LumoraSession::shared();
    if (!s.token || !s.lumoraId || !note) {
        setStatus(QStringLiteral("로그인이 필요합니다"));
        return;
    }
    // The recipient and the friend list were read under the account the window opened with.
    if (!sessionStillMine()) return;
    QString peer;
    // Only the ok case goes on. From there the send uses peer, captured by value, so picking
    // someone else meanwhile does not redirect it.
    switch (checkRecipient(selectedPeer, friendIDs, peer)) {
    case RecipientCheck::none:
        setStatus(QStringLiteral("친구 목록에서 받는사람을 선택하세요"));
        return;
    case RecipientCheck::notFriend:
        setStatus(QStringLiteral("친구 목록에 없는 대상입니다 — 먼저 친구로 등록하세요"));
        peerField->clear();
        loadFriends();
        return;
    case RecipientCheck::ok:
        break;
    }
    QPointer<SendMessageWindowController> self(this);
    askBeforeSendingPrivateNote(note, [self, peer, token = *s.token] {
        // The question may be answered long after the press. If the window or the note is gone by
        // then, or the token has changed, the send is dropped without a message.
        if (!self || !self->note || LumoraSession::shared().token != token) return;
        self->setStatus(QStringLiteral("전송 중…"));
        // From here the note's content goes out even when the note is closed before the room answers.
        const Outgoing out{self->note->id, self->note->data()};
        LumoraAPI::roomDM(socialServices().vesk, token, peer, [self, out, token](const LumoraAPI::TextResult& r) {
            onMainWith<SendMessageWindowController>(self, [r, out, token](SendMessageWindowController* c) {
                if (!r.ok()) {
                    c->setStatus(r.error().text);
                    if (r.error().text == authText) c->sessionRefused(token);
                    return;
                }
                c->sendToRoom(r.value(), out);
            });
        });
    });
}

void SendMessageWindowController::sendToRoom(const QString& room, const Outgoing& out) {
    const auto token = LumoraSession::shared().token;
    // The token is read again because the session may have been dropped during the room lookup.
    if (!token) {
        setStatus(QStringLiteral("로그인이 필요합니다"));
        return;
    }
    // A note still open is read again, so edits made during the room lookup go out too; a closed
    // one falls back to the copy taken before the lookup.
    const NoteData snapshot = note ? note->data() : out.snapshot;
    LumoraAPI::MessageSend m;
    m.room = room;
    // Uses out.noteId because note may be null by now.
    m.cid = sendCid(out.noteId, socialServices().now());
    if (mode == SendMode::sticker) {
        // Encoding can fail; then no message is sent and the window stays open with the reason.
        const auto json = stickerBodyFrom(snapshot).encode();
        if (!json.ok()) {
            setStatus(QStringLiteral("스티커 직렬화 실패"));
            return;
        }
        m.kind = QStringLiteral("sticker");
        m.body = QString::fromUtf8(json.value());
    } else {
        m.kind = QStringLiteral("text");
        m.body = snapshot.text;
    }
    QPointer<SendMessageWindowController> self(this);
    LumoraAPI::msgSend(socialServices().vesk, *token, m, [self, asked = *token](const LumoraAPI::DoneResult& r) {
        onMainWith<SendMessageWindowController>(self, [r, asked](SendMessageWindowController* c) {
            if (!r.ok()) {
                c->setStatus(r.error().text);
                if (r.error().text == authText) c->sessionRefused(asked);
                return;
            }
            c->setStatus(QStringLiteral("전송 완료"));
            // Only success hides the window; the error path returns above, which leaves the form
            // there for another press.
            c->window->hide();
        });
    });
}
