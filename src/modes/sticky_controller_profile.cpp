// The private profile in a note: the menu's toggle, the questions and the Return handler.
#include "modes/assistant_chat_rules.h"
#include "modes/mode_tables.h"
#include "modes/profile_rules.h"
#include "modes/profile_store.h"
#include "notes/note_title.h"
#include "notes/note_views.h"
#include "notes/sticky_controller.h"

#include <QTextCursor>

namespace {

// The questions already answered, here or in any earlier run. Indices outside the bank (a damaged or
// foreign line) ask nothing and must not count towards a used-up bank.
QSet<int> answeredQuestions(const QList<ProfileRecord>& records) {
    // A set, so a question answered in several records counts once.
    QSet<int> asked;
    for (const ProfileRecord& r : records)
        if (r.questionIndex >= 0 && r.questionIndex < PROFILE_QUESTIONS.size())
            asked.insert(int(r.questionIndex));
    return asked;
}

} // namespace

// Switching on reloads the answered set, forgets the last category and asks at once; switching off
// only drops the pending question, and the text already in the note stays.
void StickyController::toggleProfileActive() {
    const bool old = profile.active;
    fields.chatActive = exclusiveModeTransition(!old, fields.chatActive);
    profile.active = profileToggleTransition(old);
    if (!profile.active) {
        profile.pendingIndex.reset();
    } else {
        const QString path = app ? app->profileStorePath() : QString();
        // Without a store path the set starts empty, so questions answered earlier in this note
        // can come up again.
        profile.asked = path.isEmpty() ? QSet<int>() : answeredQuestions(ProfileStore::load(path));
        profile.lastCategory = -1;
        insertNextProfileQuestion();
    }
    updatedAt = nowSeconds();
}

// Appends at the end of the text, wherever the caret is. With no question left it writes the
// closing line, leaves the caret alone and leaves the mode on.
void StickyController::insertNextProfileQuestion() {
    const bool wasPrivate = fields.containsPrivateProfile;
    // Set before any answer can be typed, and not cleared when the mode ends: chat then sends the
    // confirmed line alone, and cloud saves are skipped.
    fields.containsPrivateProfile = true;
    const std::optional<int> next = profileNextQuestionIndex(profile.asked, profile.lastCategory);
    QString block =
        next ? ProfileText::questionPrefix + PROFILE_QUESTIONS[*next].text : ProfileText::bankDone;
    if (!wasPrivate) block.prepend(ProfileText::privacyNotice + u'\n');
    const QString text = textView->text();
    // Text "abc" gets a line break first; "abc\n" or an empty note does not.
    const QString joint = text.isEmpty() || text.endsWith(u'\n') ? QString() : QStringLiteral("\n");
    const int end = insertApplicationText(int(text.size()), joint + block);
    // Empty once the bank is used up, which makes handleProfileEnter ignore further lines.
    profile.pendingIndex = next;
    if (next) {
        profile.lastCategory = profileCategoryOf(*next);
        QTextCursor c = textView->textCursor();
        c.setPosition(end);
        textView->setTextCursor(c);
    }
    updateDailyPlaceholderVisibility();
}

void StickyController::handleProfileEnter() {
    const QString text = textView->text();
    const int start = textView->textCursor().selectionStart();
    if (start > text.size() || !isTypedLine(start)) return; // an answer is what the user typed
    const QString line = trimBlanks(lineAt(text, start).line);
    if (line.isEmpty()) return;
    if (line.startsWith(u'◇')) {
        if (isModeEndMarker(line)) {
            profile.active = false;
            profile.pendingIndex.reset();
            updatedAt = nowSeconds();
        }
        return;
    }
    // A rejected line leaves the question pending, so the next Return can still answer it.
    if (!profile.pendingIndex || !isValidProfileAnswer(line)) return;
    const int p = *profile.pendingIndex;
    const QString path = app ? app->profileStorePath() : QString();
    if (!path.isEmpty()) ProfileStore::append(path, newProfileRecord(p, line, nowSeconds()));
    // Must precede insertNextProfileQuestion, which picks from this set.
    profile.asked.insert(p);
    profile.pendingIndex.reset();
    insertNextProfileQuestion();
    updatedAt = nowSeconds();
}
