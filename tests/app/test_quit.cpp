#include "app/quit.h"
#include "notes/note_views.h"
#include "support/fake_screens.h"
#include "support/recording_app.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

namespace {
// A window that may refuse to close, as the update panel does while an update is being installed.
class Panel : public QWidget {
public:
    bool refuse = true;
    int closes = 0;

protected:
    void closeEvent(QCloseEvent* e) override {
        ++closes;
        if (refuse) e->ignore();
        else e->accept();
    }
};
} // namespace

// The quit asks the other windows to close and lets a refusal keep the application running; the
// notes are left open for the quit save to read, and the quit save runs (aboutToQuit) when the loop ends.
TEST(Quit, OtherWindowsAreAskedNotesAreLeftOpenAndARefusalKeepsRunning) {
    FakeScreens screens({ScreenInfo{"MAIN", {0, 0, 1400, 900}, {0, 0, 1400, 875}}});
    RecordingApp app;
    StickyController* note = app.add("A", "첫 줄");
    note->window->show();
    Panel panel;
    panel.show();

    int aboutToQuit = 0;
    const auto connection = QObject::connect(qApp, &QCoreApplication::aboutToQuit, [&] {
        ++aboutToQuit;
        // What the quit save reads is still on screen.
        EXPECT_TRUE(note->window->isVisible());
    });
    bool refused = false, accepted = false;
    QTimer::singleShot(0, [&] {
        refused = !requestQuit();
        EXPECT_EQ(aboutToQuit, 0);
        panel.refuse = false;
        accepted = requestQuit();
    });
    // Ends once a quit went through (a guard ends it should the quit never come).
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(2); });
    guard.start(10000);
    EXPECT_EQ(QCoreApplication::exec(), 0);
    QObject::disconnect(connection);

    EXPECT_TRUE(refused);
    EXPECT_TRUE(accepted);
    EXPECT_EQ(panel.closes, 2);
    EXPECT_FALSE(panel.isVisible());
    EXPECT_TRUE(note->window->isVisible());
    EXPECT_EQ(aboutToQuit, 1);
}
