// Title, text changes and the Return key of a note.
#include "notes/note_title.h"
#include "notes/note_views.h"
#include "notes/sticky_controller.h"

#include <QLabel>

void StickyController::updateTitle() {
    QString t = firstLine(textView->text());
    if (terminal.active) t = QStringLiteral("$ ") + t;
    if (links.isEmpty())
        titleLabel->setPlain(t);
    else
        titleLabel->setLinked(t, int(links.size()));
}

QString StickyController::titleText() const {
    return titleLabel->plainText();
}

void StickyController::textDidChange() {
    const bool empty = textView->document()->isEmpty();
    if (!empty && dailyPlaceholderText) dailyPlaceholderText.reset();
    updateDailyPlaceholderVisibility();
    updateTitle();
    if (applyingAppText_) return; // the application wrote it: not the user's edit
    updatedAt = nowSeconds();
    if (app) {
        app->scheduleSave();
        if (!containsPrivateProfile) app->scheduleCloudSave();
    }
}

void StickyController::updateDailyPlaceholderVisibility() {
    const QString phrase = dailyPlaceholderText.value_or(QString());
    dailyPlaceholderLabel->setText(phrase);
    dailyPlaceholderLabel->setVisible(textView->document()->isEmpty() && !phrase.isEmpty());
}

bool StickyController::textViewDoCommand(EditCommand command) {
    if (command != EditCommand::InsertNewline) return false;
    if (profileActive) {
        handleProfileEnter();
    } else if (!handleTerminalEnter()) {
        handleChatEnter();
    }
    // The text view inserts the line break itself, after the handler: what a handler adds later
    // lands behind it.
    return false;
}

// Profile mode answers Return in its own code; until then a note declines. Terminal and chat live
// in src/modes/.
void StickyController::handleProfileEnter() {}
