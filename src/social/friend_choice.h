#pragma once

#include "core/exchange_records.h"

#include <QList>
#include <QSet>
#include <QString>

// The recipient of a send window: the friend list last loaded and the friend chosen from it.

// Takes a freshly loaded list; a chosen friend no longer in it is unchosen (answer true).
bool adoptFriendList(const QList<LumoraUser>& users, QList<LumoraUser>& all, QSet<QString>& ids, QString& chosen);

enum class RecipientCheck { none, notFriend, ok };
// The choice before a send, trimmed of blanks and tabs into `id`; a friend no longer listed is unchosen.
RecipientCheck checkRecipient(QString& chosen, const QSet<QString>& ids, QString& id);
