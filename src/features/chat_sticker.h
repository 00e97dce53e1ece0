#pragma once

#include "features/feature_engine.h"
#include "features/messenger_chat_rules.h"

#include <QPointF>
#include <QString>

// The messenger chat sticker: a one-to-one conversation with a friend picked in the friend picker,
// polled at a pace that follows whether the sticker is in front and whether anything new came, and
// acknowledged as read only while the user can see it (the sticker visible and the active window).

FeatureKindHooks chatKindHooks();
QString chatTemplate();

bool chatHandleClick(StickyController* note, QPointF point);
// The picker's first quick-find text: what the user typed on the "상대:" line.
QString chatPeerFilterText(StickyController* note);
void chatPickPeer(StickyController* note);
void chatConnect(StickyController* note);
void chatSend(StickyController* note);
// One conversation line (the newest 8 are shown).
void chatLog(StickyController* note, const QString& line);
void chatStopPolling(StickyController* note, bool clearRoom);

void chatPoll(StickyController* note);
// A list reply of the sticker's room, asked with this token: shows the new messages, acknowledges
// and schedules the next poll.
void chatTakeList(StickyController* note, const ChatListResult& result, const QString& token);
void chatAckIfSeen(StickyController* note);
void chatInstallKeyObserver(StickyController* note);
double chatNextInterval(const StickyController* note);
void chatScheduleNextPoll(StickyController* note);
// The sticker is closing: no more polls, and its picker goes with it.
void chatStickerClosing(StickyController* note);
