#include "support/sync_device.h"

#include "core/palette.h"
#include "notes/note_views.h"
#include "notes/sticky_controller.h"
#include "support/fake_service_server.h"

#include <QApplication>
#include <algorithm>

SyncDevice::SyncDevice(FakeMemoCloud& cloud_, ManualClock& clock_, const QString& folder,
                       std::optional<QString> host)
    : cloud(cloud_), clock(clock_), ledger([folder] { return folder + "/sync-ledger.json"; }), hostSet(host) {
    // Read the (shared) user defaults now, before the other computer in this process writes them.
    tombstones.contains(QString());
    CloudSyncParts p;
    p.ledger = &ledger;
    p.tombstones = &tombstones;
    p.link = &link;
    p.session = [this] { return session; };
    p.saveMemo = [this](const QString& owner, const QString& token) { session = {owner, token}; };
    p.hostSet = [this] { return hostSet; };
    p.loadedSets = [this] { return loadedSets; };
    p.presentReauth = [this](const StickerAuthRequest&, StickerAuthCompletion done) {
        ++reauthRequests;
        reauthPanels.append(std::move(done));
    };
    const QString nowhere = QStringLiteral("http://127.0.0.1:%1/memo").arg(closedPort());
    p.endpoint = [this, nowhere] {
        return MemoEndpoint{offline ? nowhere : cloud.memoBase(), [](int) { return 0.01; }};
    };
    p.clock = &skewed;
    sync = std::make_unique<CloudSync>(*this, p);
}

SyncDevice::~SyncDevice() {
    sync.reset();
    qDeleteAll(notes);
}

StickyController* SyncDevice::note(const QString& id) const {
    for (StickyController* c : notes)
        if (c->id == id) return c;
    return nullptr;
}

void SyncDevice::removeNote(StickyController* c) {
    c->window->hide();
    notes.removeAll(c);
    ++fileWrites;
    sync->recordDelete(c->id);
    c->deleteLater();
}

StickyController* SyncDevice::openPulledNote(const MemoMergeItem& item) {
    NoteInit init;
    init.id = item.id;
    init.fields = NoteFields::of(item.toNoteData());
    init.linkOrder = item.links;
    init.frame = {item.offsetX + 100, item.offsetY + 100, item.width, item.height};
    init.text = item.text;
    init.app = this;
    init.updatedAt = item.ts;
    init.homeDisplayUUID = item.displayUUID;
    init.homeOffsetX = item.offsetX;
    init.homeOffsetY = item.offsetY;
    auto* c = new StickyController(init);
    notes.append(c);
    return c;
}

void SyncDevice::closeNotesOffScreen(const QList<StickyController*>& off) {
    for (StickyController* c : off) {
        notes.removeAll(c);
        c->deleteLater();
    }
    ++fileWrites;
}

StickyController* SyncDevice::add(const QString& id, const QString& text, std::optional<QString> set) {
    NoteInit init;
    init.id = id;
    init.fields.color = PALETTE[0].color;
    init.frame = {100, 100, 240, 200};
    init.text = text;
    init.app = this;
    init.updatedAt = now();
    init.homeDisplayUUID = QStringLiteral("main");
    init.homeOffsetX = 0;
    init.homeOffsetY = 0;
    init.fields.setName = set;
    auto* c = new StickyController(init);
    notes.append(c);
    scheduleSave(); // as the first key typed in a new note asks
    return c;
}

void SyncDevice::type(StickyController* c, const QString& text) {
    // The note stamps its own change before it asks for the save, on this computer's clock.
    CurrentClockScope ownClock(skewed);
    c->textView->setPlainText(text);
}

void SyncDevice::focus(StickyController* c) {
    c->window->show();
    c->window->activateWindow();
    QApplication::setActiveWindow(c->window);
    c->textView->setFocus();
}

// The activation focus() asked for arrives later as a window-system event: it is let in first, or it
// would make the left note active again, its text view focused, after this.
void SyncDevice::blur() {
    QCoreApplication::processEvents();
    if (QWidget* w = QApplication::activeWindow()) w->clearFocus();
    QApplication::setActiveWindow(nullptr);
}

void SyncDevice::logIn(const QString& owner, double seconds) {
    session = {owner, cloud.issueToken(owner, clock.now() + seconds)};
}

void SyncDevice::logOut() {
    session = {};
    ledger.reset();
    sync->loggedOut();
}

bool SyncDevice::settle(int timeoutMs) {
    return waitUntil([this] { return sync->requestsInFlight() == 0; }, timeoutMs);
}

void SyncDevice::run(double seconds, double step) {
    for (double t = 0; t < seconds; t += step) {
        clock.advance(std::min(step, seconds - t));
        settle();
    }
}

QStringList SyncDevice::texts() const {
    QStringList out;
    for (StickyController* c : notes)
        out << c->id + '=' + c->textView->text();
    out.sort();
    return out;
}

void runTogether(const QList<SyncDevice*>& devices, double seconds, double step) {
    for (double t = 0; t < seconds; t += step) {
        devices.first()->clock.advance(std::min(step, seconds - t)); // one clock
        for (SyncDevice* d : devices)
            d->settle();
    }
}
