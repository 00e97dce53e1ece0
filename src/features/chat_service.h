#pragma once

#include "features/messenger_chat_rules.h"

#include <functional>

// The chat sticker's list poll (the room, send and acknowledgement calls are the messenger's own, in
// net/). The completion runs exactly once: on the network thread, or at once when the URL does not
// form.
namespace ChatAPI {
void list(const QString& base, const QString& token, const QString& room, qint64 since,
          std::function<void(const ChatListResult&)> done);
} // namespace ChatAPI
