// The cost of Return on a long command of the user's own in a terminal note: the decision whether the
// note shows the command as it would run. Long lines are refused in a note of the usual size; in a
// large note a command of thousands of characters, or of emoji, is shown whole and checked whole.
#include "notes/note_host.h"
#include "notes/note_views.h"
#include "notes/sticky_controller.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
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

// A command of `count` distinct Hangul syllables, in words of six: each is a character of its own to draw.
QString syllablesOf(int count) {
    QString text = QStringLiteral("echo ");
    for (int i = 0; i < count; ++i) {
        text += QChar(0xAC00 + (i * 37) % 11172);
        if (i % 6 == 5) text += u' ';
    }
    return text;
}

// A command of `count` emoji, a few kinds of them, in words of five.
QString emojiCommandOf(int count) {
    const QList<char32_t> kinds = {0x1F600, 0x1F680, 0x1F34E, 0x1F431, 0x1F389, 0x1F4DD, 0x2705, 0x1F525};
    QString text = QStringLiteral("echo ");
    for (int i = 0; i < count; ++i) {
        const char32_t c = kinds[i % kinds.size()];
        text += QString::fromUcs4(&c, 1);
        if (i % 5 == 4) text += u' ';
    }
    return text;
}

struct TerminalNote {
    BenchHost host;
    StickyController* note = nullptr;

    TerminalNote(const QString& command, ScreenRect frame) {
        NoteInit init;
        init.id = QStringLiteral("8F14E45F-CEEA-467A-9575-000000000001");
        init.frame = frame;
        init.app = &host;
        note = new StickyController(init);
        note->fields.terminalActive = true;
        note->fields.terminalCWD = QDir::tempPath();
        note->window->show();
        note->textView->insertPlainText(command);
        note->textView->moveCursor(QTextCursor::End);
        QCoreApplication::processEvents(); // laid out and shown, as when the user presses Return
    }
    ~TerminalNote() { delete note; }

    // One Return: the check runs at once; what it writes is posted, and taken back unposted. Whether
    // the command would have run.
    bool pressReturn() {
        benchmark::DoNotOptimize(note->handleTerminalEnter());
        const bool ran = note->terminal.fetching;
        note->terminal.fetching = false;
        QCoreApplication::removePostedEvents(note);
        return ran;
    }
};

void BM_ReturnOnLongLine(benchmark::State& state) {
    TerminalNote t(commandOf(int(state.range(0))), {200, 300, 250, 300});
    for (auto _ : state)
        t.pressReturn();
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReturnOnLongLine)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// Return on a command every row of which the note shows: the whole check, which runs it.
void returnShownWhole(benchmark::State& state, const QString& command, ScreenRect frame) {
    TerminalNote t(command, frame);
    if (!t.pressReturn()) state.SkipWithError("the command was refused");
    for (auto _ : state)
        t.pressReturn();
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// A command of 300 characters over many rows of a taller note.
void BM_ReturnShownWhole(benchmark::State& state) {
    returnShownWhole(state, commandOf(int(state.range(0))), {200, 300, 420, 600});
}
BENCHMARK(BM_ReturnShownWhole)->Arg(300)->Unit(benchmark::kMillisecond);

// Thousands of characters, of emoji, or of distinct syllables in a note as large as the screen: the
// check costs in proportion to the command.
constexpr ScreenRect kLargeNote{50, 50, 1500, 950};
void BM_ReturnShownWholeLarge(benchmark::State& state) {
    returnShownWhole(state, commandOf(int(state.range(0))), kLargeNote);
}
BENCHMARK(BM_ReturnShownWholeLarge)->Arg(300)->Arg(6'000)->Unit(benchmark::kMillisecond);

void BM_ReturnShownWholeEmoji(benchmark::State& state) {
    returnShownWhole(state, emojiCommandOf(int(state.range(0))), kLargeNote);
}
BENCHMARK(BM_ReturnShownWholeEmoji)->Arg(300)->Arg(1'500)->Unit(benchmark::kMillisecond);

void BM_ReturnShownWholeSyllables(benchmark::State& state) {
    returnShownWhole(state, syllablesOf(int(state.range(0))), kLargeNote);
}
BENCHMARK(BM_ReturnShownWholeSyllables)->Arg(300)->Arg(3'000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // One screen large enough for the large note: a command runs only when the screen shows it.
    QTemporaryDir dir;
    const QString screens = dir.filePath(QStringLiteral("screen.json"));
    QFile file(screens);
    if (file.open(QIODevice::WriteOnly))
        file.write(R"({"screens": [{"name": "bench", "x": 0, "y": 0, "width": 1920, "height": 1080,
                        "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    file.close();
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screens).toUtf8());
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
