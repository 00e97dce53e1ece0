#include "notes/note_host.h"

#include "core/user_notice.h"

void NoteHost::notifyUser(const QString& message, StickyController*) {
    UserNotice::alert(message);
}
