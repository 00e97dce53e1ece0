// Title, text changes and the Return key of a note.
#include "notes/note_title.h"
#include "notes/note_views.h"
#include "notes/sticky_controller.h"

#include <QLabel>
#include <QTimer>

void StickyController::updateTitle() {
    QString t = firstLine(textView->text());
    if (terminalActive) t = QStringLiteral("$ ") + t;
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
    if (login.mode) {
        layoutLoginPasswordOverlay();
        // The text lays itself out again after this signal: follow that too.
        QTimer::singleShot(0, this, [this] { layoutLoginPasswordOverlay(); });
    }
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

// The note modes answer Return in their own code; a note without a mode declines.
void StickyController::handleProfileEnter() {}
bool StickyController::handleTerminalEnter() {
    return false;
}
bool StickyController::handleChatEnter() {
    return false;
}
