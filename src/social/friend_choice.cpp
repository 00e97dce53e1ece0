#include "social/friend_choice.h"

#include "core/text_rules.h"

bool adoptFriendList(const QList<LumoraUser>& users, QList<LumoraUser>& all, QSet<QString>& ids, QString& chosen) {
    all = users;
    ids.clear();
    for (const LumoraUser& u : users)
        ids.insert(u.id);
    if (chosen.isEmpty() || ids.contains(chosen)) return false;
    chosen.clear();
    return true;
}

RecipientCheck checkRecipient(QString& chosen, const QSet<QString>& ids, QString& id) {
    id = trimSpacesAndTabs(chosen);
    if (id.isEmpty()) return RecipientCheck::none;
    if (ids.contains(id)) return RecipientCheck::ok;
    chosen.clear();
    return RecipientCheck::notFriend;
}
