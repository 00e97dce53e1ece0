// Assistant chat in a note: the Return handler, the placeholder and the answer, the menu toggle.
#include "account/lumora_session.h"
#include "modes/assistant_chat_rules.h"
#include "modes/profile_rules.h"
#include "notes/note_title.h"
#include "notes/note_views.h"
#include "notes/sticky_controller.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTextCursor>

namespace {

void moveCaret(StickyController* note, int position) {
    QTextCursor c = note->textView->textCursor();
    c.setPosition(position);
    note->textView->setTextCursor(c);
}

// Assistant lines go to the memo cloud too, except from a note that holds private profile answers.
void touchSaveAndPush(StickyController* note) {
    note->updateTitle();
    note->updatedAt = nowSeconds();
    if (!note->app) return;
    note->app->scheduleSave();
    if (!note->fields.containsPrivateProfile) note->app->scheduleCloudSave();
}

void applyChatAnswer(StickyController* note, const LumoraAiAPI::AskResult& result) {
    note->chat.fetching = false;
    const QString line =
        result.ok() ? ChatText::answerPrefix + 루모라간략절단(result.value()) : ChatText::failureLine;
    // A placeholder the user removed swallows the answer.
    note->replaceApplicationText(ChatText::placeholder, line);
    touchSaveAndPush(note);
}

} // namespace

bool StickyController::handleChatEnter() {
    const QString text = textView->text();
    const int start = textView->textCursor().selectionStart();
    if (start > text.size()) return false;
    // A line not wholly the user's switches no mode and is sent nowhere.
    if (!isTypedLine(start)) return false;
    const LineAt at = lineAt(text, start);
    const QString t = trimBlanks(at.line);
    if (t.isEmpty()) return false;
    if (t.startsWith(u'◇')) {
        if (isModeEndMarker(t)) {
            fields.chatActive = false;
            touchSaveAndPush(this);
        }
        return false;
    }
    bool switchedOn = false;
    if (!fields.chatActive) {
        if (!루모라트리거판정(t)) return false;
        fields.chatActive = true;
        switchedOn = true;
    }
    if (chat.fetching) return true;

    // Private profile answers never leave the note: such a note sends the confirmed line alone.
    const QList<ChatTurn> turns =
        루모라이력추출(fields.containsPrivateProfile ? at.line : 루모라줄까지자르기(text, at.index));
    if (turns.isEmpty() || turns.last().role != QStringLiteral("user") || turns.last().content.isEmpty())
        return true;
    const QString message = turns.last().content;
    const QList<ChatTurn> history = turns.mid(0, turns.size() - 1);
    chat.fetching = true;
    QMetaObject::invokeMethod(
        this,
        [this, message, history, switchedOn] { insertChatPlaceholderAndSend(message, history, switchedOn); },
        Qt::QueuedConnection);
    return true;
}

void StickyController::insertChatPlaceholderAndSend(const QString& message, const QList<ChatTurn>& history,
                                                    bool showNotice) {
    int at = textView->textCursor().selectionStart();
    if (showNotice) at = insertApplicationText(at, ChatText::notice + u'\n');
    at = insertApplicationText(at, ChatText::placeholder);
    moveCaret(this, at);
    touchSaveAndPush(this);

    const QPointer<StickyController> self(this);
    LumoraAiAPI::ask(LumoraAiAPI::standardEndpoint(), message, history, LumoraSession::shared().memoOwner,
                     [self](const LumoraAiAPI::AskResult& result) {
                         // From the network thread (or at once): the note is touched on the main thread only.
                         QMetaObject::invokeMethod(
                             QCoreApplication::instance(),
                             [self, result] {
                                 if (self) applyChatAnswer(self, result);
                             },
                             Qt::QueuedConnection);
                     });
}

void StickyController::toggleChatActive() {
    fields.chatActive = chatToggleTransition(fields.chatActive);
    profile.active = exclusiveModeTransition(fields.chatActive, profile.active);
    if (fields.chatActive) {
        profile.pendingIndex.reset();
        const QString text = textView->text();
        const QString before = text.isEmpty() || text.endsWith(u'\n') ? QString() : QStringLiteral("\n");
        insertApplicationText(int(text.size()), before + ChatText::notice);
    }
    updatedAt = nowSeconds();
}
