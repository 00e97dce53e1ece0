// The content signature of every note, as each push and pull computes it: 5,000 notes (the sync's
// budget), against the dictionary-and-serialiser way it replaced.
#include "account/sync_ledger.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <benchmark/benchmark.h>

namespace {

QList<MemoMergeItem> realisticItems(int count) {
    static const QString lines[] = {
        QStringLiteral("오늘 할 일: 장보기, 세탁소 들르기"),
        QStringLiteral("회의 메모 — 3분기 예산안 검토, 다음 주 화요일까지 \"초안\" 공유"),
        QStringLiteral("https://example.com/문서/공유?id=42&탭=2"),
        QStringLiteral("전화번호 010-1234-5678 / 택배 도착 예정 😀"),
        QStringLiteral("생각: 작은 습관이 큰 변화를 만든다\t(출처 미상)"),
    };
    QList<MemoMergeItem> items;
    items.reserve(count);
    for (int i = 0; i < count; ++i) {
        MemoMergeItem m;
        m.id = QStringLiteral("8F14E45F-CEEA-467A-9575-%1").arg(i, 12, 16, QLatin1Char('0')).toUpper();
        for (int l = 0; l < 3 + i % 4; ++l)
            m.text += lines[(i + l) % 5] + '\n';
        m.ts = 1733990000.123 + i * 61.7;
        m.g = 0.96 - i % 7 * 0.013;
        m.displayUUID = QStringLiteral("1E2D3C4B-0000-4000-8000-00000000ABCD");
        m.offsetX = 40.5 + i % 50 * 17.25;
        m.offsetY = 812 - i % 40 * 13.125;
        m.height = 220 + i % 5 * 10;
        if (i % 3 == 0 && i > 0) m.links = {items[i - 1].id, items[i / 2].id};
        m.collapsed = i % 9 == 0;
        if (i % 2 == 0) {
            m.spaceID = 1 + i % 4;
            m.spaceOrderIndex = i % 4;
        }
        if (i % 10 == 0) m.setName = QStringLiteral("맥북");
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
