// The main thread's share of a pull of 5,000 items into 5,000 open notes (none changed; 50
// changed) and of a push scan over 5,000 notes, the note file's write aside; and the digest that
// tells a repeated pull reply.
#include "account/cloud_link_state.h"
#include "account/cloud_sync.h"
#include "account/local_tombstones.h"
#include "account/sync_ledger.h"
#include "core/palette.h"
#include "net/lumora_memo_api.h"
#include "notes/note_host.h"
#include "notes/note_views.h"
#include "notes/sticky_controller.h"

#include <QApplication>
#include <QDateTime>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

class BenchHost : public NoteHost, public CloudSyncHost {
public:
    void scheduleSave() override {}
    void scheduleCloudSave() override {}
    StickyController* note(const QString&) const override { return nullptr; }
    void removeNote(StickyController*) override {}
    std::optional<ScreenInfo> screenContaining(ScreenPoint) const override { return std::nullopt; }
    QList<StickyController*> syncNotes() const override { return notes; }
    void saveNotesNow() override {}
    StickyController* openPulledNote(const MemoMergeItem&) override { return nullptr; }
    void closeNotesOffScreen(const QList<StickyController*>&) override {}
    void notifyBackground(const QString&) override {}
    QList<StickyController*> notes;
};

struct World {
    QTemporaryDir dir;
    BenchHost host;
    SyncLedgerStore ledger{[this] { return dir.path() + "/sync-ledger.json"; }};
    LocalTombstoneList tombstones;
    CloudLinkState link;
    std::unique_ptr<CloudSync> sync;
    QList<MemoMergeItem> pulled; // what the cloud holds: the notes as they are

    explicit World(int count) {
        ledger.bind(QStringLiteral("u1"));
        for (int i = 0; i < count; ++i) {
            NoteInit init;
            init.id = QStringLiteral("8F14E45F-CEEA-467A-9575-%1").arg(i, 12, 16, QLatin1Char('0')).toUpper();
            init.fields.color = PALETTE[i % 5].color;
            init.frame = {40.0 + i % 50 * 17, 800.0 - i % 40 * 13, 240, 220};
            init.text =
                QStringLiteral("회의 메모 — 3분기 예산안 검토 %1\n다음 주 화요일까지 초안 공유\n").arg(i);
            init.app = &host;
            init.updatedAt = 1733990000 + i;
            if (i % 10 == 0) init.fields.setName = QStringLiteral("맥북");
            auto* c = new StickyController(init);
            host.notes.append(c);
            MemoMergeItem item = MemoMergeItem::fromNote(c->data());
            item.ts = 1733990000 + i;
            ledger.record(item.id, item.ts, SyncLedger::signature(item));
            pulled.append(item);
        }
        ledger.initialPullDone = true;
        CloudSyncParts p;
        p.ledger = &ledger;
        p.tombstones = &tombstones;
        p.link = &link;
        p.session = [] { return SyncSession{QStringLiteral("u1"), QStringLiteral("u1.9999999999.1")}; };
        p.saveMemo = [](const QString&, const QString&) {};
        p.hostSet = [] { return std::nullopt; };
        p.loadedSets = [] { return QStringList(); };
        p.presentReauth = [](const StickerAuthRequest&, StickerAuthCompletion) {};
        p.endpoint = [] {
            return MemoEndpoint{QStringLiteral("http://127.0.0.1:9/memo"), [](int) { return 0.0; }};
        };
        p.clock = &SyncClock::real();
        sync = std::make_unique<CloudSync>(host, p);
        QCoreApplication::processEvents(); // what making the windows queued, out of every figure
    }
    ~World() { qDeleteAll(host.notes); }
};

World& world() {
    static World w(5000);
    return w;
}

// A pull's replies, one per set.
struct Replies {
    QList<MemoMergeItem> shared, named;
    explicit Replies(const QList<MemoMergeItem>& items) {
        for (const MemoMergeItem& m : items)
            (m.setName ? named : shared).append(m);
    }
};

// Each set's items are merged under that set.
bool pullAll(World& w, const Replies& r) {
    const bool a = w.sync->mergePulled(r.shared, std::nullopt);
    const bool b = w.sync->mergePulled(r.named, QStringLiteral("맥북"));
    return a || b;
}

// The pull every 20 s of 1,000 notes nobody changed, with its end step: the ledger is written only
// when the pull changed it.
void BM_Pull1000UnchangedWithEndStep(benchmark::State& state) {
    static World w(1000);
    const Replies replies(w.pulled);
    for (auto _ : state) {
        benchmark::DoNotOptimize(pullAll(w, replies));
        w.link.markUp(QDateTime::currentDateTime());
        w.ledger.persist();
    }
    state.SetItemsProcessed(state.iterations() * w.pulled.size());
}
BENCHMARK(BM_Pull1000UnchangedWithEndStep)->Unit(benchmark::kMillisecond);

// Every note comes back as it is: each is looked up and skipped.
void BM_Pull5000Unchanged(benchmark::State& state) {
    World& w = world();
    const Replies replies(w.pulled);
    for (auto _ : state)
        benchmark::DoNotOptimize(pullAll(w, replies));
    state.SetItemsProcessed(state.iterations() * w.pulled.size());
}
BENCHMARK(BM_Pull5000Unchanged)->Unit(benchmark::kMillisecond);

// 50 notes changed elsewhere: written into the notes, the rest skipped.
void BM_Pull5000With50Changed(benchmark::State& state) {
    World& w = world();
    QList<MemoMergeItem> items = w.pulled;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ++round;
        for (int i = 0; i < 50; ++i) {
            MemoMergeItem& m = items[i * 100];
            m.text = w.pulled[i * 100].text + QStringLiteral("다른 기기에서 %1").arg(round);
            m.ts = 1733990000 + 10000 + round;
        }
        const Replies replies(items);
        state.ResumeTiming();
        benchmark::DoNotOptimize(pullAll(w, replies));
    }
    state.SetItemsProcessed(state.iterations() * items.size());
}
BENCHMARK(BM_Pull5000With50Changed)->Unit(benchmark::kMillisecond);

// The scan before a push: every note's signature against the ledger, nothing to send.
void BM_PushScan5000(benchmark::State& state) {
    World& w = world();
    // The ledger follows the notes as the pulls above left them.
    for (StickyController* c : w.host.notes) {
        const MemoMergeItem item = MemoMergeItem::fromNote(c->data());
        w.ledger.record(item.id, w.ledger.serverTs(item.id).value_or(0), SyncLedger::signature(item));
    }
    for (auto _ : state)
        w.sync->pushAll();
    if (w.sync->requestsInFlight() != 0) state.SkipWithError("the scan sent something");
    state.SetItemsProcessed(state.iterations() * w.host.notes.size());
}
BENCHMARK(BM_PushScan5000)->Unit(benchmark::kMillisecond);

// The same scan with one note changed since its last push; the push itself goes nowhere (port 9).
void BM_PushScan5000OneChanged(benchmark::State& state) {
    World& w = world();
    StickyController* changed = w.host.notes[2500];
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        changed->textView->setPlainText(QStringLiteral("바뀐 줄 %1").arg(++round));
        w.ledger.pushInFlight = false;
        state.ResumeTiming();
        w.sync->pushAll();
    }
    state.SetItemsProcessed(state.iterations() * w.host.notes.size());
}
BENCHMARK(BM_PushScan5000OneChanged)->Unit(benchmark::kMillisecond);

// What the idle pays to know a set's reply (about 300 KB at 1,000 notes) is the one it saw.
void BM_PullDigest300KB(benchmark::State& state) {
    QByteArray body;
    while (body.size() < 300 * 1024)
        body += R"({"id":"8F14E45F-CEEA-467A-9575-000000000001","ts":1733990000,"text":"회의 메모"},)";
    for (auto _ : state)
        benchmark::DoNotOptimize(LumoraMemoAPI::pullDigest(body));
    state.SetBytesProcessed(state.iterations() * body.size());
}
BENCHMARK(BM_PullDigest300KB)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
