// Encoding, decoding, saving (with both fsyncs) and loading note files of 10, 100 and 1,000 notes.
#include "core/note_codec.h"
#include "core/note_file.h"

#include <QJsonDocument>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// Notes as people keep them: a few lines of Korean, some links, most optional fields set.
QList<NoteData> realisticNotes(int count) {
    static const QString lines[] = {
        QStringLiteral("오늘 할 일: 장보기, 세탁소 들르기"),
        QStringLiteral("회의 메모 — 3분기 예산안 검토, 다음 주 화요일까지 \"초안\" 공유"),
        QStringLiteral("https://example.com/문서/공유?id=42&탭=2"),
        QStringLiteral("전화번호 010-1234-5678 / 택배 도착 예정 😀"),
        QStringLiteral("생각: 작은 습관이 큰 변화를 만든다\t(출처 미상)"),
    };
    QList<NoteData> notes;
    notes.reserve(count);
    for (int i = 0; i < count; ++i) {
        NoteData n;
        n.id = QStringLiteral("8F14E45F-CEEA-467A-9575-%1").arg(i, 12, 16, QLatin1Char('0')).toUpper();
        for (int l = 0; l < 3 + i % 4; ++l)
            n.text += lines[(i + l) % 5] + '\n';
        n.r = 1.0, n.g = 0.96 - i % 7 * 0.013, n.b = 0.62, n.a = 1.0;
        n.displayUUID = QStringLiteral("1E2D3C4B-0000-4000-8000-00000000ABCD");
        n.offsetX = 40.5 + i % 50 * 17.25;
        n.offsetY = 812 - i % 40 * 13.125;
        n.width = 240, n.height = 220 + i % 5 * 10;
        n.fontSize = 14;
        n.links = QStringList{};
        if (i % 3 == 0 && i > 0) n.links->append(notes[i - 1].id);
        n.updatedAt = 1733990000.123 + i * 61.7;
        n.chatActive = false;
        n.collapsed = i % 9 == 0;
        if (i % 2 == 0) {
            n.spaceID = 1 + i % 4;
            n.spaceOrderIndex = i % 4;
        }
        if (*n.collapsed) n.expandedHeight = 220;
        if (i % 5 == 0) n.setName = QStringLiteral("업무");
        notes.append(std::move(n));
    }
    return notes;
}

void perNoteCounters(benchmark::State& state, qsizetype bytes) {
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
    state.counters["notes"] = double(state.range(0));
}

void BM_Encode(benchmark::State& state) {
    const QList<NoteData> notes = realisticNotes(int(state.range(0)));
    qsizetype bytes = 0;
    for (auto _ : state) {
        const NoteCodec::Encoded encoded = NoteCodec::encodeNotes(notes);
        bytes = encoded.json.size();
        benchmark::DoNotOptimize(encoded.json.data());
    }
    perNoteCounters(state, bytes);
}

void BM_Decode(benchmark::State& state) {
    const QByteArray json = NoteCodec::encodeNotes(realisticNotes(int(state.range(0)))).json;
    for (auto _ : state) {
        const NoteCodec::DecodedNotes decoded = NoteCodec::decodeNotes(json);
        if (!decoded.ok) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(decoded.notes.data());
    }
    perNoteCounters(state, json.size());
}

void BM_Save(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = dir.filePath("ZovidaRodode/notes.json");
    const QList<NoteData> notes = realisticNotes(int(state.range(0)));
    NoteFile::save(path, notes); // so every measured save also makes the backup copy
    for (auto _ : state) {
        if (!NoteFile::save(path, notes)) state.SkipWithError("save failed");
    }
    perNoteCounters(state, NoteCodec::encodeNotes(notes).json.size());
}

void BM_Load(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = dir.filePath("ZovidaRodode/notes.json");
    const QList<NoteData> notes = realisticNotes(int(state.range(0)));
    NoteFile::save(path, notes);
    for (auto _ : state) {
        const NoteFile::LoadResult result = NoteFile::load(path, 0);
        if (result.outcome != NoteFile::LoadOutcome::loaded) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(result.notes.data());
    }
    perNoteCounters(state, NoteCodec::encodeNotes(notes).json.size());
}

// For comparison only: Qt's own reader and writer on the same text, without conversion to records.
void BM_QJsonDocumentParse(benchmark::State& state) {
    const QByteArray json = NoteCodec::encodeNotes(realisticNotes(int(state.range(0)))).json;
    for (auto _ : state)
        benchmark::DoNotOptimize(QJsonDocument::fromJson(json));
    perNoteCounters(state, json.size());
}

void BM_QJsonDocumentWrite(benchmark::State& state) {
    const QByteArray json = NoteCodec::encodeNotes(realisticNotes(int(state.range(0)))).json;
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    for (auto _ : state)
        benchmark::DoNotOptimize(doc.toJson(QJsonDocument::Indented));
    perNoteCounters(state, json.size());
}

} // namespace

BENCHMARK(BM_Encode)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Decode)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Save)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Load)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QJsonDocumentParse)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QJsonDocumentWrite)->Arg(1000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
