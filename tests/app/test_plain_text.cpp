#include "account/sync_notice.h"
#include "app/notices.h"
#include "app/toast.h"
#include "modes/word_translation.h"
#include "notes/note_views.h"
#include "support/fake_service_server.h"
#include "support/recording_app.h"

#include <QApplication>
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

// A named pipe that nobody writes to, and a watchdog that counts each reader waiting on it and lets
// it go: a fault shows as a counted reader instead of a hung test, however busy the machine is.
class SilentPipe {
public:
    SilentPipe() {
        path_ = dir_.filePath("pipe");
        EXPECT_EQ(::mkfifo(QFile::encodeName(path_).constData(), 0600), 0);
        watchdog_ = std::thread([this] {
            const QByteArray path = QFile::encodeName(path_);
            while (!stop_) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                // A writer opens only while a reader waits; the reader's read blocks until the close,
                // so the count is in before the reader moves on.
                const int fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK);
                if (fd < 0) continue;
                ++readers_;
                ::close(fd);
            }
        });
    }
    ~SilentPipe() {
        stop_ = true;
        if (watchdog_.joinable()) watchdog_.join();
    }
    QString path() const { return path_; }
    int readers() const { return readers_; }

private:
    QTemporaryDir dir_;
    QString path_;
    std::thread watchdog_;
    std::atomic<bool> stop_ = false;
    std::atomic<int> readers_ = 0;
};

QString richLooking(const QString& pipe) {
    return "<b>x</b><img src=\"" + pipe + "\">";
}

// Laid out and painted now, as the screen would show it.
void paint(QWidget* w) {
    w->adjustSize();
    w->grab();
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
    const QString rich = richLooking(pipe.path());
    RecordingApp app;

    SCOPED_TRACE("the phrase placeholder");
    StickyController* note = app.add("n", "");
    note->setDailyPlaceholderText(rich);
    note->window->show();
    paint(note->window);
    EXPECT_EQ(pipe.readers(), 0);
    expectPlainLabels(note->window, rich);
    EXPECT_TRUE(note->dailyPlaceholderLabel->isVisible());

    SCOPED_TRACE("the translation card");
    auto* card = new TrPopoverPanel(rich, rich + " 뜻");
    paint(card);
    EXPECT_EQ(pipe.readers(), 0);
    expectPlainLabels(card, rich);
    expectPlainLabels(card, rich + " 뜻");
    delete card;

    SCOPED_TRACE("a notice in the header");
    notify(rich, note, false);
    ASSERT_TRUE(waitUntil([&] { return note->titleText().contains(rich); }, 10000));
    EXPECT_EQ(note->titleText(), "⚠️ " + rich);
    paint(note->window);
    EXPECT_EQ(pipe.readers(), 0);

    SCOPED_TRACE("a toast");
    showToast(rich, 2);
    ASSERT_FALSE(ToastStore::windows().isEmpty());
    ToastWindow* toast = ToastStore::windows().last();
    EXPECT_EQ(toast->accessibleName(), rich);
    paint(toast);
    EXPECT_EQ(pipe.readers(), 0);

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
            paint(box);
            EXPECT_EQ(pipe.readers(), 0);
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
    RecordingApp app;
    StickyController* note = app.add("n", "");
    note->window->show();
    note->setDailyPlaceholderText(richLooking(pipe.path()));
    bool opened = false;
    QTimer::singleShot(0, [&] {
        app.newNote(QString());
        opened = true;
    });
    // Painting the note with its phrase comes first, and must not wait on the pipe.
    note->window->repaint();
    ASSERT_TRUE(waitUntil([&] { return opened; }, 10000));
    EXPECT_EQ(pipe.readers(), 0);
}
