// The cost of Return on a long command of the user's own in a terminal note of the usual size: the
// decision whether the note shows the command as it would run. Long lines are refused there; a line
// of a few hundred characters shown whole runs.
#include "notes/note_host.h"
#include "notes/note_views.h"
#include "notes/sticky_controller.h"

#include <QApplication>
#include <QDir>
#include <QTextCursor>
#include <benchmark/benchmark.h>

namespace {

class BenchHost : public NoteHost {
public:
    void scheduleSave() override {}
    void scheduleCloudSave() override {}
    StickyController* note(const QString&) const override { return nullptr; }
    void removeNote(StickyController*) override {}
    std::optional<ScreenInfo> screenContaining(ScreenPoint) const override { return std::nullopt; }
};

// A command the user pasted: words of Hangul and Latin, cut to `length` characters.
QString commandOf(int length) {
    QString text = QStringLiteral("echo ");
    while (text.size() < length)
        text += QStringLiteral("회의록-정리 notes-%1 ").arg(text.size());
    return text.left(length);
}

struct TerminalNote {
    BenchHost host;
    StickyController* note = nullptr;

    TerminalNote(int length, ScreenRect frame) {
        NoteInit init;
        init.id = QStringLiteral("8F14E45F-CEEA-467A-9575-000000000001");
        init.frame = frame;
        init.app = &host;
        note = new StickyController(init);
        note->fields.terminalActive = true;
        note->fields.terminalCWD = QDir::tempPath();
        note->window->show();
        note->textView->insertPlainText(commandOf(length));
        note->textView->moveCursor(QTextCursor::End);
        QCoreApplication::processEvents(); // laid out and shown, as when the user presses Return
    }
    ~TerminalNote() { delete note; }

    // One Return: the check runs at once; what it writes is posted, and taken back unposted.
    void pressReturn() {
        benchmark::DoNotOptimize(note->handleTerminalEnter());
        note->terminal.fetching = false;
        QCoreApplication::removePostedEvents(note);
    }
};

void BM_ReturnOnLongLine(benchmark::State& state) {
    TerminalNote t(int(state.range(0)), {200, 300, 250, 300});
    for (auto _ : state)
        t.pressReturn();
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReturnOnLongLine)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// A command of 300 characters over many rows of a taller note, every row shown: the whole check.
void BM_ReturnShownWhole(benchmark::State& state) {
    TerminalNote t(int(state.range(0)), {200, 300, 420, 600});
    for (auto _ : state)
        t.pressReturn();
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReturnShownWhole)->Arg(300)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
