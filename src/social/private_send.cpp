/*
 * Runs the send callback synchronously for an unflagged note, hands it to the confirmation sticker
 * for a flagged one, and drops it when the note is null.
 */
#include "social/private_send.h"

#include "notes/sticky_controller.h"

void askBeforeSendingPrivateNote(StickyController* note, std::function<void()> send) {
    if (!note) return;
    if (!note->fields.containsPrivateProfile) {
        send();
        return;
    }
    if (!note->app) return;
    note->app->presentConfirmSticker(
        note, QStringLiteral("비공개 답변이 담긴 메모"),
        QStringLiteral("이 메모에는 클라우드로 동기화되지 않는 프로필 답변이 들어 있습니다.\n보내면 받는 사람이 그 답변을 모두 봅니다."),
        QStringLiteral("<그래도 보내기>"), std::move(send));
}
