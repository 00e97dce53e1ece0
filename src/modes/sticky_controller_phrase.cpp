// The phrase of the day over an empty note: adopt, next and previous, and a new note's random phrase.
#include "core/lumora_config.h"
#include "net/daily_greeting.h"
#include "notes/note_views.h"
#include "notes/sticky_controller.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTextCursor>

namespace {

// Runs `apply` on the main thread with the answer while the note is still open.
DailyGreeting::Completion
onMainThread(StickyController* note,
             std::function<void(StickyController*, const std::optional<QString>&)> apply) {
    const QPointer<StickyController> self(note);
    return [self, apply = std::move(apply)](const std::optional<QString>& phrase) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, apply, phrase] {
                if (self) apply(self, phrase);
            },
            Qt::QueuedConnection);
    };
}

bool present(const std::optional<QString>& s) {
    return s && !s->isEmpty();
}

} // namespace

void StickyController::adoptDailyGreetingShortcut() {
    if (!present(phrase.placeholderText) || !textView->text().isEmpty()) return;
    // Program text: never the user's line, so the terminal never runs it.
    setApplicationText(*phrase.placeholderText);
    textView->moveCursor(QTextCursor::End);
    setDailyPlaceholderText(std::nullopt);
    updateTitle();
    updatedAt = nowSeconds();
    if (!app) return;
    app->scheduleSave();
    if (!fields.containsPrivateProfile) app->scheduleCloudSave();
}

void StickyController::nextGreetingShortcut() {
    if (!textView->text().isEmpty() || phrase.navBusy) return;
    if (phrase.historyPos < phrase.history.size() - 1) {
        ++phrase.historyPos;
        setDailyPlaceholderText(phrase.history[phrase.historyPos]);
        return;
    }
    phrase.navBusy = true;
    DailyGreeting::fetchRandom(
        DailyGreeting::standardEndpoint(), LumoraConfig::phraseLang(),
        onMainThread(this, [](StickyController* note, const std::optional<QString>& got) {
            note->phrase.navBusy = false;
            if (!present(got)) return;
            note->phrase.history.append(*got);
            note->phrase.historyPos = int(note->phrase.history.size() - 1);
            // Applied even after typing: the label then stays hidden.
            note->setDailyPlaceholderText(got);
        }));
}

void StickyController::prevGreetingShortcut() {
    if (!textView->text().isEmpty() || phrase.historyPos < 1) return;
    --phrase.historyPos;
    setDailyPlaceholderText(phrase.history[phrase.historyPos]);
}

void StickyController::offerRandomPhrase() {
    DailyGreeting::fetchRandom(
        DailyGreeting::standardEndpoint(), LumoraConfig::phraseLang(),
        onMainThread(this, [](StickyController* note, const std::optional<QString>& got) {
            if (present(got) && !note->phrase.typedOver && note->textView->text().isEmpty())
                note->setDailyPlaceholderText(got);
        }));
}
