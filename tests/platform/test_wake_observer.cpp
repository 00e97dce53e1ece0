#include "platform/wake_observer_linux.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <gtest/gtest.h>

// logind's signal on a real (private) bus: waking up is reported, going to sleep is not, and a bus
// without logind is no wake source.
TEST(WakeObserver, LogindPrepareForSleepOnARealBus) {
    if (QStandardPaths::findExecutable("dbus-daemon").isEmpty()) GTEST_SKIP() << "dbus-daemon is missing";
    QProcess daemon;
    daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address"});
    ASSERT_TRUE(daemon.waitForReadyRead(5000));
    const QString address = QString::fromUtf8(daemon.readLine()).trimmed();
    {
        const QDBusConnection observerBus = QDBusConnection::connectToBus(address, "observer");
        ASSERT_TRUE(observerBus.isConnected());
        EXPECT_FALSE(LogindWakeObserver(observerBus).listening()); // nobody owns logind's name yet

        QDBusConnection logind = QDBusConnection::connectToBus(address, "logind");
        ASSERT_TRUE(logind.registerService("org.freedesktop.login1"));
        LogindWakeObserver observer(observerBus);
        ASSERT_TRUE(observer.listening());
        int wakes = 0;
        QObject::connect(&observer, &WakeObserver::woke, [&wakes] { ++wakes; });
        const auto announce = [&logind](bool starting) {
            QDBusMessage m = QDBusMessage::createSignal("/org/freedesktop/login1",
                                                        "org.freedesktop.login1.Manager", "PrepareForSleep");
            m << starting;
            logind.send(m);
        };
        announce(true);
        announce(false);
        EXPECT_TRUE(QTest::qWaitFor([&wakes] { return wakes > 0; }, 3000));
        QTest::qWait(100);
        EXPECT_EQ(wakes, 1);
    }
    QDBusConnection::disconnectFromBus("observer");
    QDBusConnection::disconnectFromBus("logind");
    daemon.terminate();
    daemon.waitForFinished(3000);
}

TEST(WakeObserver, ClockJumpRule) {
    struct Case {
        const char* name;
        double before, now;
        bool slept;
    } cases[] = {{"no suspend", 12.0, 12.0, false},
                 {"scheduling noise", 12.0, 12.5, false},
                 {"a suspend of a minute", 12.0, 72.0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sleptBetween(c.before, c.now), c.slept);
    }
}

// Without logind the kernel's cancel of a wall-clock timer says the clocks moved; only time spent
// suspended makes it a wake, a clock set alone does not. Nothing wakes the process in between.
TEST(WakeObserver, ClockChangeIsAWakeOnlyAfterASuspend) {
    double suspended = 12.0;
    int looks = 0;
    ClockJumpWakeObserver observer([&] {
        ++looks;
        return suspended;
    });
    ASSERT_TRUE(observer.watchingClockChanges());
    int wakes = 0;
    QObject::connect(&observer, &WakeObserver::woke, [&wakes] { ++wakes; });
    QTest::qWait(300); // the armed timer neither fires nor reads as cancelled by itself
    EXPECT_EQ(looks, 1) << "only the first reading, when made";
    EXPECT_EQ(wakes, 0);

    observer.clocksMoved(); // the wall clock was set: no time passed suspended
    EXPECT_EQ(wakes, 0);
    suspended += 60; // a resume after a minute asleep
    observer.clocksMoved();
    EXPECT_EQ(wakes, 1);
    EXPECT_TRUE(observer.watchingClockChanges()); // set again for the next change
    observer.clocksMoved();
    QTest::qWait(100);
    EXPECT_EQ(wakes, 1);
}
