// The content signature of every note, as each push and pull computes it: 5,000 notes (the sync's
// budget), against the dictionary-and-serialiser way it replaced.
#include "account/sync_ledger.h"
#include "realistic_notes.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <benchmark/benchmark.h>

namespace {

// The same notes as the file benchmark, as merge items: some with two links, some in a set.
QList<MemoMergeItem> realisticItems(int count) {
    QList<MemoMergeItem> items;
    items.reserve(count);
    for (const NoteData& n : realisticNotes(count)) {
        MemoMergeItem m = MemoMergeItem::fromNote(n);
        const int i = int(items.size());
        if (i % 3 == 0 && i > 0) m.links = {items[i - 1].id, items[i / 2].id};
        m.setName = i % 10 == 0 ? std::optional<QString>(QStringLiteral("맥북")) : std::nullopt;
        items.append(m);
    }
    return items;
}

void BM_Signature5000(benchmark::State& state) {
    const QList<MemoMergeItem> items = realisticItems(5000);
    for (auto _ : state) {
        for (const MemoMergeItem& m : items)
            benchmark::DoNotOptimize(SyncLedger::signature(m));
    }
    state.SetItemsProcessed(state.iterations() * items.size());
}
BENCHMARK(BM_Signature5000)->Unit(benchmark::kMillisecond);

// The way the signed text would be built through Qt's JSON classes, for comparison.
void BM_SignatureThroughQJson5000(benchmark::State& state) {
    const QList<MemoMergeItem> items = realisticItems(5000);
    for (auto _ : state) {
        for (const MemoMergeItem& m : items) {
            QJsonObject d = m.toDict();
            for (const char* key : {"ts", "baseTs", "mergedAt", "mergedFrom", "device"})
                d.remove(QLatin1String(key));
            QCryptographicHash hash(QCryptographicHash::Sha256);
            hash.addData(QJsonDocument(d).toJson(QJsonDocument::Compact));
            hash.addData(QByteArrayView("|set="));
            if (m.setName) hash.addData(m.setName->toUtf8());
            benchmark::DoNotOptimize(QString::fromLatin1(hash.result().toHex()));
        }
    }
    state.SetItemsProcessed(state.iterations() * items.size());
}
BENCHMARK(BM_SignatureThroughQJson5000)->Unit(benchmark::kMillisecond);

// The signed text alone: the rest of a signature is the SHA-256 digest.
void BM_SignedTextOnly5000(benchmark::State& state) {
    const QList<MemoMergeItem> items = realisticItems(5000);
    for (auto _ : state)
        for (const MemoMergeItem& m : items)
            benchmark::DoNotOptimize(SyncLedger::signedText(m));
    state.SetItemsProcessed(state.iterations() * items.size());
}
BENCHMARK(BM_SignedTextOnly5000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
