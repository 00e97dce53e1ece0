// Title, text changes and the Return key of a note.
#include "core/text_rules.h"
#include "notes/note_title.h"
#include "notes/note_views.h"
#include "notes/sticky_controller.h"

#include <QCoreApplication>
#include <QLabel>
#include <QTextBlock>
#include <QTimer>

void StickyController::updateTitle() {
    showTitle();
    if (windowTitleTimer_) windowTitleTimer_->stop();
    showWindowTitle();
}

void StickyController::showTitle() {
    // A title bar shows a few hundred characters at most: a longer first line would only cost the
    // header and the window manager time to lay out what nobody sees.
    QString t = graphemeCut(firstLine(firstLineSource()), titleCharacters);
    if (fields.terminalActive) t = QStringLiteral("$ ") + t;
    if (fields.links.isEmpty())
        titleLabel->setPlain(t);
    else
        titleLabel->setLinked(t, int(fields.links.size()));
}

// The task bar and the window switcher tell notes apart by this; an empty note shows the
// application's name.
void StickyController::showWindowTitle() {
    const QString t = titleLabel->plainText();
    window->setWindowTitle(t.isEmpty() ? QCoreApplication::applicationName() : t);
}

// While the user types into the first line, the window's own title (a property the window manager
// and every task bar read again at each change) follows once the typing pauses.
void StickyController::showWindowTitleAfterTyping() {
    if (!windowTitleTimer_) {
        windowTitleTimer_ = new QTimer(this);
        windowTitleTimer_->setSingleShot(true);
        windowTitleTimer_->setInterval(windowTitleDelayMs);
        connect(windowTitleTimer_, &QTimer::timeout, this, &StickyController::showWindowTitle);
    }
    if (window->windowTitle() != titleLabel->plainText() || windowTitleTimer_->isActive())
        windowTitleTimer_->start();
}

// The first block holds the first line, so a key does not copy the whole text; unless it ends in a
// carriage return, which makes one character with the line feed after it, and the line goes on.
QString StickyController::firstLineSource() const {
    const QTextBlock first = textView->document()->firstBlock();
    const QString line = first.text();
    return line.endsWith(u'\r') && first.next().isValid() ? textView->text() : line;
}

QString StickyController::titleText() const {
    return titleLabel->plainText();
}

QString StickyController::savedText() const {
    const QString shown = textView->text();
    return shown == givenTextAsShown_ ? givenText_ : shown;
}

void StickyController::textDidChange() {
    const bool empty = textView->document()->isEmpty();
    if (!empty && !applyingAppText_) phrase.typedOver = true;
    if (!empty && phrase.placeholderText) phrase.placeholderText.reset();
    updateDailyPlaceholderVisibility();
    if (!applyingAppText_ && window->isActiveWindow() && textView->hasFocus()) {
        showTitle();
        showWindowTitleAfterTyping();
    } else {
        updateTitle();
    }
    if (login.mode) {
        layoutLoginPasswordOverlay();
        // The text lays itself out again after this signal: follow that too.
        QTimer::singleShot(0, this, [this] { layoutLoginPasswordOverlay(); });
    }
    if (applyingAppText_) return; // the application wrote it: not the user's edit
    updatedAt = nowSeconds();
    if (app) {
        app->scheduleSave();
        if (!fields.containsPrivateProfile) app->scheduleCloudSave();
    }
}

void StickyController::updateDailyPlaceholderVisibility() {
    const QString shown = phrase.placeholderText.value_or(QString());
    dailyPlaceholderLabel->setText(shown);
    dailyPlaceholderLabel->setVisible(textView->document()->isEmpty() && !shown.isEmpty());
}

void StickyController::setDailyPlaceholderText(const std::optional<QString>& text) {
    phrase.placeholderText = text;
    updateDailyPlaceholderVisibility();
}

bool StickyController::textViewDoCommand(EditCommand command) {
    if (command != EditCommand::InsertNewline) return false;
    // A form's lines are the form's: no note mode reads or answers them.
    if (feature) return true;
    if (profile.active) {
        handleProfileEnter();
    } else if (!handleTerminalEnter()) {
        handleChatEnter();
    }
    // The text view inserts the line break itself, after the handler: what a handler adds later
    // lands behind it.
    return false;
}
