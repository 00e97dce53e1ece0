#include "core/app_paths.h"
#include "core/clock.h"
#include "core/user_defaults.h"
#include "notes/note_views.h"
#include "platform/wake_observer_fake.h"
#include "support/fake_screens.h"
#include "support/recording_app.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Records what the start-up schedules instead of waiting; a test runs an entry when it wants.
class RecordingClock : public Clock {
public:
    struct Entry {
        QString what;
        double seconds, tolerance;
        bool repeating;
        std::function<void()> work;
        ClockJob job;
    };
    QList<Entry> entries;

    double now() const override { return 1.8e9; }
    ClockJob schedule(const ClockPlan& plan, QObject* owner, std::function<void()> work) override {
        ClockJob job = makeJob(owner);
        entries.append({plan.what, plan.seconds, plan.tolerance, plan.repeating, std::move(work), job});
        return job;
    }
    // The names of repeating work that was cancelled.
    QStringList stopped() const {
        QStringList out;
        for (const Entry& e : entries)
            if (e.repeating && !e.job.active()) out << e.what;
        return out;
    }

    QStringList described() const {
        QStringList out;
        for (const Entry& e : entries)
            out << QStringLiteral("%1 %2%3%4")
                       .arg(e.what, QString::number(e.seconds),
                            e.repeating ? QStringLiteral(" every") : QString(),
                            e.tolerance > 0 ? QStringLiteral(" ±") + QString::number(e.tolerance)
                                            : QString());
        return out;
    }
};

const ScreenInfo kMain{"MAIN", {0, 0, 1400, 900}, {0, 0, 1400, 875}};

void setOnboarded() {
    userDefaults()->setValue("lumora.sticker.onboarded", true);
}

} // namespace

// At the first launch the welcome comes after the notes and the menu and before any repeating
// work; its first answer presents the log-in, the second nothing; later launches present the log-in
// without a welcome.
TEST(Launch, OrderTimersWelcomeAndLogIn) {
    FakeScreens screens({kMain});
    FakeWakeObserver wake;
    struct Case {
        const char* name;
        bool onboarded;
        int answer;
        int welcomes, logins;
    } cases[] = {{"first launch, start with an account", false, 0, 1, 1},
                 {"first launch, look around", false, 1, 1, 0},
                 {"later launch", true, 0, 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        userDefaults()->remove("lumora.sticker.onboarded");
        if (c.onboarded) setOnboarded();
        QFile::remove(AppPaths::notesPath()); // each launch starts without notes
        RecordingClock clock;
        RecordingApp app;
        app.clock = &clock;
        int welcomes = 0;
        QStringList scheduledAtWelcome;
        qsizetype notesAtWelcome = -1;
        bool menuAtWelcome = false;
        app.askWelcome = [&] {
            ++welcomes;
            scheduledAtWelcome = clock.described();
            notesAtWelcome = app.notes.size();
            menuAtWelcome = app.applicationMenu() != nullptr;
            // Stored before it is shown: a process ending now never shows it again.
            EXPECT_TRUE(userDefaults()->value("lumora.sticker.onboarded").toBool());
            return c.answer;
        };
        app.applicationDidFinishLaunching();
        EXPECT_EQ(welcomes, c.welcomes);
        EXPECT_EQ(app.loginShown, c.logins);
        if (welcomes) {
            EXPECT_EQ(scheduledAtWelcome, (QStringList{"moveOffer 1.5"}));
            EXPECT_EQ(notesAtWelcome, 1);
            EXPECT_TRUE(menuAtWelcome);
            // The one empty note of a first start shows the sample text.
            EXPECT_TRUE(app.notes[0]->textView->toPlainText().startsWith("환영합니다!"));
        } else {
            EXPECT_TRUE(app.notes[0]->textView->toPlainText().isEmpty());
        }
        EXPECT_EQ(clock.described(),
                  (QStringList{"moveOffer 1.5", "inbox 60 every ±5", "inboxFirst 5", "updateFirst 8",
                               "update 21600 every ±600", "launchUndrawn 2"}));
        // Each wake checks for an update 20 s later.
        wake.wake();
        EXPECT_EQ(clock.described().last(), "updateAfterWake 20");
        app.applicationWillTerminate();
        EXPECT_TRUE(clock.stopped().contains("inbox"));
        EXPECT_FALSE(clock.stopped().contains("update"));
    }
}

TEST(Launch, ACrashMarkerOffersTheReportWithItsTimeOnly) {
    FakeScreens screens({kMain});
    setOnboarded();
    struct Case {
        const char* name;
        const char* marker; // nullptr: no file
        bool offered;
        const char* prefill;
    } cases[] = {
        {"time, tab and reason", "2026-12-12T10:00:00Z\tSIGSEGV", true,
         "(지난 실행이 예기치 않게 종료됐습니다 — 2026-12-12T10:00:00Z)"},
        {"empty pieces are skipped", "\t2026-12-12T10:00:00Z\tSIGBUS", true,
         "(지난 실행이 예기치 않게 종료됐습니다 — 2026-12-12T10:00:00Z)"},
        {"an empty marker is no marker", "", false, ""},
        {"no marker", nullptr, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(AppPaths::crashMarkerPath());
        if (c.marker) {
            QDir().mkpath(QFileInfo(AppPaths::crashMarkerPath()).absolutePath());
            QFile f(AppPaths::crashMarkerPath());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.marker);
        }
        RecordingClock clock;
        RecordingApp app;
        app.clock = &clock;
        app.applicationDidFinishLaunching();
        const QStringList scheduled = clock.described();
        EXPECT_EQ(scheduled.contains("crashReport 3"), c.offered);
        if (c.offered) {
            EXPECT_EQ(scheduled.indexOf("crashReport 3"), scheduled.indexOf("inboxFirst 5") + 1);
            EXPECT_EQ(AppDelegate::crashReportPrefill(QString::fromUtf8(c.marker)),
                      QString::fromUtf8(c.prefill));
        }
        // The marker stays until a report is sent.
        EXPECT_EQ(QFile::exists(AppPaths::crashMarkerPath()), c.marker != nullptr);
    }
}

// The real clock drops work whose owner has gone, and repeating work stops when cancelled.
TEST(Launch, ScheduledWorkDiesWithTheDelegate) {
    int ran = 0;
    {
        QObject owner;
        Clock::real().after("t", 0.01, &owner, [&ran] { ++ran; });
    }
    QObject owner;
    ClockJob repeating = Clock::real().every("r", 0.01, 0, &owner, [&ran] { ran += 10; });
    QTest::qWait(60);
    repeating.cancel();
    const int afterStop = ran;
    QTest::qWait(40);
    EXPECT_EQ(ran % 10, 0);
    EXPECT_GE(ran, 10);
    EXPECT_EQ(ran, afterStop);
    EXPECT_FALSE(repeating.active());
}
