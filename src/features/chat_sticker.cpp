#include "features/chat_sticker.h"

#include "account/friend_picker.h"
#include "account/lumora_session.h"
#include "core/text_rules.h"
#include "features/chat_service.h"
#include "features/feature_config.h"
#include "features/feature_expiry.h"
#include "features/feature_form.h"
#include "features/feature_services.h"
#include "features/messenger_chat_rules.h"
#include "features/remote_chat_village_common.h"
#include "net/lumora_messenger_rooms.h"
#include "notes/feature_state.h"
#include "notes/note_views.h"
#include "notes/sticky_controller.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QPointer>
#include <QScrollBar>
#include <QUuid>

namespace {

const QString title = QStringLiteral("벡 채팅");
const QString peerLabel = QStringLiteral("상대:");
const QString inputLabel = QStringLiteral("입력:");
const QString pickToken = QStringLiteral("<친구 선택>");
const QString loginNeeded = QStringLiteral("로그인이 필요합니다 — <로그인>");
const QString connectedTitle = QStringLiteral("벡 채팅 — @");

QString pickedLine(const QString& peer) {
    return neutraliseForeignLine(QStringLiteral("상대: ") + peer + QStringLiteral(" <친구 선택>"));
}

// The form's own "상대:" line, the first from the top, and its "입력:" line, the last from the
// bottom: the conversation lies between, so whatever a message holds, it names neither.
std::pair<int, int> sectionAnchors(const QStringList& lines) {
    int peer = -1, input = -1;
    for (int i = 0; i < lines.size() && peer < 0; ++i)
        if (lines[i].startsWith(peerLabel)) peer = i;
    for (int i = int(lines.size()) - 1; peer >= 0 && i > peer && input < 0; --i)
        if (lines[i].startsWith(inputLabel)) input = i;
    return {peer, input};
}

// The partner's id in the title and on the "상대:" line, and every conversation line, came from the
// messenger. The "상대:" line is the form's own until a pick is written on it.
QList<int> chatForeignLines(const StickyController* note, const QStringList& lines) {
    QList<int> foreign(lines.size(), -1);
    if (!lines.isEmpty() && lines[0].startsWith(connectedTitle)) foreign[0] = int(connectedTitle.size());
    const auto [peer, input] = sectionAnchors(lines);
    const std::optional<QString> picked = note->feature ? note->feature->pickedPeer : std::nullopt;
    if (peer >= 0 && picked && lines[peer] == pickedLine(*picked)) foreign[peer] = int(peerLabel.size()) + 1;
    if (peer >= 0 && input > peer)
        for (int i = peer + 1; i < input; ++i)
            foreign[i] = 0;
    return foreign;
}

// Whether the user sees the conversation: a rolled-up sticker shows only its header.
bool visibleAndKey(const StickyController* note) {
    return featureAckable(note->window && note->window->isVisible() && !note->fields.collapsed ? 1 : 0,
                          note->window && note->window->isActiveWindow() ? 1 : 0) == 1;
}

// The session token; without one the status line asks for a log-in.
std::optional<QString> tokenOrAskLogIn(StickyController* note) {
    const std::optional<QString> token = LumoraSession::shared().token;
    if (!token) featureSetStatus(note, loginNeeded);
    return token;
}

QString me() {
    return LumoraSession::shared().lumoraId.value_or(QString());
}

// A picker is let go after the call it is in has returned: it may be running the callback.
void releasePicker(StickerFeatureState& s) {
    if (!s.picker) return;
    std::shared_ptr<FriendPicker> old = std::move(s.picker);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [old] {}, Qt::QueuedConnection);
}

// The newest line comes into view; the caret stays where the user types.
void showLines(StickyController* note) {
    featureSetSection(note, peerLabel, inputLabel, note->feature->chatLog);
    QScrollBar* bar = note->textView->verticalScrollBar();
    bar->setValue(bar->maximum());
}

void appendLines(StickyController* note, const QStringList& lines) {
    QStringList& log = note->feature->chatLog;
    for (const QString& line : lines)
        log << neutraliseForeignLine(line);
    while (log.size() > chatLogLimit)
        log.removeFirst();
    showLines(note);
}

// A reply belongs to the room and the token it was asked with; after a reconnect, a reset or a new
// log-in it changes nothing.
bool stillFor(const StickyController* note, const QString& room, const QString& token) {
    return note->feature->room == room && LumoraSession::shared().token == token;
}

void chatReset(StickyController* note) {
    StickerFeatureState& s = *note->feature;
    chatStopPolling(note, true);
    s.peer.reset();
    s.pickedPeer.reset();
    s.peerName.clear();
    s.lastSeq = 0;
    s.ackedSeq = 0;
    s.chatLog.clear();
    s.chatEmptyPolls = 0;
    s.pendingCid.reset();
    s.pendingCidKey.reset();
    s.busy = false;
    QObject::disconnect(s.keyObserver);
    s.keyObserver = {};
    if (s.picker) s.picker->close();
    releasePicker(s);
    QStringList lines = featureLines(note);
    int head = -1;
    for (int i = 0; i < lines.size() && head < 0; ++i)
        if (lines[i].startsWith(title)) head = i;
    if (head < 0) {
        featureSetStatus(note, featureDamagedText);
        return;
    }
    lines[head] = title;
    const auto [peer, input] = sectionAnchors(lines);
    int inputAt = input;
    if (peer >= 0) {
        lines[peer] = QStringLiteral("상대: <친구 선택>");
        if (input > peer) {
            lines.erase(lines.begin() + peer + 1, lines.begin() + input);
            lines.insert(peer + 1, QString());
            inputAt = peer + 2;
        }
    }
    if (inputAt < 0)
        for (int i = 0; i < lines.size() && inputAt < 0; ++i)
            if (lines[i].startsWith(inputLabel)) inputAt = i;
    if (inputAt >= 0) lines[inputAt] = QStringLiteral("입력: ");
    lines.last() = QStringLiteral("로그아웃됨 — <로그인>");
    featureReplaceAll(note, lines);
}

} // namespace

QString chatTemplate() {
    return QStringLiteral("벡 채팅\n상대: <친구 선택>\n\n입력: \n<연결>  <보내기>  <벡에서 열기>\n"
                          "친구를 고르고 <연결> · 이미지·파일은 벡에서");
}

FeatureKindHooks chatKindHooks() {
    FeatureKindHooks hooks;
    hooks.form = [](StickyController*, const QString&) { return chatTemplate(); };
    hooks.opened = [](StickyController* note) {
        QObject::connect(note, &StickyController::unrolled, note, [note] { chatAckIfSeen(note); });
    };
    hooks.click = chatHandleClick;
    hooks.reset = chatReset;
    hooks.foreignLines = chatForeignLines;
    return hooks;
}

bool chatHandleClick(StickyController* note, QPointF point) {
    if (!note || !note->feature) return false;
    if (featureHits(note, QStringLiteral("<벡에서 열기>"), point)) {
        const QUrl url(FeatureConfig::veskWeb());
        if (url.isValid() && featureServices().openUrl) featureServices().openUrl(url);
        return true;
    }
    if (featureLineTailHits(note, peerLabel, pickToken, point)) {
        chatPickPeer(note);
        return true;
    }
    if (featureHits(note, QStringLiteral("<연결>"), point)) {
        chatConnect(note);
        return true;
    }
    if (featureHits(note, QStringLiteral("<보내기>"), point)) {
        chatSend(note);
        return true;
    }
    if (featureHits(note, QStringLiteral("<로그인>"), point)) {
        if (note->app) note->app->presentLoginWindow();
        return true;
    }
    return false;
}

QString chatPeerFilterText(StickyController* note) {
    const QString typed = trimSpacesAndTabs(featureValue(note, peerLabel).remove(pickToken));
    return note->feature && note->feature->pickedPeer == typed ? QString() : typed;
}

void chatPickPeer(StickyController* note) {
    if (!note || !note->feature) return;
    const std::optional<QString> token = tokenOrAskLogIn(note);
    if (!token) return;
    const QString myId = me();
    const FeatureReplyTarget target = featureReplyTarget(note);
    FriendPicker::Request request;
    request.token = *token;
    request.meId = myId;
    request.initialFilter = chatPeerFilterText(note);
    // The picker reports on the main thread.
    request.onPick = [target, myId](const LumoraUser& user) {
        StickyController* weak = target.note;
        if (!weak || !featureTicketValid(weak, target.ticket)) return;
        StickerFeatureState& s = *weak->feature;
        releasePicker(s);
        if (featurePeerValid(user.id, myId) != 1) {
            featureSetStatus(weak, QStringLiteral("본인과는 대화할 수 없습니다"));
            return;
        }
        s.pickedPeer = user.id;
        s.peerName = user.name;
        featureSetLine(weak, peerLabel, pickedLine(user.id));
        featureSetStatus(weak, QStringLiteral("<연결>을 누르세요"));
    };
    request.onAuth = [target, token] {
        StickyController* weak = target.note;
        if (!weak || !featureTicketValid(weak, target.ticket)) return;
        releasePicker(*weak->feature);
        veskSessionExpired(weak, *token);
    };
    request.onClose = [target] {
        if (target.note && featureTicketValid(target.note, target.ticket))
            releasePicker(*target.note->feature);
    };
    std::unique_ptr<FriendPicker> picker = FriendPicker::make(std::move(request));
    if (!picker) return;
    // A picker still open is replaced: only the newest one speaks for this sticker.
    if (note->feature->picker) note->feature->picker->close();
    releasePicker(*note->feature);
    note->feature->picker = std::move(picker);
    note->feature->picker->show();
}

void chatConnect(StickyController* note) {
    if (!note || !note->feature) return;
    StickerFeatureState& s = *note->feature;
    const std::optional<QString> token = tokenOrAskLogIn(note);
    if (!token) return;
    if (!s.pickedPeer || featurePeerValid(*s.pickedPeer, me()) != 1) {
        chatLog(note, QStringLiteral("<친구 선택>으로 상대를 고르세요"));
        return;
    }
    const QString peer = *s.pickedPeer;
    s.busy = true;
    const FeatureReplyTarget target = featureReplyTarget(note);
    LumoraAPI::dmRoom(featureServices().vesk, *token, peer,
                      [target, peer, token](const LumoraAPI::TextResult& r) {
                          featureReplyOnMain(
                              target,
                              [peer, token, r](StickyController* n) {
                                  StickerFeatureState& st = *n->feature;
                                  if (!r.ok()) {
                                      if (r.error().text == QStringLiteral("auth"))
                                          veskSessionExpired(n, *token);
                                      else
                                          chatLog(n, QStringLiteral("연결 실패: ") + r.error().text);
                                      return;
                                  }
                                  st.room = r.value();
                                  st.peer = peer;
                                  st.lastSeq = 0;
                                  st.ackedSeq = 0;
                                  st.chatLog.clear();
                                  st.chatEmptyPolls = 0;
                                  st.pendingCid.reset();
                                  st.pendingCidKey.reset();
                                  featureSetLine(n, title, connectedTitle + peer, FeatureText::foreign);
                                  featureSetStatus(n, QStringLiteral("연결됨 · 이미지·파일은 벡에서"));
                                  chatInstallKeyObserver(n);
                                  chatPoll(n);
                              },
                              true);
                      });
}

void chatLog(StickyController* note, const QString& line) {
    if (!note || !note->feature) return;
    appendLines(note, {line});
}

void chatSend(StickyController* note) {
    if (!note || !note->feature) return;
    StickerFeatureState& s = *note->feature;
    const std::optional<QString> token = tokenOrAskLogIn(note);
    if (!token) return;
    if (!s.room) {
        chatLog(note, QStringLiteral("먼저 <연결>"));
        return;
    }
    const QString text = featureLastValue(note, inputLabel);
    if (text.isEmpty()) return;
    const QString room = *s.room;
    const QString key = room + u'|' + text;
    QString cid;
    if (featureCidReuse(s.pendingCidKey.value_or(QString()), key) == 1 && s.pendingCid) {
        cid = *s.pendingCid;
    } else {
        cid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        s.pendingCid = cid;
        s.pendingCidKey = key;
    }
    s.busy = true;
    const FeatureReplyTarget target = featureReplyTarget(note);
    LumoraAPI::MessageSend m;
    m.room = room;
    m.body = text;
    m.cid = cid;
    LumoraAPI::sendMessage(featureServices().vesk, *token, m,
                           [target, room, text, token](const LumoraAPI::DoneResult& r) {
                               featureReplyOnMain(
                                   target,
                                   [room, text, token, r](StickyController* n) {
                                       if (!stillFor(n, room, *token)) return;
                                       StickerFeatureState& st = *n->feature;
                                       if (r.ok()) {
                                           st.pendingCid.reset();
                                           st.pendingCidKey.reset();
                                           // Typing went on during the send: only what was sent is cleared.
                                           if (featureLastValue(n, inputLabel) == text)
                                               featureSetLine(n, inputLabel, QStringLiteral("입력: "));
                                           chatPoll(n);
                                       } else if (r.error().text == QStringLiteral("auth")) {
                                           chatStopPolling(n, true);
                                           veskSessionExpired(n, *token);
                                       } else {
                                           chatLog(n, QStringLiteral("전송 실패: ") + r.error().text);
                                       }
                                   },
                                   true);
                           });
}

void chatStopPolling(StickyController* note, bool clearRoom) {
    if (!note || !note->feature) return;
    note->feature->pollTimer.cancel();
    note->feature->pollTimer = {};
    if (clearRoom) note->feature->room.reset();
}

void chatPoll(StickyController* note) {
    if (!note || !note->feature) return;
    StickerFeatureState& s = *note->feature;
    const std::optional<QString> token = LumoraSession::shared().token;
    if (!s.room || !token) return;
    const QString room = *s.room;
    const FeatureReplyTarget target = featureReplyTarget(note);
    ChatAPI::list(featureServices().vesk.base, *token, room, s.lastSeq,
                  [target, room, token](const ChatListResult& result) {
                      featureReplyOnMain(target, [room, token, result](StickyController* n) {
                          if (!stillFor(n, room, *token)) return;
                          chatTakeList(n, result, *token);
                      });
                  });
}

void chatTakeList(StickyController* note, const ChatListResult& result, const QString& token) {
    StickerFeatureState& s = *note->feature;
    if (result.kind == ChatListResult::Kind::auth) {
        chatStopPolling(note, true);
        veskSessionExpired(note, token);
        return;
    }
    if (result.kind == ChatListResult::Kind::rows) {
        QList<ChatMessage> messages;
        for (const QJsonObject& row : result.rows)
            messages << ChatMessage::from(row);
        bool fresh = false;
        for (const ChatMessage& m : messages)
            fresh = fresh || m.seq > s.lastSeq;
        s.chatEmptyPolls = fresh ? 0 : s.chatEmptyPolls + 1;
        const qint64 offset = QDateTime::currentDateTime().offsetFromUtc();
        const ChatParty party{me(), s.peer, s.peerName};
        QStringList lines;
        for (const ChatMessage& m : messages) {
            if (m.seq <= s.lastSeq) continue;
            s.lastSeq = m.seq;
            lines << chatMessageLine(m, party, offset);
        }
        if (!lines.isEmpty()) appendLines(note, lines);
        chatAckIfSeen(note);
    }
    chatScheduleNextPoll(note);
}

void chatAckIfSeen(StickyController* note) {
    if (!note || !note->feature) return;
    StickerFeatureState& s = *note->feature;
    const std::optional<QString> token = LumoraSession::shared().token;
    if (!s.room || !token || !visibleAndKey(note)) return;
    const qint64 seq = featureAckTarget(s.lastSeq, s.ackedSeq);
    if (seq < 1) return;
    const qint64 previous = s.ackedSeq;
    s.ackedSeq = seq;
    const QString room = *s.room;
    const FeatureReplyTarget target = featureReplyTarget(note);
    LumoraAPI::ackMessage(featureServices().vesk, *token, room, seq, [target, room, seq, previous](bool ok) {
        if (ok) return;
        featureReplyOnMain(target, [room, seq, previous](StickyController* n) {
            // Only while this acknowledgement is still the newest of this room: the next one retries.
            StickerFeatureState& st = *n->feature;
            if (st.room == room && st.ackedSeq == seq) st.ackedSeq = previous;
        });
    });
}

void chatInstallKeyObserver(StickyController* note) {
    if (!note || !note->feature || note->feature->keyObserver) return;
    QPointer<StickyController> weak(note);
    note->feature->keyObserver = QObject::connect(note, &StickyController::becameKey, note, [weak] {
        if (weak) chatAckIfSeen(weak);
    });
}

double chatNextInterval(const StickyController* note) {
    return chatNextIntervalSeconds(visibleAndKey(note), note->feature ? note->feature->chatEmptyPolls : 0);
}

void chatScheduleNextPoll(StickyController* note) {
    if (!note || !note->feature || !note->feature->room || !featureServices().clock) return;
    StickerFeatureState& s = *note->feature;
    s.pollTimer.cancel();
    QPointer<StickyController> weak(note);
    s.pollTimer =
        featureServices().clock->after(QStringLiteral("chat poll"), chatNextInterval(note), note, [weak] {
            if (weak) chatPoll(weak);
        });
}

void chatStickerClosing(StickyController* note) {
    if (!note || !note->feature) return;
    chatStopPolling(note, false);
    if (note->feature->picker) note->feature->picker->close();
    releasePicker(*note->feature);
}
