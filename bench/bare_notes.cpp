// The least a Qt Widgets program can do to show N restored notes: N frameless windows, each with a
// header (title label and a few tool buttons) over a plain text view holding some Korean text. It is
// the yardstick the application's start-up, memory and idle cost are compared with.
//
// Usage: bare_notes N [--translucent] [--stylesheet] [--icons] [--sticker] [--desktop D]
// --desktop puts every window on desktop D (from 0) the plainest way the window manager offers: the
// window's _NET_WM_DESKTOP property, set before it is mapped, as a program restoring each note's
// desktop would.
// --sticker adds the window the application opens beside the notes of a user who is logged out: one
// more note window holding the log-in sticker's text, in the sticker's smaller text size.
// The other options add, one at a time, what the application's note window does beyond the minimum, so
// that the cost of each can be measured on its own:
//   --translucent  an ARGB window with a painted rounded paper (WA_TranslucentBackground)
//   --stylesheet   a style sheet on the text view and on every header button, set twice as the
//                  application's construction and colouring each do
//   --icons        header symbols painted into 2x pixmaps, made twice as the application does
// It places note i where bench/startup_compare.sh puts note i in the application's note file.
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QSocketNotifier>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>

namespace {

struct Options {
    int count = 1;
    bool translucent = false;
    bool styleSheet = false;
    bool icons = false;
    bool sticker = false;
    int desktop = -1; // none: where the window manager puts it
};

// One property on the window before it is mapped; the atom is asked for once.
void placeOnDesktop(QWidget* w, int desktop) {
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || desktop < 0) return;
    xcb_connection_t* c = x11->connection();
    static const xcb_atom_t atom = [c] {
        xcb_intern_atom_reply_t* r =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 15, "_NET_WM_DESKTOP"), nullptr);
        const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(r);
        return a;
    }();
    const uint32_t d = uint32_t(desktop);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, xcb_window_t(w->winId()), atom, XCB_ATOM_CARDINAL, 32, 1,
                        &d);
}

const QColor kPaper = QColor::fromRgbF(1, 0.96f, 0.62f);
const QColor kHeader = QColor::fromRgbF(0.9f, 0.864f, 0.558f);

// Same grid as the note file the comparison script writes: 6 columns, 4 rows, then a cascade.
QRect noteGeometry(int i) {
    const int col = i % 6, row = (i / 6) % 4, layer = i / 24;
    return QRect(20 + col * 260 + layer * 8, 20 + row * 240 + layer * 8, 240, 200);
}

QString noteText(int i) {
    return QStringLiteral("메모 %1\n오늘 할 일: 우유 사기, 운동하기, 책 읽기\n다람쥐 헌 쳇바퀴에 타고파")
        .arg(i + 1);
}

// What the log-in sticker shows to a user who is logged out, where it stands beside the notes.
const QString kStickerText =
    QStringLiteral("루모라 로그인\n\n아이디: \n비밀번호: \n\n<로그인>  <회원가입>  <로그인없이 사용>\n\n"
                   "채널: <브랜드 ✓> <이벤트 ✓> <크루소식 ✓>\n기능: <지갑> <리모트> <벡채팅> <마을> "
                   "<작업지시>\n세트: 공용 ✓");
const QRect kStickerGeometry(1340, 20, 240, 220);

QIcon paintedIcon(const QColor& tint, int side) {
    QPixmap pm(side * 2, side * 2);
    pm.setDevicePixelRatio(2);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(tint, 1.4));
    p.drawRoundedRect(QRectF(side * 0.1, side * 0.25, side * 0.8, side * 0.52), 1.5, 1.5);
    p.end();
    return QIcon(pm);
}

class NoteWindow : public QWidget {
public:
    // index -1 is the log-in sticker.
    NoteWindow(int index, const Options& o) : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), o_(o) {
        const bool sticker = index < 0;
        if (o.translucent) {
            setAttribute(Qt::WA_TranslucentBackground);
        } else {
            QPalette pal = palette();
            pal.setColor(QPalette::Window, kPaper);
            setPalette(pal);
            setAutoFillBackground(true);
        }
        setGeometry(sticker ? kStickerGeometry : noteGeometry(index));

        auto* header = new QWidget(this);
        header->setFixedHeight(26);
        if (!o.translucent) {
            QPalette hp = header->palette();
            hp.setColor(QPalette::Window, kHeader);
            header->setPalette(hp);
            header->setAutoFillBackground(true);
        }
        auto* row = new QHBoxLayout(header);
        row->setContentsMargins(5, 2, 5, 2);
        row->setSpacing(4);
        buttons_.append(makeButton(header, QStringLiteral("×")));
        title_ = new QLabel(sticker ? kStickerText.section(QLatin1Char('\n'), 0, 0)
                                    : QStringLiteral("메모 %1").arg(index + 1),
                            header);
        QFont bold = title_->font();
        bold.setBold(true);
        if (sticker) bold.setPointSizeF(9);
        title_->setFont(bold);
        row->addWidget(buttons_.first());
        row->addWidget(title_, 1);
        for (const char* name : {"공", "첨", "보", "연", "색"}) {
            QToolButton* b = makeButton(header, QString::fromUtf8(name));
            buttons_.append(b);
            row->addWidget(b);
        }

        text_ = new QPlainTextEdit(this);
        text_->setFrameShape(QFrame::NoFrame);
        text_->setPlainText(sticker ? kStickerText : noteText(index));
        QFont f = text_->font();
        f.setPointSizeF(sticker ? 9 : 10.5);
        text_->setFont(f);
        if (o.translucent) {
            text_->setBackgroundVisible(false);
            text_->viewport()->setAutoFillBackground(false);
        }

        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addWidget(header);
        column->addWidget(text_, 1);

        style(true);
        style(false);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!o_.translucent) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath paper;
        paper.addRoundedRect(QRectF(rect()), 8, 8);
        p.fillPath(paper, kPaper);
        p.setClipPath(paper);
        p.fillRect(QRectF(0, 0, width(), 26), kHeader);
    }

private:
    static QToolButton* makeButton(QWidget* parent, const QString& text) {
        auto* b = new QToolButton(parent);
        b->setAutoRaise(true);
        b->setFocusPolicy(Qt::NoFocus);
        b->setText(text);
        b->setFixedSize(18, 18);
        return b;
    }

    // Construction and colouring each style the note in the application; the bare program does it
    // the same number of times when asked to, so the option measures the whole habit.
    void style(bool first) {
        if (o_.styleSheet) {
            const QString ink = first ? QStringLiteral("#1f1f1f") : QStringLiteral("#ff1f1f1f");
            text_->setStyleSheet(
                QStringLiteral("QPlainTextEdit { background: transparent; border: none; color: %1; }")
                    .arg(ink));
            for (QToolButton* b : buttons_)
                b->setStyleSheet(
                    QStringLiteral("QToolButton { border: none; background: transparent; padding: 0; }"));
        }
        if (o_.icons) {
            for (int k = 1; k < buttons_.size(); ++k)
                buttons_[k]->setIcon(paintedIcon(first ? Qt::black : QColor(31, 31, 31), 14));
        }
    }

    Options o_;
    QLabel* title_ = nullptr;
    QPlainTextEdit* text_ = nullptr;
    QList<QToolButton*> buttons_;
};

int g_quitPipe[2] = {-1, -1};

void onQuitSignal(int) {
    const char b = 1;
    [[maybe_unused]] ssize_t n = ::write(g_quitPipe[1], &b, 1);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    Options o;
    for (int i = 1; i < argc; ++i) {
        const QByteArray a(argv[i]);
        if (a == "--translucent")
            o.translucent = true;
        else if (a == "--stylesheet")
            o.styleSheet = true;
        else if (a == "--icons")
            o.icons = true;
        else if (a == "--sticker")
            o.sticker = true;
        else if (a == "--desktop" && i + 1 < argc)
            o.desktop = std::atoi(argv[++i]);
        else if (bool ok = false; (o.count = a.toInt(&ok)), !ok || o.count < 0) {
            std::fprintf(
                stderr,
                "usage: bare_notes N [--translucent] [--stylesheet] [--icons] [--sticker] [--desktop D]\n");
            return 2;
        }
    }

    // SIGTERM ends the program through the event loop, as it ends the application.
    if (::pipe2(g_quitPipe, O_CLOEXEC | O_NONBLOCK) != 0) return 1;
    QSocketNotifier quitNotifier(g_quitPipe[0], QSocketNotifier::Read);
    QObject::connect(&quitNotifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
    struct sigaction sa {};
    sa.sa_handler = onQuitSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);

    // Shown from the event loop, as a program that restores its notes after launching does.
    std::vector<std::unique_ptr<NoteWindow>> notes;
    QTimer::singleShot(0, &app, [&notes, o] {
        notes.reserve(size_t(o.count));
        for (int i = 0; i < o.count; ++i) {
            notes.push_back(std::make_unique<NoteWindow>(i, o));
            // Before the native window is made for the desktop: Qt hands it over only then.
            notes.back()->setAttribute(Qt::WA_ShowWithoutActivating);
            placeOnDesktop(notes.back().get(), o.desktop);
            notes.back()->show();
            notes.back()->raise();
        }
        if (o.sticker) {
            notes.push_back(std::make_unique<NoteWindow>(-1, o));
            notes.back()->setAttribute(Qt::WA_ShowWithoutActivating);
            notes.back()->show();
            notes.back()->raise();
        }
    });
    const int rc = QApplication::exec();
    notes.clear();
    return rc;
}
