// The private profile's file and menu notes, and the phrase of the day.
#include "account/lumora_session.h"
#include "app/app_delegate.h"
#include "core/clock.h"
#include "modes/profile_store.h"
#include "modes/profile_summaries.h"
#include "net/daily_greeting.h"
#include "notes/note_views.h"
#include "notes/sticky_controller.h"

#include <QCoreApplication>
#include <QPointer>

namespace {

// A note over the saved answers: it holds them all, so it never goes to the cloud.
void openPrivateNote(AppDelegate* app, const QString& text) {
    app->newNote(QString());
    // The new note is taken to be the last in the list; an empty list means there is none to fill.
    if (app->notes.isEmpty()) return;
    StickyController* note = app->notes.last();
    // Marked before the text goes in, so that no later step meets the answers in an unmarked note.
    note->fields.containsPrivateProfile = true;
    note->setApplicationText(text);
    note->updateTitle();
    app->scheduleSave();
}

} // namespace

// Reads the file on each call and caches nothing, so the dump and the summary work from what is
// stored at that moment.
QList<ProfileRecord> AppDelegate::loadProfileRecords() const {
    return ProfileStore::load(profileStoreURL);
}

void AppDelegate::appendProfileRecord(const ProfileRecord& record) {
    ProfileStore::append(profileStoreURL, record);
}

void AppDelegate::openProfileDumpAction() {
    openPrivateNote(this, profileDumpHeading + profileDumpText(loadProfileRecords()));
}

void AppDelegate::openProfileSummaryAction() {
    openPrivateNote(this, profileSummaryText(loadProfileRecords(), nowDateTime()));
}

void AppDelegate::adoptDailyGreetingAction() {
    if (StickyController* c = keyNote()) c->adoptDailyGreetingShortcut();
}

void AppDelegate::nextGreetingAction() {
    if (StickyController* c = keyNote()) c->nextGreetingShortcut();
}

void AppDelegate::prevGreetingAction() {
    if (StickyController* c = keyNote()) c->prevGreetingShortcut();
}

void AppDelegate::fetchDailyGreeting() {
    // The reply may arrive after the delegate is gone; the guarded pointer is null by then and the
    // phrase is dropped.
    const QPointer<AppDelegate> self(this);
    DailyGreeting::fetch(DailyGreeting::standardEndpoint(), LumoraConfig::phraseLang(),
                         LumoraSession::shared().lumoraId, [self](const std::optional<QString>& phrase) {
                             // The callback may run elsewhere, so the result is queued to the
                             // application object's thread. The pointer is tested there, just
                             // before use, and not when the reply comes in.
                             QMetaObject::invokeMethod(
                                 QCoreApplication::instance(),
                                 [self, phrase] {
                                     // A reply without a phrase is stored as well and clears the
                                     // one held before.
                                     if (self) self->dailyGreetingText = phrase;
                                 },
                                 Qt::QueuedConnection);
                         });
}
