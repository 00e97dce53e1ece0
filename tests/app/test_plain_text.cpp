#include "account/sync_notice.h"
#include "app/notices.h"
#include "app/toast.h"
#include "modes/word_translation.h"
#include "notes/note_views.h"
#include "support/fake_service_server.h"
#include "support/recording_app.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

// Text from a server or a peer is shown as the characters it is: no place reads it as rich text,
// where an <img src> would read a local file on the main thread, and a named pipe there never answers.
namespace {

// A named pipe that nobody writes to, and a watchdog that opens it after a while: readers the
// application started are let go then, so a fault shows as a slow step instead of a hung test.
class SilentPipe {
public:
    SilentPipe() {
        path_ = dir_.filePath("pipe");
        EXPECT_EQ(::mkfifo(QFile::encodeName(path_).constData(), 0600), 0);
    }
    ~SilentPipe() {
        stop_ = true;
        if (watchdog_.joinable()) watchdog_.join();
    }
    QString path() const { return path_; }
    // From then on every reader that opens it is let go, for as long as the pipe lives.
    void releaseAfter(int ms) {
        watchdog_ = std::thread([this, ms] {
            for (int waited = 0; !stop_; waited += 20) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                if (waited < ms) continue;
                const int fd = ::open(QFile::encodeName(path_).constData(), O_RDWR | O_NONBLOCK);
                if (fd >= 0) ::close(fd);
            }
        });
    }

private:
    QTemporaryDir dir_;
    QString path_;
    std::thread watchdog_;
    std::atomic<bool> stop_ = false;
};

QString richLooking(const QString& pipe) {
    return "<b>x</b><img src=\"" + pipe + "\">";
}

// Laid out and painted now, as the screen would show it; how long that took.
qint64 paintMs(QWidget* w) {
    QElapsedTimer t;
    t.start();
    w->adjustSize();
    w->grab();
    return t.elapsed();
}

void expectPlainLabels(QWidget* w, const QString& text) {
    bool found = false;
    for (QLabel* label : w->findChildren<QLabel*>()) {
        if (!label->text().contains(text)) continue;
        found = true;
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
    }
    EXPECT_TRUE(found) << text.toStdString();
}

} // namespace

TEST(PlainText, EveryPlaceShowsTheTagsAsText) {
    SilentPipe pipe;
    pipe.releaseAfter(4000);
    const QString rich = richLooking(pipe.path());
    RecordingApp app;

    SCOPED_TRACE("the phrase placeholder");
    StickyController* note = app.add("n", "");
    note->setDailyPlaceholderText(rich);
    note->window->show();
    EXPECT_LT(paintMs(note->window), 1000);
    expectPlainLabels(note->window, rich);
    EXPECT_TRUE(note->dailyPlaceholderLabel->isVisible());

    SCOPED_TRACE("the translation card");
    auto* card = new TrPopoverPanel(rich, rich + " 뜻");
    EXPECT_LT(paintMs(card), 1000);
    expectPlainLabels(card, rich);
    expectPlainLabels(card, rich + " 뜻");
    delete card;

    SCOPED_TRACE("a notice in the header");
    notify(rich, note, false);
    ASSERT_TRUE(waitUntil([&] { return note->titleText().contains(rich); }, 2000));
    EXPECT_EQ(note->titleText(), "⚠️ " + rich);
    EXPECT_LT(paintMs(note->window), 1000);

    SCOPED_TRACE("a toast");
    showToast(rich, 2);
    ASSERT_FALSE(ToastStore::windows().isEmpty());
    ToastWindow* toast = ToastStore::windows().last();
    EXPECT_EQ(toast->accessibleName(), rich);
    EXPECT_LT(paintMs(toast), 1000);

    SCOPED_TRACE("a sync notice's tool tip");
    auto* notice = new SyncNoticeLabel(note->window, rich);
    QTextDocument tip;
    tip.setHtml(notice->toolTip());
    EXPECT_EQ(tip.toPlainText(), rich);

    SCOPED_TRACE("a message box");
    bool seen = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box || !box->isVisible() || seen) continue;
            seen = true;
            EXPECT_LT(paintMs(box), 1000);
            expectPlainLabels(box, rich);
            box->done(0);
        }
    });
    poll.start(50);
    notify(rich, nullptr, false);
    EXPECT_TRUE(waitUntil([&] { return seen; }, 5000));
}

// The phrase from the server names a pipe in an <img>: the application still answers at once.
TEST(PlainText, APhraseNamingAPipeLeavesTheApplicationResponsive) {
    SilentPipe pipe;
    pipe.releaseAfter(5000);
    RecordingApp app;
    StickyController* note = app.add("n", "");
    note->window->show();
    note->setDailyPlaceholderText(richLooking(pipe.path()));
    QElapsedTimer t;
    t.start();
    bool opened = false;
    QTimer::singleShot(0, [&] {
        app.newNote(QString());
        opened = true;
    });
    // Painting the note with its phrase comes first; the new note must follow within 2 s.
    note->window->repaint();
    ASSERT_TRUE(waitUntil([&] { return opened; }, 8000));
    EXPECT_LT(t.elapsed(), 2000);
}
