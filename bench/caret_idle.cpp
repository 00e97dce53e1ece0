// One focused plain text view, to measure what its caret costs while nobody types, and to prove a way
// to stop the blinking after some seconds without input (bench/idle_check.sh drives it).
//
// Usage: caret_idle [--mode plain|hint|fix] [--idle-ms 5000]
//   plain  Qt's default: the caret blinks for as long as the view has focus.
//   hint   after the idle time, only the application's cursor flash time is set to 0.
//   fix    the same, and the text control is made to look at the flash time again (see refreshCaret).
// On stdout: "stopped visible=<0|1>" each time the blinking is stopped (whether the caret is drawn
// at that moment), "resumed" when input starts it again.
#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QInputMethodEvent>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QSocketNotifier>
#include <QStyleHints>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

enum class Mode { Plain, Hint, Fix };

class IdleCaretTextEdit : public QPlainTextEdit {
public:
    IdleCaretTextEdit(Mode mode, int idleMs) : mode_(mode) {
        idle_.setSingleShot(true);
        idle_.setInterval(idleMs);
        QObject::connect(&idle_, &QTimer::timeout, this, [this] { stopBlinking(); });
    }

protected:
    void keyPressEvent(QKeyEvent* e) override {
        wake();
        QPlainTextEdit::keyPressEvent(e);
    }
    void mousePressEvent(QMouseEvent* e) override {
        wake();
        QPlainTextEdit::mousePressEvent(e);
    }
    void inputMethodEvent(QInputMethodEvent* e) override {
        // An unfinished Hangul syllable is input in progress: never freeze the caret under it.
        composing_ = !e->preeditString().isEmpty();
        wake();
        QPlainTextEdit::inputMethodEvent(e);
    }
    void focusInEvent(QFocusEvent* e) override {
        QPlainTextEdit::focusInEvent(e);
        wake();
    }
    void focusOutEvent(QFocusEvent* e) override {
        idle_.stop();
        restoreFlashTime(); // other widgets blink as usual; this view hides its caret anyway
        QPlainTextEdit::focusOutEvent(e);
    }

private:
    void wake() {
        if (mode_ == Mode::Plain) return;
        idle_.start();
        if (restoreFlashTime()) {
            refreshCaret();
            std::printf("resumed\n");
            std::fflush(stdout);
        }
    }

    void stopBlinking() {
        QStyleHints* hints = QGuiApplication::styleHints();
        if (!hasFocus() || composing_ || hints->cursorFlashTime() < 2) return;
        savedFlashTime_ = hints->cursorFlashTime();
        hints->setCursorFlashTime(0);
        if (mode_ == Mode::Fix) refreshCaret();
        // Whether the caret is drawn now (a frozen caret must stay visible, not vanish): the view
        // differs from the same view painted with a caret of no width.
        const QRect around = cursorRect().adjusted(-2, -2, 2, 2);
        const QImage shown = viewport()->grab(around).toImage();
        const int width = cursorWidth();
        setCursorWidth(0);
        const QImage hidden = viewport()->grab(around).toImage();
        setCursorWidth(width);
        std::printf("stopped visible=%d\n", shown != hidden ? 1 : 0);
        std::fflush(stdout);
    }

    // Returns whether the blinking had been stopped here.
    bool restoreFlashTime() {
        if (savedFlashTime_ == 0) return false;
        QGuiApplication::styleHints()->setCursorFlashTime(savedFlashTime_);
        savedFlashTime_ = 0;
        return true;
    }

    // The text control reads the flash time only when the caret is switched on (focus in, or a change
    // of the interaction flags while focused); switching editing off and on makes it read it again.
    // Unlike setReadOnly, this leaves the input method attribute and the read-only event alone.
    void refreshCaret() {
        const Qt::TextInteractionFlags f = textInteractionFlags();
        setTextInteractionFlags(f & ~Qt::TextEditable);
        setTextInteractionFlags(f);
    }

    Mode mode_;
    QTimer idle_;
    int savedFlashTime_ = 0; // non-zero while this view has stopped the blinking
    bool composing_ = false;
};

int g_quitPipe[2] = {-1, -1};
void onQuitSignal(int) {
    const char b = 1;
    [[maybe_unused]] ssize_t n = ::write(g_quitPipe[1], &b, 1);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    Mode mode = Mode::Plain;
    int idleMs = 5000;
    for (int i = 1; i + 1 < argc; i += 2) {
        const QByteArray key(argv[i]), value(argv[i + 1]);
        if (key == "--mode" && value == "plain")
            mode = Mode::Plain;
        else if (key == "--mode" && value == "hint")
            mode = Mode::Hint;
        else if (key == "--mode" && value == "fix")
            mode = Mode::Fix;
        else if (key == "--idle-ms")
            idleMs = value.toInt();
        else {
            std::fprintf(stderr, "usage: caret_idle [--mode plain|hint|fix] [--idle-ms N]\n");
            return 2;
        }
    }
    if (::pipe2(g_quitPipe, O_CLOEXEC | O_NONBLOCK) != 0) return 1;
    QSocketNotifier quitNotifier(g_quitPipe[0], QSocketNotifier::Read);
    QObject::connect(&quitNotifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
    struct sigaction sa {};
    sa.sa_handler = onQuitSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);

    IdleCaretTextEdit view(mode, idleMs);
    view.setWindowTitle(QStringLiteral("caret_idle"));
    view.setPlainText(QStringLiteral("커서가 깜박이는 메모"));
    view.setGeometry(100, 100, 240, 200);
    view.show();
    view.activateWindow();
    view.setFocus();
    return QApplication::exec();
}
