#include "notes/note_host.h"

#include "core/note_set_names.h"

#include "core/user_notice.h"

void NoteHost::notifyUser(const QString& message, StickyController*) {
    UserNotice::alert(message);
}

std::optional<QString> NoteHost::hostSetName() const {
    return HostSetName::current();
}
