// What one typed key costs: the application's note (made by the application delegate, with its save
// and sync hooks) against the floor, a frameless window holding a bare QPlainTextEdit of the same
// size, font and text. Each key is a real key event to the focused view, then the event loop runs
// for a while to take in every repaint it causes, the late ones too.
//
// Usage: key_press app|floor|floor-titled LINES [KEYS]
// floor-titled adds what the note's header does at a key: a label over the text showing the first
// line, and the window's title, both set from the text at every change.
// Prints per key: the area repainted (the union of every paint of that key, in window pixels), its
// bounding rectangle, the paint passes and the lines repainted. Under callgrind
// (--instr-atstart=no) only the typing is counted: bench/key_press.sh reads the counts.
#include "app/app_delegate.h"
#include "notes/note_views.h"
#include "notes/sticky_controller.h"

#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QPaintEvent>
#include <QPlainTextEdit>
#include <QStyleHints>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>
#include <cstring>
#include <valgrind/callgrind.h>

namespace {

QString noteText(int lines) {
    QStringList l;
    for (int i = 0; i < lines; ++i)
        l << QStringLiteral("%1. 회의 메모 — 예산안 검토, 다음 주 초안 공유").arg(i + 1);
    return l.join(u'\n');
}

// Every paint inside one window, in that window's pixels.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(QWidget* window) : window_(window) {}
    QRegion painted;
    int passes = 0;

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::UpdateRequest && o == window_) ++passes;
        if (e->type() == QEvent::Paint && o->isWidgetType()) {
            auto* w = static_cast<QWidget*>(o);
            if (w->window() == window_) {
                const QPoint at = w->mapTo(window_, QPoint(0, 0));
                painted += static_cast<QPaintEvent*>(e)->region().translated(at);
            }
        }
        return false;
    }

private:
    QWidget* window_;
};

qint64 area(const QRegion& r) {
    qint64 a = 0;
    for (const QRect& rect : r)
        a += qint64(rect.width()) * rect.height();
    return a;
}

// Sleeps in the event loop between events, so the wait itself counts no instructions.
void runFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char** argv) {
    const QByteArray kind = argc > 1 ? argv[1] : "";
    if (argc < 3 || (kind != "app" && kind != "floor" && kind != "floor-titled")) {
        std::fprintf(stderr, "usage: key_press app|floor|floor-titled LINES [KEYS]\n");
        return 2;
    }
    const bool floor = kind.startsWith("floor");
    const int lines = std::atoi(argv[2]);
    const int keys = argc > 3 ? std::atoi(argv[3]) : 20;
    // The application's files go to a folder of its own; no service is reachable.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/.local/share").toUtf8());
    for (const char* service :
         {"AI", "APP", "CLOUD", "FEED", "IDP", "MEMO", "REMOTE", "TR", "VESK", "VILLAGE"})
        qputenv(QByteArray("LUMORA_") + service + "_BASE", "http://127.0.0.1:9");
    QApplication qapp(argc, argv);
    // No caret blink within the run: both would pay it alike, and it would blur what a key repaints.
    QGuiApplication::styleHints()->setCursorFlashTime(600000);
    // Shorter than the save's wait (400 ms): keys come as fast as a typist's, and the save goes once, after
    // them.
    const int settle = RUNNING_ON_VALGRIND ? 300 : 150;

    std::unique_ptr<AppDelegate> delegate;
    std::unique_ptr<QWidget> floorWindow;
    QWidget* window = nullptr;
    QPlainTextEdit* view = nullptr;
    if (floor) {
        floorWindow = std::make_unique<QWidget>(nullptr, Qt::Window | Qt::FramelessWindowHint);
        floorWindow->resize(240, 220);
        auto* layout = new QVBoxLayout(floorWindow.get());
        layout->setContentsMargins(0, 22, 0, 0);
        view = new QPlainTextEdit(floorWindow.get());
        QFont f = view->font();
        f.setPixelSize(12);
        view->setFont(f);
        view->setPlainText(noteText(lines));
        layout->addWidget(view);
        window = floorWindow.get();
        if (kind == "floor-titled") {
            auto* title = new QLabel(window);
            title->setGeometry(25, 4, 106, 16);
            QFont bold = title->font();
            bold.setBold(true);
            title->setFont(bold);
            QObject::connect(view, &QPlainTextEdit::textChanged, title, [view, title, window] {
                const QString first = view->document()->firstBlock().text().trimmed();
                title->setText(first);
                window->setWindowTitle(first);
            });
        }
        window->show();
        window->activateWindow();
        view->setFocus();
    } else {
        delegate = std::make_unique<AppDelegate>();
        StickyController* note = delegate->newNote(noteText(lines));
        window = note->window;
        view = note->textView;
    }
    QTextCursor end = view->textCursor();
    end.movePosition(QTextCursor::End);
    view->setTextCursor(end);
    view->ensureCursorVisible();
    runFor(settle * 2);

    PaintWatch watch(window);
    qapp.installEventFilter(&watch);
    const int lineHeight = QFontMetrics(view->font()).lineSpacing();
    qint64 totalArea = 0;
    int totalPasses = 0;
    CALLGRIND_START_INSTRUMENTATION;
    CALLGRIND_ZERO_STATS;
    for (int k = 0; k < keys; ++k) {
        watch.painted = {};
        watch.passes = 0;
        const QString ch = QString(QChar(u'a' + k % 26));
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A + k % 26, Qt::NoModifier, ch);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_A + k % 26, Qt::NoModifier, ch);
        QCoreApplication::sendEvent(view, &press);
        QCoreApplication::sendEvent(view, &release);
        runFor(settle);
        const QRect box = watch.painted.boundingRect();
        totalArea += area(watch.painted);
        totalPasses += watch.passes;
        std::printf("key %d: area %lld px, box %dx%d at y %d, passes %d, lines %.1f\n", k + 1,
                    area(watch.painted), box.width(), box.height(), box.y(), watch.passes,
                    double(box.height()) / lineHeight);
        if (qEnvironmentVariableIsSet("KEY_PRESS_RECTS"))
            for (const QRect& r : watch.painted)
                std::printf("  %d,%d %dx%d\n", r.x(), r.y(), r.width(), r.height());
    }
    CALLGRIND_DUMP_STATS_AT("keys");
    CALLGRIND_STOP_INSTRUMENTATION;
    std::printf("%s %d lines, %d keys: mean area %lld px a key, %.2f paint passes a key\n", argv[1], lines,
                keys, totalArea / keys, double(totalPasses) / keys);
    return 0;
}
