#pragma once

#include "account/cloud_sync.h"
#include "app/app_menu.h"
#include "core/clock.h"
#include "core/exchange_records.h"
#include "core/note_data.h"
#include "core/note_file.h"
#include "features/feature_logout_watch.h"
#include "modes/profile_rules.h"
#include "notes/note_host.h"
#include "notes/screen_rect.h"
#include "notes/screens.h"
#include "selftest/self_test.h"
#include "update/update_trial.h"

#include <QDateTime>
#include <QIcon>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QMenu;
class QSystemTrayIcon;
class StickyController;
struct NoteInit;
class LoginWindowController;
class QUrl;
class QWidget;
class Updater;
struct UpdateParts;
class SendMessageWindowController;
class SendMoneyWindowController;
class InboxWindowController;

// What the user reads when the notes could not be saved: the reason and the folder.
QString saveFailureNotice(const QString& problem, const QString& folder);

// The application's icon: the launcher entry's, also on the tray.
QIcon applicationIcon();
// The icon every window carries (the application's drawing, without a theme lookup).
QIcon applicationWindowIcon();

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
    static constexpr int saveRetryMs = 5000; // after a failed save of the note file

public:
    QPointer<LoginWindowController> loginWC;
    // The social windows, owned by the delegate: a new presentation deletes the previous send window.
    QPointer<SendMessageWindowController> sendMsgWC;
    QPointer<SendMoneyWindowController> sendMoneyWC;
    QPointer<InboxWindowController> inboxWC;

public:
    std::optional<QString> dailyGreetingText;
    QPointer<StickyController> loginNote;

public:
    QPointer<StickyController> uploadNote;
    QPointer<StickyController> reportNote;

private:
    const QString onboardKey = QStringLiteral("lumora.sticker.onboarded");

public:
    static QString currentAppVersion();
    static bool applicationShouldTerminateAfterLastWindowClosed() { return false; }

    // Start-up and quit. The start-up schedules its later steps and its repeating work on `clock`.
    void applicationDidFinishLaunching();
    void applicationWillTerminate();
    Clock* clock;
    // The first-run welcome: true when it ran in this call. `askWelcome` shows the question and
    // answers 0 for "start with an account", 1 for "look around first".
    bool runFirstRunOnboardingIfNeeded();
    std::function<int()> askWelcome;
    // The launch notice of the account's unsettled transfers: shows `text` and runs `checked` when the
    // user says the balance is checked (the transfers then leave the list); without that they stay.
    std::function<void(const QString& text, std::function<void()> checked)> askTransfersChecked;
    // Accepts the requests of later launches from here on (the URL handler of the start-up).
    std::function<void()> registerURLHandler;
    // The prefill of the problem report offered after a crash: the crash time alone.
    static QString crashReportPrefill(const QString& marker);
    void presentReportSticker(const QString& prefill);
    void checkForUpdate(bool silent);
    // The self-update (app_delegate_update.cpp), built at the first check; tests give it other parts.
    Updater& updater();
    UpdateParts standardUpdateParts();
    void useUpdater(UpdateParts parts);
    // What this launch does about an update that earlier runs left (update/update_trial.h): say how it
    // ended, or keep the new version's trial running until, once a note is on screen, it has run a
    // minute or quits cleanly.
    void settleUpdateAtLaunch(const UpdateTrials::LaunchStep& step);
    // The process ends with `status`. Before a note was on screen any ending fails a run on trial;
    // after, 0 proves it, a quit whose only failure was its save (`onlyTheSaveFailed`) is not held
    // against it once when the data folder refuses a small write too, and any other status is
    // recorded as how it failed.
    void settleTrialAtEnd(int status, bool onlyTheSaveFailed);
    // The connection to the display broke with xcb's `error` and the process is ending. Not held
    // against a run on trial that drew its notes, once, only when `sessionEnded` (asked only then)
    // shows the X session ended.
    void settleTrialAtLostDisplay(int error, const std::function<bool()>& sessionEnded);
    void pollStickerInboxIfLoggedIn();
    // The social windows (app_delegate_social.cpp).
    void presentSendMessage(StickyController* note, SendMode mode) override;
    void presentSendMoney(StickyController* note) override;
    // A received sticker becomes a note by the steps of a new one; a friend's keeps where it came from.
    void spawnStickerNote(const StickerInboxItem& item);
    // The friend chooser every feature sticker gets.
    static void installFriendPicker();
    // The phrase of the day for notes made later in this run (the last step of the start-up).
    void fetchDailyGreeting();
    // The launch's last steps, once `window` is first drawn, or 2 s on when it never is (or is null):
    // the keychain when the launch's read skipped it or gave up on it, then the phrase of the day.
    void finishLaunchOnceDrawn(QWidget* window);
    // A session found in the keychain that the launch skipped as empty, or that answered only after
    // the launch's read gave up, is taken, pulled and shown whenever it comes; `then` runs once that
    // is settled (or the keyring had its time).
    void readKeychainLeftAtLaunch(std::function<void()> then);
    // Raises the frontmost note and gives its text the keyboard focus.
    void activateFrontNote();
    // A request handed over by a later launch (a URL, or empty for a plain start).
    void openedWith(const QString& request);
    // A zovidarodode: URL, from the desktop or a later launch. Its text is data: an "add" note gets
    // it as plain text; nothing in it is run or opened.
    void handleURL(const QString& url);
    // Every note window hidden, and back.
    void hideApplication();
    void unhideApplication();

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
    // The link menu's "세트로 이동" (app_delegate_sets.cpp): the sets a note can go to, and "새 세트…"
    // with its prompt. Shown disabled while no memo token is held (logged out), since a move needs
    // one; with an expired token the move itself says so and asks for the log-in again.
    QAction* buildSetMoveMenuItem(StickyController* note, QMenu* parent) override;
    // A set entry: its data holds "noteId" and, but for the shared set, "setName".
    void setMoveMenuPicked(QAction* item);
    // "새 세트…": its data is the note's id.
    void setMoveMenuNewSet(QAction* item);
    // The prompt's "만들기" with what was typed: a valid name is loaded here and the note moves there.
    void newSetNamed(const QString& noteId, const QString& typed);

    // Notes
    // The new note is the key note once the window system has activated it; the note is returned
    // so that whoever writes into it does not depend on that.
    StickyController* newNote(const QString& text);
    void newNoteAction() { newNote(QString()); }
    // Lists a freshly built note and shows it as the key note, with the menu's shortcuts, then saves.
    void presentNewNote(StickyController* c);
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
    // The log-in sticker (app_delegate_forms.cpp): brought forward when open, else built, as the
    // logged-in panel while a session is held.
    void presentLoginWindow() override;
    void presentFeedStickers(const QString& owner) override;
    // Feature stickers (app_delegate_features.cpp): one per kind, focused when open; the log page of
    // the remote sticker; the reset of every sticker at log-out, and the watch that does it by itself.
    void presentFeature(StickerFeatureKind kind) override;
    void openRemoteLogPage();
    void featureResetAllOnLogout() override;
    FeatureLogoutWatch featureWatch;
    // Starts the watch that ends what the account showed when it goes; it stops again once no feature
    // sticker and no social window is left.
    void watchSession();
    void settleSessionWatch();
    void tellUnsettledTransfers();
    std::optional<MemoCredentials> usableMemoCredentials() const override;
    bool noteBodyClicked(StickyController* note, QPointF point, Qt::KeyboardModifiers modifiers) override;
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
                               const QString& confirmLabel, std::function<void()> onConfirm) override;
    // The private profile file, and the two menu commands that open a note over its answers. Such a
    // note holds every private answer, so it is marked private like the profile note itself.
    QString profileStorePath() const override { return profileStoreURL; }
    QList<ProfileRecord> loadProfileRecords() const;
    void appendProfileRecord(const ProfileRecord& record);
    void openProfileDumpAction();
    void openProfileSummaryAction();
    // The phrase commands of the menu on the key note; nothing without one.
    void adoptDailyGreetingAction();
    void nextGreetingAction();
    void prevGreetingAction();
    // The problem report and add-on upload stickers, one of each at most: opening again brings the
    // open one forward (a report keeps its text, the prefill is dropped).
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
    void cycleColorForward();

    // The application menu (on the tray icon and every note header) and its key equivalents, which
    // are shortcuts of every note window.
    void buildMenu();
    QMenu* applicationMenu() override;
    // The menu on a tray icon, where the desktop has a tray.
    void installTrayIcon();
    QList<QAction*> shortcutActions() const { return shortcutActions_; }
    // Gives a note window every key equivalent of the menu.
    void attachShortcuts(QWidget* window);
    // Refreshes the note menu's three stateful items for the key note.
    void menuNeedsUpdate(QMenu* menu);
    void performMenuCommand(MenuCommand command, int tag, Qt::KeyboardModifiers modifiers);
    void sendActiveNoteToDesktop(int desktopNumber);
    void biggerFont();
    void smallerFont();
    void attachShortcut();
    void sendStickerShortcut();
    void toggleChatActiveShortcut();
    void toggleProfileActiveShortcut();
    void rollupShortcut();
    // Tags 1 to 4: right, left, up, down; 10 points when the item's modifiers hold Shift, else 40.
    void resizeShortcut(int tag, Qt::KeyboardModifiers itemModifiers);
    void moveShortcut(int tag, Qt::KeyboardModifiers itemModifiers);
    // Tags 1 to 4: left half, right half, maximise, back to the frame before the first snap.
    void snapShortcut(int tag);
    void openAddonHub();
    void setPhraseLangKO();
    void setPhraseLangEN();
    // How a page is opened in the user's browser (tests record it instead).
    std::function<void(const QUrl&)> openExternalURL;

    // Moving a downloaded AppImage into ~/Applications: offered 1.5 s after launch at most once a
    // day; the move copies, starts the new copy and quits only once it has started.
    void offerMoveToApplicationsIfNeeded();
    void moveToApplicationsNow(const QString& imagePath);
    // What the move needs of the process: the path APPIMAGE names, letting go of the single instance
    // and taking it back when the new copy did not start (false: another process is the running one
    // now), starting a program, quitting.
    std::function<QString()> runningImagePath;
    std::function<void()> releaseInstance;
    std::function<bool()> retakeInstance;
    // The process that holds the single instance now, when another does (the new version after an
    // update).
    std::function<std::optional<qint64>()> instanceHolder;
    std::function<bool(const QString&)> startProgram;
    std::function<void()> quitApplication;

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

    // The built-in self-test; `adjust` may change the table of check groups before the run.
    int runSelfTest(const SelfTestAdjust& adjust = {});
    // Drives a terminal note as a user would, prints what it holds and saves a picture of it.
    int runTerminalDemo(const QString& outPath);

private:
    void recordOnce(const QString& message);
    // A note as the note file or the cloud describes it, placed for the displays there are now.
    NoteInit noteInitFromRecord(const NoteData& d);
    void tellAboutUnusableFile(const NoteFile::LoadResult& file);

    QAction* makeMenuAction(const MenuEntry& entry, QObject* owner);
    void addMenuEntry(QMenu* menu, const MenuEntry& entry, qsizetype& keyed);
    QList<MenuEntry> menuTable_;
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QObject> menuActions_; // owns the key equivalents
    QList<QAction*> shortcutActions_;
    QSystemTrayIcon* tray_ = nullptr;
    bool watchingFocus_ = false;
    // The note the start-up gave the keyboard, until the window system says who has it.
    QPointer<StickyController> launchFocus_;
    bool keyboardHeldElsewhere() const;
    QList<QPointer<QWidget>> hiddenByUser_;
    Updater* updater_ = nullptr;
    std::optional<qint64> trialSince_; // this run is on trial for the take-over of that second
    bool trialDrawn_ = false;          // and has drawn a note on screen
    void trialNotesDrawn();
    void proveTrialInAMinute();

    // What cloud sync asks of the delegate.
    QList<StickyController*> syncNotes() const override { return notes; }
    void saveNotesNow() override { saveNow(); }
    StickyController* openPulledNote(const MemoMergeItem& item) override;
    void closeNotesOffScreen(const QList<StickyController*>& off) override;
    void notifyBackground(const QString& message) override;
    CloudSync* sync_ = nullptr;

    bool lastSaveOK_ = true;
    bool saveRetryArmed_ = false; // a failed save is tried again until it lands
    // What the last good save wrote, and the file as it left it.
    QList<NoteData> lastSavedRecords_;
    qint64 lastSavedSize_ = -1;
    QDateTime lastSavedTime_;
    QSet<QString> recorded_; // error-log lines already written in this run
    bool storeLocked_ = false;
    ClockJob inboxTimer_, updateTimer_;
};
