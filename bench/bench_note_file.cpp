// Encoding, decoding, saving (with both fsyncs) and loading note files of 10, 100 and 1,000 notes.
#include "core/note_codec.h"
#include "core/note_file.h"
#include "realistic_notes.h"

#include <QJsonDocument>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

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
