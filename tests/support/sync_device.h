#pragma once

#include "account/cloud_link_state.h"
#include "account/cloud_sync.h"
#include "account/local_tombstones.h"
#include "account/sync_ledger.h"
#include "notes/note_host.h"
#include "support/fake_memo_cloud.h"
#include "support/manual_clock.h"

#include <QStringList>
#include <memory>

class StickyController;

// One computer's view of the shared virtual time: its clock may run fast or slow by `skew` seconds.
class SkewedClock final : public SyncClock {
public:
    explicit SkewedClock(ManualClock& base) : base_(base) {}
    double now() const override { return base_.now() + skew; }
    ClockJob schedule(const ClockPlan& plan, QObject* owner, std::function<void()> work) override {
        return base_.schedule(plan, owner, std::move(work));
    }
    double skew = 0;

private:
    ManualClock& base_;
};

// One computer's notes and cloud sync, without the application delegate: its own ledger,
// tombstones, link state, session and sets, so two computers can share one process and one fake
// cloud. Log-in panels are recorded and answered by the test.
class SyncDevice : public NoteHost, public CloudSyncHost {
public:
    SyncDevice(FakeMemoCloud& cloud, ManualClock& clock, const QString& folder,
               std::optional<QString> hostSet = std::nullopt);
    ~SyncDevice() override;

    // NoteHost: the notes' own requests
    void scheduleSave() override {
        ++saveRequests;
        sync->notesChanged();
    }
    void scheduleCloudSave() override { sync->scheduleCloudSave(); }
    StickyController* note(const QString& id) const override;
    void removeNote(StickyController* c) override; // deletes for good, as the confirmed delete does
    std::optional<ScreenInfo> screenContaining(ScreenPoint) const override { return std::nullopt; }
    QList<StickyController*> openNotes() const override { return notes; }
    void notifyUser(const QString& message, StickyController*) override { notices << message; }
    bool moveNoteToSet(StickyController* c, const std::optional<QString>& set) override {
        return sync->moveNoteToSet(c, set) != SetMove::refused;
    }
    std::optional<QString> hostSetName() const override { return hostSet; }

    // CloudSyncHost
    QList<StickyController*> syncNotes() const override { return notes; }
    void saveNotesNow() override { ++fileWrites; }
    StickyController* openPulledNote(const MemoMergeItem& item) override;
    void closeNotesOffScreen(const QList<StickyController*>& off) override;
    void notifyBackground(const QString& message) override { notices << message; }

    StickyController* add(const QString& id, const QString& text, std::optional<QString> set = std::nullopt);
    // The user's own edit: through the text view, stamped with the virtual time.
    void type(StickyController* c, const QString& text);
    void focus(StickyController* c); // the user is typing in it
    void blur();
    // Logs in with a token the cloud accepts for `seconds` (another owner switches the account).
    void logIn(const QString& owner, double seconds = 3600);
    // As the menu's log-out does: the session goes, the ledger keeps its entries for the next log-in.
    void logOut();
    double now() const { return skewed.now(); } // this computer's clock
    // Turns the event loop until no sync request is unanswered (false on time-out).
    bool settle(int timeoutMs = 10000);
    // Advances virtual time step by step, letting each step's requests finish.
    void run(double seconds, double step = 0.5);
    QStringList texts() const; // "id=text" per note, sorted

    FakeMemoCloud& cloud;
    ManualClock& clock;
    SkewedClock skewed{clock};
    SyncLedgerStore ledger;
    LocalTombstoneList tombstones;
    CloudLinkState link;
    SyncSession session;
    std::optional<QString> hostSet;
    QStringList loadedSets;
    bool offline = false; // requests go to a port where nothing listens
    QList<StickyController*> notes;
    QList<StickerAuthCompletion> reauthPanels; // unanswered
    int reauthRequests = 0;
    int saveRequests = 0, fileWrites = 0;
    QStringList notices;
    std::unique_ptr<CloudSync> sync;
};

// Runs the computers' virtual time together (one clock).
void runTogether(const QList<SyncDevice*>& devices, double seconds, double step = 0.5);
inline void runTogether(SyncDevice& a, SyncDevice& b, double seconds, double step = 0.5) {
    runTogether(QList<SyncDevice*>{&a, &b}, seconds, step);
}
