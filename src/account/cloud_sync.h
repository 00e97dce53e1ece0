#pragma once

#include "account/reauth_panel.h"
#include "account/sync_clock.h"
#include "core/exchange_records.h"
#include "core/note_fields.h"
#include "net/lumora_memo_api.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QRect>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class CloudLinkState;
class LocalTombstoneList;
class StickyController;
class SyncLedgerStore;

// What cloud sync needs of the application that shows the notes.
class CloudSyncHost {
public:
    virtual ~CloudSyncHost() = default;
    virtual QList<StickyController*> syncNotes() const = 0; // the open notes, in order
    virtual void saveNotesNow() = 0;                        // the note file, at once
    // Opens a note pulled from the cloud as a loaded note is opened, appended to the notes.
    virtual StickyController* openPulledNote(const MemoMergeItem& item) = 0;
    // Closes notes taken off this computer: out of the list, no deletion recorded.
    virtual void closeNotesOffScreen(const QList<StickyController*>& notes) = 0;
    // A background notice (no note).
    virtual void notifyBackground(const QString& message) = 0;
};

// The memo session as sync sees it.
struct SyncSession {
    std::optional<QString> owner;
    std::optional<QString> token;
};

// Everything process-wide that one computer's sync works with. standard() is the application's;
// tests make a second computer in one process from their own.
struct CloudSyncParts {
    SyncLedgerStore* ledger = nullptr;
    LocalTombstoneList* tombstones = nullptr;
    CloudLinkState* link = nullptr;
    std::function<SyncSession()> session;
    std::function<void(const QString& owner, const QString& token)> saveMemo;
    std::function<std::optional<QString>()> hostSet;
    std::function<QStringList()> loadedSets;
    std::function<void(const StickerAuthRequest&, StickerAuthCompletion)> presentReauth;
    std::function<MemoEndpoint()> endpoint;
    SyncClock* clock = nullptr;

    static CloudSyncParts standard();
};

// The outcome of a set move, for what the user is told.
enum class SetMove { moved, sameSet, refused };

// Two-way sync with the memo cloud, set by set: pushes of changed notes and deletions, pulls and
// their merge, set moves and taking a set off the screen. Main thread only; replies hop here.
class CloudSync : public QObject {
    Q_OBJECT
public:
    CloudSync(CloudSyncHost& host, CloudSyncParts parts);
    ~CloudSync() override;

    // The push 1.5 s after the last request, while a usable memo token is held.
    void scheduleCloudSave();
    // A note was made or changed here (the host's save request, at every change): a new note, or a
    // note of nobody's that changed, is the session account's from now on, token or not, and the
    // ledger file says so at once. With nobody logged in such notes wait for the next account.
    void notesChanged();
    // The note file was written, or could not be: the ledger file follows it and is never ahead.
    void noteFileSaved(bool ok);
    bool hasPendingCloudSave() const { return cloudSavePending_; }
    void pushAll();
    void pullMerge();
    void manualSync();
    // A note deleted here: tombstoned for good and sent with the next push to the cloud of the
    // account that knows it.
    void recordDelete(const QString& id);
    QList<MemoTombstone> pendingDeletes() const;
    SetMove moveNoteToSet(StickyController* note, const std::optional<QString>& setName);
    // Takes a set's notes off this computer; notes with unsent edits are pushed first and go only
    // once their set's request succeeded.
    void unloadSetFromScreen(const QString& setName);
    // Log-out: no retry stays pending; what is owed to the account's cloud waits for its log-in.
    void loggedOut();
    // The pull every 20 s while a usable memo token is held.
    void startPullTimer();
    // The application is quitting: no pull from now on.
    void stopPullTimer();

    bool reauthInFlight() const { return reauthInFlight_; }
    bool retryPending() const { return retryGeneration_ != 0; }
    // Push, pull and move requests sent and not yet answered here (the set registry's aside).
    int requestsInFlight() const { return requestsInFlight_; }
    SyncClock& clock() const { return *parts_.clock; }

    // The merge of one pulled item into the notes; true when a note changed or was opened.
    bool mergeRemoteNote(const MemoMergeItem& item);
    // One set's pulled items, each under that set; true when a note changed or was opened.
    bool mergePulled(const QList<MemoMergeItem>& items, const std::optional<QString>& set);

    static constexpr double pushDebounce = 1.5;
    static constexpr double pullInterval = 20;
    static constexpr double pullTolerance = 1;
    // How long a pull's replies wait for each other; a set slower than that holds back no other.
    static constexpr double pullGather = 0.5;
    static constexpr double noticeWindow = 90;
    // After a failed write of the ledger file, as after a failed save of the note file.
    static constexpr double ledgerRetry = 5;
    // How much later than the cloud time it was made after a move's setSince is.
    static constexpr double movedAfter = 0.001;

private:
    struct PushRun;
    struct PullRun;
    struct PullReplies;
    // One set's pull reply, as it came.
    struct PulledSet {
        std::optional<QString> set;
        QString key;
        Result<MemoPulled, MsgErr> reply;
    };
    using NoteIndex = QHash<QString, StickyController*>;
    // Tombstones of moved notes under their old keys, sent until the cloud's reply shows the old key
    // no longer holds the note. One carries the server time of the copy it is meant to remove, so a
    // late re-send never removes a newer copy. A copy put there again later is told by its setSince.
    struct OldKeyTombstone {
        QString owner;
        QString key;
        std::optional<QString> set; // the key's
        MemoTombstone tombstone;
        enum class State { waiting, sent, folding } state = State::waiting;
        int folds = 0; // copies found there after its removal and folded into the note
    };
    // The cloud's merged version of a note the user is typing in, applied once the focus leaves.
    struct HeldMerge {
        QString sentSignature;
        MemoMergeItem item;
        QString owner;
    };
    // What a note's signature was last computed from, cheap to read: a note whose fields compare
    // equal, whose text and display did not change since and whose desktops did not move has the
    // same signature, so the push scan signs only notes changed since, and reads nothing of a note
    // the ledger still held that signature for.
    // The members the scan reads first come first, beside the hash key.
    struct SignedState {
        quint64 cleanAt = 0;  // the ledger revision that held this signature; 0: not seen so
        quint64 desktops = 0; // the desktops' change count when signed
        bool stale = false;   // the text or the screens changed since
        QRect geometry;
        SyncedNoteFields fields; // what of the note's fields the cloud carries
        QString signature;
        bool sameFields(const StickyController* note) const;
    };
    // The note's signature, computed again only when the note changed since the last time.
    QString currentSignature(StickyController* note, quint64 desktops);
    // The note's signature when a push would send it: not excluded, this account's, and not the
    // signature the ledger holds.
    std::optional<QString> unsentSignature(StickyController* note, quint64 desktops);
    // A push now would send something or finish something waiting.
    bool pushHasWork();
    // Unchanged since the ledger, as it is now, held its signature.
    bool knownClean(const StickyController* note, quint64 desktops, quint64 ledgerRevision) const;
    // The note's entry, made with the watch on its text and window at the first look.
    SignedState& signedState(StickyController* note);
    // What the last push check that found nothing to send saw. While all of it stays the same, the
    // next check finds nothing either, and reads no note.
    struct QuietScan {
        quint64 localChanges = 0, ledgerRevision = 0, desktops = 0, setChanges = 0;
        QString owner;
        QList<StickyController*> notes;
        friend bool operator==(const QuietScan&, const QuietScan&) = default;
    };
    std::optional<QuietScan> quietScan_;
    // Counts what may change a note's signature unseen by the ledger, the desktops and the note
    // list: every save asked for, a note's text, a window moved or resized, the screens.
    quint64 localChanges_ = 0;
    void watchScreens();

    // A set's last pull reply, kept while merging it again would change nothing: each item was
    // deleted here or its note, under that set, held that version. It stays so while the ledger,
    // the tombstones, the notes and their sets stay as they were and no merge is held; the same
    // reply is then not read again.
    struct SettledPull {
        QString owner;
        QByteArray digest; // of the reply's body
        quint64 ledgerRevision = 0, tombstones = 0, notesGone = 0;
        QList<StickyController*> notes;
        quint64 setChanges = 0;
        double at = 0;
    };
    bool mergeRemoteNote(const MemoMergeItem& item, NoteIndex* index);
    bool mergePulled(const QList<MemoMergeItem>& items, const std::optional<QString>& set, bool* settled);
    bool mergePullReply(const QString& key, const std::optional<QString>& set, const MemoPulled& reply,
                        bool& askAgain);
    bool settledItem(const MemoMergeItem& item, const NoteIndex& index);
    bool stillSettled(const SettledPull& pull);
    std::optional<QString> gate(const std::function<void()>& retry);
    void presentReauth(const std::function<void()>& retry);
    static void postToMain(std::weak_ptr<int> alive, std::function<void()> fn);
    std::weak_ptr<int> alive() const { return life_; }
    void pushReply(const std::shared_ptr<PushRun>& run, const std::optional<QString>& setName,
                   const Result<QList<MemoMergeItem>, MsgErr>& r);
    void pushEnded(const std::shared_ptr<PushRun>& run);
    bool keptUnderItsKey(const QString& id);
    std::optional<double> keptCopyTime(const QString& id);
    // The ledger's version of the note came from a reply of this key.
    void knownUnder(const QString& id, const QString& key);
    QHash<QString, QString> knownKey_; // by id: the ledger's owner and the key of its version
    // The look at a key before an edit of its copy goes there.
    void pushChecked(const std::shared_ptr<PushRun>& run, const QString& key, const QString& token,
                     const Result<LumoraMemoAPI::MovedOut, MsgErr>& r);
    void sendPush(const std::shared_ptr<PushRun>& run, const QString& token);
    // Notes that followed a copy into its key, by id: that key and the copy's time, until the cloud
    // answers their push.
    struct Followed {
        QString key;
        double ts = 0;
    };
    QHash<QString, Followed> followed_;
    // Notes whose copy another computer took from the note's key, by id, until a pull asked after that
    // finds where it went.
    struct Gone {
        QString key;
        quint64 seenBeforePull = 0; // pulls started until then
    };
    QHash<QString, Gone> gone_;
    quint64 pullsStarted_ = 0;
    void scheduleRetry();
    // Takes the replies that came so far; the pull ends with its last.
    void takePullReplies(const std::shared_ptr<PullRun>& run, const std::shared_ptr<PullReplies>& replies);
    // Replies that came together, merged in the order they came: one note-file save at most.
    void pullAnswered(const std::shared_ptr<PullRun>& run, const QList<PulledSet>& replies);
    void pullEnded(const std::shared_ptr<PullRun>& run);
    StickyController* findNote(const QString& id) const;
    void sendOldKeyTombstones(const QString& token);
    void movedOutMarked(const QString& key, const MemoTombstone& tomb, const QString& token, bool ok);
    // Asks the set registry for each name this account has not had registered yet: a move and the
    // pushes after it ask once. A name whose request fails is asked for again by a later push.
    void registerSets(const QString& token, const QStringList& names);
    void oldKeyReply(const QString& key, const MemoTombstone& tomb,
                     const Result<QList<MemoMergeItem>, MsgErr>& r);
    // A tombstone for the copy under the note's set as it leaves that set for `newSet`.
    void leaveOldKey(StickyController* note, const std::optional<QString>& newSet, double copyTs);
    bool handleCopyUnderOtherKey(StickyController* note, const MemoMergeItem& item,
                                 std::optional<double> known);
    // What a copy under another key means for the note here: it holds the later place (follow), it
    // was left behind by an earlier one (fold its lines in and remove it), or the computer that holds
    // it is the one to give way (wait).
    enum class Place { follow, fold, wait };
    Place placeOf(const StickyController* note, const MemoMergeItem& copy, std::optional<double> known);
    // The note as a push sends it, with the move that put it in its set.
    MemoMergeItem pushedItem(StickyController* note);
    // A copy of the note under its own key: a later move into that key, made elsewhere, is the
    // note's now.
    void learnPlace(const StickyController* note, const MemoMergeItem& item);
    void foldCopy(StickyController* note, const MemoMergeItem& copy);
    void sendFold(const QString& id, const MemoMergeItem& copy, const QString& token);
    OldKeyTombstone* oldKeyTombstone(const QString& key, const QString& id);
    bool applyHeld(StickyController* note);
    void focusLeft();
    QString sessionOwner() const;
    // The ledger's server time of a note; none also for a note marked as this account's without one.
    std::optional<double> knownTime(const QString& id) const;
    // A ledger time that marks a note as this account's while the cloud's time for it is unknown
    // (its first push unanswered, or a move followed here): it goes out again without a base time.
    static constexpr double ownedUnknown = 0;
    void pullTick();
    void claim(StickyController* note, const QString& owner);

    CloudSyncHost& host_;
    CloudSyncParts parts_;
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
    int cloudSaveToken_ = 0;
    bool cloudSavePending_ = false;
    bool reauthInFlight_ = false;
    int retryGeneration_ = 0; // 0: no retry pending
    int retryCounter_ = 0;
    int requestsInFlight_ = 0;
    bool pullTimerStarted_ = false; // never again once stopped
    ClockJob pullTimer_;
    ClockJob ledgerRetry_;
    // Notes that no account's ledger knows, by id: their change time when last seen with nobody
    // logged in, or when sync started. Seen again unchanged, they are still nobody's.
    QHash<QString, double> nobodysSeenAt_;
    QList<OldKeyTombstone> oldKeyTombstones_;
    QSet<QString> registeredSets_;   // owner + "\n" + set name, asked for or taken
    QHash<QString, HeldMerge> held_; // by note id
    QHash<const StickyController*, SignedState> signed_;
    QHash<QString, SettledPull> settledPulls_; // by merge key
    QHash<QString, int> pullsOut_;             // pull requests not answered yet, by owner + "\n" + merge key
    // Notes a settled pull compared against: one that goes counts, so a new note at its address
    // is never taken for it.
    QSet<const StickyController*> watchedNotes_;
    quint64 notesGone_ = 0;
    // Counts every change of a note's set; only cloud sync changes a note's set once it is open.
    quint64 setChanges_ = 0;
    void applyRemote(StickyController* note, const MemoMergeItem& item);
    void moveToSet(StickyController* note, const std::optional<QString>& set);
    // Sets waiting to go off the screen until their unsent notes are pushed.
    QStringList unloadWaiting_;
};

// Writes pulled content into a note as the application's own text: no time stamp from typing, no
// save or push from the text itself, caret and scroll kept.
void applyRemoteContent(StickyController* note, const MemoMergeItem& item, double now);
// The user is typing in the note: its text view has the focus in the active window.
bool isTypingIn(const StickyController* note);
// Notes that never go to the cloud: private profile answers, forms and stickers.
bool isSyncExcluded(const StickyController* note);
