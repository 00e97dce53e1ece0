#include "core/note_fields.h"

#include "core/note_data.h"

NoteFields NoteFields::of(const NoteData& d) {
    NoteFields f;
    f.color = {d.r, d.g, d.b, d.a};
    f.fontSize = d.fontSize.value_or(14);
    if (d.links) f.links = QSet<QString>(d.links->cbegin(), d.links->cend());
    f.setName = d.setName;
    f.collapsed = d.collapsed.value_or(false);
    f.expandedHeight = d.expandedHeight;
    f.spaceID = d.spaceID;
    f.spaceOrderIndex = d.spaceOrderIndex;
    f.chatActive = d.chatActive.value_or(false);
    f.terminalActive = d.terminalActive.value_or(false);
    f.terminalCWD = d.terminalCWD.value_or(QString());
    f.containsPrivateProfile = d.containsPrivateProfile.value_or(false);
    return f;
}

void NoteFields::storeIn(NoteData& d, const QStringList& linkOrder) const {
    d.r = color.r;
    d.g = color.g;
    d.b = color.b;
    d.a = color.a;
    d.fontSize = fontSize;
    d.links = QSet<QString>(linkOrder.cbegin(), linkOrder.cend()) == links
                  ? linkOrder
                  : QStringList(links.cbegin(), links.cend());
    d.setName = setName;
    d.collapsed = collapsed;
    d.expandedHeight = expandedHeight;
    d.spaceID = spaceID;
    d.spaceOrderIndex = spaceOrderIndex;
    d.chatActive = chatActive;
    // Left out when off, as files of earlier versions have them.
    d.containsPrivateProfile = containsPrivateProfile ? std::optional<bool>(true) : std::nullopt;
    d.terminalActive = terminalActive ? std::optional<bool>(true) : std::nullopt;
    d.terminalCWD = terminalActive ? std::optional<QString>(terminalCWD) : std::nullopt;
}
