// What one typed line costs on the wire, with 1, 100 and 1,000 notes in the one set: the requests a
// line sends and the bytes their answers bring down, the push's own and the look's before it (the
// set's record of moves out), against the tests' fake memo cloud on 127.0.0.1. A line is typed, the
// push's debounce runs out on a virtual clock, and every request is answered before the next line.
#include "account/cloud_sync.h"
#include "net/lumora_memo_api.h"
#include "notes/note_views.h"
#include "notes/sticky_controller.h"
#include "realistic_notes.h"
#include "support/fake_memo_cloud.h"
#include "support/fake_service_server.h"
#include "support/manual_clock.h"
#include "support/sync_device.h"

#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

void BM_TypedLine(benchmark::State& state) {
    const int count = int(state.range(0));
    FakeServiceServer server;
    FakeMemoCloud cloud(server);
    cloud.keepOnlyItemFields(state.range(1) != 0);
    ManualClock clock(nowSeconds());
    cloud.setClock([&clock] { return clock.now(); });
    QTemporaryDir dir;
    SyncDevice here(cloud, clock, dir.path());
    here.logIn(QStringLiteral("u1"));
    for (const NoteData& n : realisticNotes(count))
        here.add(n.id, n.text);
    here.sync->pullMerge();
    here.settle(60000);
    here.sync->pushAll();
    here.settle(60000);
    StickyController* typed = here.notes.first();
    const QString set = LumoraMemoAPI::mergeKey;
    const QString moves = LumoraMemoAPI::movedOutKeyFor(set);
    const auto pushes = [&] { return cloud.answered("POST", set); };
    const auto looks = [&] {
        const FakeMemoCloud::Answers whole = cloud.answered("GET", set), small = cloud.answered("GET", moves);
        return FakeMemoCloud::Answers{whole.count + small.count, whole.bytes + small.bytes};
    };
    const FakeMemoCloud::Answers pushed = pushes(), looked = looks();
    QString text = typed->textView->text();
    int lines = 0;
    for (auto _ : state) {
        text += QStringLiteral("\n한 줄 더 %1").arg(++lines);
        here.type(typed, text);
        here.run(CloudSync::pushDebounce + 0.5);
    }
    const double pushRequests = pushes().count - pushed.count,
                 pushBytes = double(pushes().bytes - pushed.bytes);
    const double lookRequests = looks().count - looked.count,
                 lookBytes = double(looks().bytes - looked.bytes);
    state.counters["requests/line"] = (pushRequests + lookRequests) / lines;
    state.counters["push B down/line"] = pushBytes / lines;
    state.counters["look B down/line"] = lookBytes / lines;
    state.counters["look/push bytes"] = pushBytes > 0 ? lookBytes / pushBytes : 0;
    if (pushRequests != lines) state.SkipWithError("a line did not go out with one push");
}
// Notes in the set, and the cloud that keeps only the memo item's own fields (1) or everything (0).
BENCHMARK(BM_TypedLine)
    ->ArgsProduct({{1, 100, 1000}, {0, 1}})
    ->ArgNames({"notes", "strict"})
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
