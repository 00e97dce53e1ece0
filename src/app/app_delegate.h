#pragma once

#include "account/cloud_sync.h"
#include "core/note_data.h"
#include "notes/note_host.h"
#include "notes/screen_rect.h"
#include "notes/screens.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>

class StickyController;
class LoginWindowController;
class QTimer;
class QWidget;

// The one application delegate: owns the open notes, the single-instance windows and form notes,
// the repeating timers and the save tokens. Main thread only.
class AppDelegate : public NoteHost, private CloudSyncHost {
    Q_OBJECT
public:
    AppDelegate();
    ~AppDelegate() override;

    QList<StickyController*> notes; // owned, in creation order
    const QString storeURL;         // notes.json
    const QString profileStoreURL;  // 프로필.psv
private:
    int saveToken = 0;

public:
    QPointer<LoginWindowController> loginWC;
    QPointer<QWidget> sendMsgWC;
    QPointer<QWidget> sendMoneyWC;
    QPointer<QWidget> inboxWC;

private:
    QTimer* inboxTimer = nullptr;
    QTimer* noteSyncTimer = nullptr;

public:
    std::optional<QString> dailyGreetingText;
    QPointer<StickyController> loginNote;
    QTimer* updateTimer = nullptr;

public:
    QPointer<StickyController> uploadNote;
    QPointer<StickyController> reportNote;

private:
    const QString onboardKey = QStringLiteral("lumora.sticker.onboarded");

public:
    static QString currentAppVersion();
    static bool applicationShouldTerminateAfterLastWindowClosed() { return false; }

    // Start-up and quit
    void applicationDidFinishLaunching();
    void applicationWillTerminate();

    // The note file
    void load();
    void saveNow();
    bool lastSaveSucceeded() const { return lastSaveOK_; }

    // Debounced saves: the local file 0.4 s after the last request; the cloud push 1.5 s after,
    // only while a usable memo token is held.
    void scheduleSave() override;
    void scheduleCloudSave() override;
    void cloudSyncPushAll();
    bool hasPendingCloudSave() const;
    // Cloud sync (app_delegate_sync.cpp): the launch pull and the 20 s pull timer, the menu's
    // "지금 동기화", set moves and taking a set off this computer.
    CloudSync& cloudSync();
    void useCloudSync(CloudSyncParts parts); // tests: another clock, endpoint or session
    void startCloudSync();
    void cloudSyncPullMerge() override;
    void manualSync();
    bool moveNoteToSet(StickyController* note, const std::optional<QString>& setName) override;
    void unloadSetFromScreen(const QString& setName) override;

    // Notes
    void newNote(const QString& text);
    void newNoteAction() { newNote(QString()); }
    StickyController* note(const QString& id) const override;
    void removeFromList(StickyController* c);
    // The user closes a note: an empty one goes at once, any other after a confirmation.
    void removeNote(StickyController* c) override;
    // Deletes a note for good: out of the list and the other notes' links, the file written at once,
    // and a deletion recorded for the memo cloud.
    void reallyRemoveNote(StickyController* c);
    void recordCloudDelete(const QString& id);
    QList<QPair<QString, double>> pendingCloudDeletes() const;
    QList<StickyController*> openNotes() const override { return notes; }
    void notifyUser(const QString& message, StickyController* note) override;
    void presentLoginWindow() override;
    std::optional<MemoCredentials> usableMemoCredentials() const override;
    bool noteBodyClicked(StickyController* note, QPointF point) override;
    // Closes a sticker: out of the list, without a save and without a deletion record.
    void closeFeatureNote(StickyController* c) override;
    // The single-instance form notes: one body for all three, given the slot it empties.
    void closeLoginNote(StickyController* c) override { closeFormNote(c, loginNote); }
    void closeReportNote(StickyController* c) override { closeFormNote(c, reportNote); }
    void closeUploadNote(StickyController* c) override { closeFormNote(c, uploadNote); }
    void closeFormNote(StickyController* c, QPointer<StickyController>& slot);
    // A form whose slot note is still open is brought forward (true); otherwise the caller builds one.
    bool bringFormForward(const QPointer<StickyController>& slot);
    // Stores a newly built form note in its slot, lists it and brings it to the front.
    void showFormNote(StickyController* c, QPointer<StickyController>& slot);
    // A yes/no question near a note (or centred without one); at most one per note: asking again
    // brings the open one forward with its first question and action.
    void presentConfirmSticker(StickyController* near, const QString& title, const QString& message,
                               const QString& confirmLabel, std::function<void()> onConfirm);
    // The problem report and add-on upload stickers, one of each at most: opening again brings the
    // open one forward (a report keeps its text, the prefill is dropped).
    void presentReportSticker(const QString& prefill);
    void presentReportMenu() { presentReportSticker(QString()); }
    void presentUploadSticker();
    // After a launch that found a crash marker: the report sticker 3 s later, its first line naming
    // the crash's time. The marker stays until a report was sent.
    void offerCrashReport();
    // The paper log-in window, built once and kept in loginWC.
    void presentLoginWindowController();
    // The key note: the first note whose window is active.
    StickyController* keyNote() const;
    // The close command: the key note goes through removeNote; nothing without a key note.
    void closeFrontNote();
    // The menu's colour commands on the key note: both saves.
    void paletteShortcut(int index);

    // Placement
    std::optional<ScreenInfo> screen(const QString& uuid) const;
    std::optional<ScreenInfo> screenContaining(ScreenPoint p) const override;
    ScreenRect resolvePlacement(const NoteData& d) const;
    void screensChanged();
    // Puts a loaded or merged note back on its saved desktop Space (before its window is shown).
    void restoreSpaceIfNeeded(StickyController* note, std::optional<qint64> savedSpaceID,
                              std::optional<qint64> savedOrderIndex, bool crossDevice,
                              const std::optional<QString>& savedDisplayUUID);

    // Account: log-out ends both sessions and resets the sync ledger; nothing is shown.
    void logoutAction();

    // The built-in self-test.
    int runSelfTest();

private:
    void recordOnce(const QString& message);
    // What cloud sync asks of the delegate.
    QList<StickyController*> syncNotes() const override { return notes; }
    void saveNotesNow() override { saveNow(); }
    StickyController* openPulledNote(const MemoMergeItem& item) override;
    void closeNotesOffScreen(const QList<StickyController*>& off) override;
    void notifyBackground(const QString& message) override;
    CloudSync* sync_ = nullptr;

    bool lastSaveOK_ = true;
    QSet<QString> recorded_; // error-log lines already written in this run
    bool storeLocked_ = false;
};
