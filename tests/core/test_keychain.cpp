#include "core/app_paths.h"
#include "core/error_log.h"
#include "core/keychain.h"
#include "scripted_secret_store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <future>

using namespace std::chrono_literals;
using Mode = ScriptedSecretStore::Mode;

namespace {

// Where no test expects the writer or the launch read to give up: far beyond any delay of a loaded
// machine, and only ever waited for in full when something is wrong.
constexpr auto kPatient = 20s;
// The watchdog and the launch read in the tests that make them give up.
constexpr auto kShort = 300ms;

struct ToastLog {
    std::mutex lock;
    QStringList messages;
    QList<double> seconds;
    int offMainThread = 0;
    int count() {
        std::lock_guard guard(lock);
        return int(messages.size());
    }
};

// Runs the event loop (where the toasts arrive) until pred holds.
template <typename Pred> bool eventually(Pred pred, std::chrono::milliseconds limit = kPatient) {
    QElapsedTimer clock;
    clock.start();
    while (!pred()) {
        if (clock.elapsed() > limit.count()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
    return true;
}

// Gives stray writes and toasts time to show up.
void settle() {
    eventually([] { return false; }, 250ms);
}

class Keychain : public testing::Test {
protected:
    void SetUp() override { relaunch(); }
    void TearDown() override { store->release(); } // lets any hanging worker finish

    // A new run over the same keychain: fresh cache, writer and toast memory.
    void relaunch(std::chrono::milliseconds writeTimeout = kPatient,
                  std::chrono::milliseconds readTimeout = kPatient) {
        auto log = toasts;
        writer = std::make_shared<KeychainWriter>(
            store, writeTimeout, [log](const QString& message, double seconds) {
                std::lock_guard guard(log->lock);
                log->messages.append(message);
                log->seconds.append(seconds);
                if (QThread::currentThread() != QCoreApplication::instance()->thread()) ++log->offMainThread;
            });
        bundle = std::make_shared<KeychainBundle>(store, writer, readTimeout);
    }

    KCDict load() {
        QMutexLocker guard(&bundle->lock());
        return bundle->load();
    }
    KeychainBundle::LoadState state() {
        QMutexLocker guard(&bundle->lock());
        return bundle->loadState();
    }
    QStringList bundleWrites() const {
        QStringList texts;
        for (const auto& [account, value] : store->writes()) {
            if (account == KCBundle::bundleKey) texts.append(value);
        }
        return texts;
    }
    std::optional<KCDict> storedBundle() const {
        const auto items = store->items();
        if (!items.contains(KCBundle::bundleKey)) return std::nullopt;
        return KCBundle::parse(items.value(KCBundle::bundleKey));
    }

    std::shared_ptr<ScriptedSecretStore> store = std::make_shared<ScriptedSecretStore>();
    std::shared_ptr<ToastLog> toasts = std::make_shared<ToastLog>();
    std::shared_ptr<KeychainWriter> writer;
    std::shared_ptr<KeychainBundle> bundle;
};

} // namespace

TEST(KeychainBundleText, OnlyAnObjectOfStringsIsABundle) {
    const KCDict bundle{{"name", "김 \"루모라\"\n"}, {"token", "t.1"}, {"extra", ""}};
    EXPECT_EQ(KCBundle::parse(KCBundle::encode(bundle)), bundle);
    EXPECT_FALSE(KCBundle::encode(bundle).contains('\n')); // compact
    for (const char* text : {"[\"a\"]", "{\"token\":5}", "{\"token\":null}", "\"text\"", "not json", ""})
        EXPECT_FALSE(KCBundle::parse(text)) << text;
    EXPECT_EQ(KCBundle::parse("{}"), KCDict{});
}

// Main-thread changes return at once; while one write runs the next bundle text is parked and a newer
// one replaces it, so exactly one more write follows, with the newest bundle.
TEST_F(Keychain, ChangesOnTheMainThreadNeverWaitAndParkedWritesCollapse) {
    store->setWriteMode(Mode::hang);
    bundle->set("lumoraId", "kim");
    ASSERT_TRUE(eventually([&] { return store->startedWrites() == 1; })); // once the read has answered
    bundle->set("token", "t1");
    bundle->set("token", "t2");
    EXPECT_EQ(writer->write("remoteK1", "k", false), KCWriter::notConfirmed); // another account, parked too
    // All returned while the first write still hangs, before the watchdog gave it up.
    EXPECT_TRUE(store->writes().isEmpty());
    EXPECT_FALSE(writer->stuck());

    store->setWriteMode(Mode::answer);
    store->release();
    ASSERT_TRUE(store->waitForWrites(3));
    settle();
    EXPECT_EQ(bundleWrites(), QStringList({KCBundle::encode({{"lumoraId", "kim"}}),
                                           KCBundle::encode({{"lumoraId", "kim"}, {"token", "t2"}})}));
    EXPECT_EQ(store->writes().size(), 3);
    EXPECT_EQ(toasts->count(), 0);
}

// A process about to end waits for the writes still on their way, parked ones included, and gives up
// on a keychain that hangs.
TEST_F(Keychain, SettleWaitsForRunningAndParkedWritesWithinItsLimit) {
    EXPECT_TRUE(writer->settle(0ms)); // nothing on its way
    store->setWriteMode(Mode::hang);
    writer->write("session.bundle", "v1", false);
    ASSERT_TRUE(store->waitForStartedWrites(1));
    writer->write("session.bundle", "v2", false); // parked behind it
    EXPECT_FALSE(writer->settle(200ms));

    store->setWriteMode(Mode::answer);
    auto releaser = std::async(std::launch::async, [&] {
        std::this_thread::sleep_for(300ms);
        store->release();
    });
    EXPECT_TRUE(writer->settle(kPatient));
    EXPECT_EQ(store->items().value("session.bundle"), "v2"); // the parked write ran before settle returned
    releaser.get();
}

// Off the main thread a change returns after its write; the caller gets the keychain's own answer, and
// two failures in one run show the toast once, on the main thread.
TEST_F(Keychain, BackgroundCallersGetTheirResultAndFailuresToastOnce) {
    auto inBackground = [](auto work) { return std::async(std::launch::async, work).get(); };

    inBackground([&] { bundle->set("token", "t1"); });
    EXPECT_EQ(storedBundle(), (KCDict{{"token", "t1"}})); // already stored when set returned
    EXPECT_EQ(inBackground([&] { return writer->write("remoteK1", "k", true); }), 0);

    store->setWriteMode(Mode::fail);
    EXPECT_EQ(inBackground([&] { return writer->write("remoteK1", "k2", true); }), -25293);
    EXPECT_EQ(inBackground([&] { return writer->write("remoteK1", "k3", true); }), -25293);
    ASSERT_TRUE(eventually([&] { return toasts->count() > 0; }));
    settle();
    EXPECT_EQ(toasts->messages, QStringList{KCWriter::failToast});
    EXPECT_EQ(toasts->seconds, QList<double>{5.0});
    EXPECT_EQ(toasts->offMainThread, 0);
    EXPECT_EQ(store->items().value("remoteK1"), "k");
    EXPECT_TRUE(ErrorLog::recent(8).join('\n').contains("키체인 저장 실패"));
}

// A keychain that does not answer: the watchdog marks the writer stuck and shows the toast once; until
// the hung call returns nothing waits, and then the newest value is written rather than lost.
TEST_F(Keychain, AHungWriteIsGivenUpButTheNewestValueLandsWhenTheKeychainReturns) {
    constexpr auto timeout = 2s;
    relaunch(timeout);
    store->setWriteMode(Mode::hang);
    QElapsedTimer clock;
    clock.start();
    auto first = std::async(std::launch::async, [&] { return writer->write("session.bundle", "v1", true); });
    ASSERT_EQ(first.wait_for(kPatient), std::future_status::ready);
    EXPECT_EQ(first.get(), KCWriter::notConfirmed); // waited for at most the timeout
    EXPECT_GE(clock.elapsed(), std::chrono::milliseconds(timeout).count() - 20);
    ASSERT_TRUE(eventually([&] { return writer->stuck() && toasts->count() == 1; }));

    // Dropped while stuck, so a caller that would wait has nothing to wait for.
    auto whileStuck =
        std::async(std::launch::async, [&] { return writer->write("session.bundle", "v2", true); });
    EXPECT_EQ(whileStuck.get(), KCWriter::notConfirmed);
    EXPECT_EQ(writer->write("session.bundle", "v3", false), KCWriter::notConfirmed);
    EXPECT_TRUE(writer->stuck()) << "returned while the first write still hangs";
    EXPECT_EQ(store->startedWrites(), 1);

    store->setWriteMode(Mode::answer);
    store->release();
    ASSERT_TRUE(store->waitForWrites(2));
    settle();
    EXPECT_EQ(bundleWrites(), QStringList({"v1", "v3"}));
    EXPECT_EQ(store->items().value("session.bundle"), "v3");
    EXPECT_FALSE(writer->stuck());
    EXPECT_EQ(toasts->count(), 1);
}

// The writer never takes the bundle lock: with it held by a waiting background caller, the watchdog,
// the toast and other writers all go on.
TEST_F(Keychain, TheWriterGoesOnWhileTheBundleLockIsHeld) {
    relaunch(kShort);
    store->setWriteMode(Mode::hang);
    std::promise<void> letGo;
    std::promise<qint32> waited;
    std::thread holder([&] {
        QMutexLocker guard(&bundle->lock());
        bundle->load();
        waited.set_value(writer->write(KCBundle::bundleKey, "{}", true));
        letGo.get_future().wait();
    });
    auto waitedResult = waited.get_future();
    ASSERT_EQ(waitedResult.wait_for(kPatient), std::future_status::ready);
    EXPECT_EQ(waitedResult.get(), KCWriter::notConfirmed);
    EXPECT_TRUE(eventually([&] { return writer->stuck() && toasts->count() == 1; }));
    EXPECT_EQ(writer->write("remoteK1", "k", false), KCWriter::notConfirmed);

    store->setWriteMode(Mode::answer);
    store->release();
    EXPECT_TRUE(store->waitForWrites(2));
    letGo.set_value();
    holder.join();
}

// First launch after the older layout: the bundle is built from the separate items, and those are
// removed only once the bundle holding their values is stored.
TEST_F(Keychain, MigratesTheOlderLayoutAndRemovesItOnlyAfterAConfirmedWrite) {
    for (const Mode mode : {Mode::answer, Mode::fail}) {
        SCOPED_TRACE(mode == Mode::answer ? "answer" : "fail");
        store = std::make_shared<ScriptedSecretStore>();
        relaunch();
        store->put("lumoraId", "kim");
        store->put("token", "t1");
        store->setWriteMode(mode);

        const KCDict expected{{"lumoraId", "kim"}, {"token", "t1"}};
        EXPECT_EQ(load(), expected);
        ASSERT_TRUE(store->waitForStartedWrites(1));
        if (mode == Mode::answer) {
            ASSERT_TRUE(store->waitForRemoved(2));
            EXPECT_EQ(store->items(),
                      (QHash<QString, QString>{{KCBundle::bundleKey, KCBundle::encode(expected)}}));
        } else {
            settle();
            EXPECT_TRUE(store->removed().isEmpty());
            EXPECT_EQ(store->items().value("token"), "t1");
        }
        EXPECT_EQ(state(), KeychainBundle::LoadState::loaded);
    }
}

// A log-out removes members from the bundle; no later launch may bring them back from older items.
TEST_F(Keychain, ALogOutStaysALogOutAcrossLaunches) {
    store->put("lumoraId", "kim");
    store->put("token", "t1");
    store->put("memoOwner", "m1");
    load(); // migration, on the main thread
    bundle->remove("lumoraId");
    bundle->remove("token");
    ASSERT_TRUE(store->waitForRemoved(3));
    settle();
    EXPECT_EQ(storedBundle(), (KCDict{{"memoOwner", "m1"}}));

    relaunch();
    EXPECT_EQ(load(), (KCDict{{"memoOwner", "m1"}}));

    // Older items left behind (an interrupted clean-up, an older version): a stored bundle wins, and
    // what only repeats it is cleaned up.
    store->put("token", "t1");
    store->put("memoOwner", "m1");
    relaunch();
    EXPECT_EQ(load(), (KCDict{{"memoOwner", "m1"}}));
    ASSERT_TRUE(store->waitForRemoved(4));
    settle();
    EXPECT_EQ(store->removed().last(), "memoOwner");
    EXPECT_EQ(storedBundle(), (KCDict{{"memoOwner", "m1"}}));
    EXPECT_FALSE(bundle->get("token"));
}

// A keychain holding nothing of ours is told so by one search: no item is read (a read opens the
// encrypted session), and nothing is written.
TEST_F(Keychain, AnEmptyKeychainIsAskedOnceBySearchAndNothingIsWritten) {
    EXPECT_EQ(load(), KCDict{});
    EXPECT_EQ(store->searches(), 1);
    EXPECT_EQ(store->reads(), 0);
    EXPECT_EQ(load(), KCDict{});
    EXPECT_FALSE(bundle->get("token"));
    settle();
    EXPECT_EQ(store->searches(), 1);
    EXPECT_EQ(store->reads(), 0);
    EXPECT_EQ(store->startedWrites(), 0);
    EXPECT_EQ(state(), KeychainBundle::LoadState::loaded);

    // Any item of ours, an older one alone too, is read in full.
    store->put("memoOwner", "m1");
    relaunch();
    EXPECT_EQ(load(), (KCDict{{"memoOwner", "m1"}}));
    EXPECT_EQ(store->reads(), 1 + KCBundle::legacyKeys.size());
}

// The read after the launch never holds the caller: while the keychain hangs the event loop turns,
// and the answer lands once it comes. A load() meanwhile takes that same read (one search, one set of
// reads) within the read timeout counted from its start; a gone owner hears nothing.
TEST_F(Keychain, ABackgroundLoadNeverWaitsAndALoadMeanwhileTakesTheSameRead) {
    const KCDict stored{{"lumoraId", "kim"}, {"token", "t1"}};
    const auto loadInBackground = [&](QObject* owner, std::optional<KCDict>* answer) {
        QMutexLocker guard(&bundle->lock());
        bundle->loadInBackground(owner, [answer](const KCDict& d) { *answer = d; });
    };
    store->put(KCBundle::bundleKey, KCBundle::encode(stored));
    store->setReadMode(Mode::hang);
    QObject owner;
    std::optional<KCDict> answer, answerOfGone;
    auto* gone = new QObject;
    loadInBackground(&owner, &answer);
    loadInBackground(gone, &answerOfGone);
    delete gone;
    bool turned = false;
    QTimer::singleShot(0, &owner, [&] { turned = true; });
    EXPECT_TRUE(eventually([&] { return turned; }));
    settle();
    EXPECT_FALSE(answer);
    EXPECT_EQ(state(), KeychainBundle::LoadState::notLoaded);

    auto releaser = std::async(std::launch::async, [&] {
        std::this_thread::sleep_for(100ms);
        store->release();
    });
    EXPECT_EQ(load(), stored); // waits for the read under way, not for one of its own
    releaser.get();
    EXPECT_TRUE(eventually([&] { return answer.has_value(); }));
    EXPECT_EQ(answer, stored);
    settle();
    EXPECT_FALSE(answerOfGone);
    EXPECT_EQ(store->searches(), 1);
    EXPECT_EQ(store->reads(), 1 + KCBundle::legacyKeys.size());

    // Once the bundle is known the answer comes from it, on a later turn of the event loop.
    answer.reset();
    loadInBackground(&owner, &answer);
    EXPECT_FALSE(answer);
    EXPECT_TRUE(eventually([&] { return answer.has_value(); }));
    EXPECT_EQ(answer, stored);
    EXPECT_EQ(store->reads(), 1 + KCBundle::legacyKeys.size());

    // A keychain hanging longer than the timeout: a load() gives up while the read is still out and
    // the run goes on with what it knows; the read's late answer is then taken as the bundle.
    store->release();
    store = std::make_shared<ScriptedSecretStore>();
    store->put(KCBundle::bundleKey, KCBundle::encode(stored));
    store->setReadMode(Mode::hang);
    relaunch(kPatient, kShort);
    answer.reset();
    loadInBackground(&owner, &answer);
    EXPECT_EQ(load(), KCDict{});
    EXPECT_EQ(state(), KeychainBundle::LoadState::unreadable);
    EXPECT_FALSE(answer);
    store->release();
    EXPECT_TRUE(eventually([&] { return answer.has_value(); }));
    EXPECT_EQ(answer, stored);
    EXPECT_EQ(state(), KeychainBundle::LoadState::loaded);
    EXPECT_EQ(load(), stored);
    EXPECT_EQ(store->searches(), 1) << "the read given up on is the one taken";
    settle();
    EXPECT_EQ(store->startedWrites(), 0) << "nothing changed in this run";
}

// Changes made before the keychain has answered its read (a log-in while it is slow) never hold the
// main thread. They are made, in the order made, on the bundle the keychain returns and written once,
// whether it answers before the read timeout or after a load() gave up on it; meanwhile the run reads
// them back. A keychain that fails keeps them for this run only and says so once.
TEST_F(Keychain, ChangesBeforeTheKeychainAnswersAreMadeOnItsAnswer) {
    const KCDict stored{{"lumoraId", "kim"}, {"token", "t1"}, {"name", "김"}, {"remoteK1", "k"}};
    struct Case {
        const char* name;
        bool givenUp;  // a load() gave up on the read before it answered
        Mode answerIs; // what the read does once released
    };
    const Case cases[] = {
        {"answers before the timeout", false, Mode::answer},
        {"answers after a load() gave up", true, Mode::answer},
        {"fails after a load() gave up", true, Mode::fail},
        {"fails", false, Mode::fail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store->release();
        store = std::make_shared<ScriptedSecretStore>();
        toasts = std::make_shared<ToastLog>();
        store->put(KCBundle::bundleKey, KCBundle::encode(stored));
        store->setReadMode(Mode::hang);
        relaunch(kPatient, c.givenUp ? kShort : kPatient);

        bundle->set("token", "t2");
        bundle->remove("name");
        // Still hanging: the changes returned without an answer, and the read was not given up on.
        EXPECT_EQ(state(), KeychainBundle::LoadState::notLoaded);
        if (c.givenUp) {
            EXPECT_EQ(load(), (KCDict{{"token", "t2"}})) << "what this run knows";
            EXPECT_EQ(state(), KeychainBundle::LoadState::unreadable);
        }
        bundle->set("token", "t3");
        EXPECT_TRUE(eventually([&] { return store->searches() == 1; })) << "one read, hanging";
        EXPECT_EQ(store->startedWrites(), 0);

        store->setReadMode(c.answerIs);
        store->release();
        if (c.answerIs == Mode::answer) {
            ASSERT_TRUE(eventually([&] { return !store->writes().isEmpty(); }));
            settle();
            EXPECT_EQ(bundleWrites().size(), 1);
            EXPECT_EQ(storedBundle(), (KCDict{{"lumoraId", "kim"}, {"token", "t3"}, {"remoteK1", "k"}}));
            EXPECT_EQ(state(), KeychainBundle::LoadState::loaded);
            EXPECT_EQ(toasts->count(), 0);
        } else {
            ASSERT_TRUE(eventually([&] { return toasts->count() == 1; }));
            settle();
            EXPECT_EQ(store->startedWrites(), 0);
            EXPECT_EQ(storedBundle(), stored);
            EXPECT_EQ(state(), KeychainBundle::LoadState::unreadable);
        }
        EXPECT_EQ(bundle->get("token"), "t3");
        EXPECT_FALSE(bundle->get("name"));
    }
}

// A process about to end waits, within its limit, for the answer that changes of this run wait for,
// and for their write.
TEST_F(Keychain, SettleWaitsForTheAnswerThatChangesWaitFor) {
    store->put(KCBundle::bundleKey, KCBundle::encode({{"lumoraId", "kim"}, {"remoteK1", "k"}}));
    store->setReadMode(Mode::hang);
    bundle->set("lumoraId", "lee");
    EXPECT_FALSE(bundle->settle(50ms));
    auto releaser = std::async(std::launch::async, [&] {
        std::this_thread::sleep_for(100ms);
        store->release();
    });
    EXPECT_TRUE(bundle->settle(kPatient));
    EXPECT_EQ(storedBundle(), (KCDict{{"lumoraId", "lee"}, {"remoteK1", "k"}}));
    releaser.get();
}

TEST_F(Keychain, AnUnusableBundleItemIsTreatedAsMissing) {
    for (const char* text : {"[\"kim\"]", "{\"lumoraId\":\"kim\",\"n\":5}", "{broken"}) {
        SCOPED_TRACE(text);
        store = std::make_shared<ScriptedSecretStore>();
        relaunch();
        store->put(KCBundle::bundleKey, text);
        store->put("lumoraId", "legacy");
        EXPECT_EQ(load(), (KCDict{{"lumoraId", "legacy"}}));
        ASSERT_TRUE(store->waitForWrites(1));
        EXPECT_EQ(bundleWrites(), QStringList{KCBundle::encode({{"lumoraId", "legacy"}})});
    }
}

// A keychain that cannot be read at launch neither stops the run nor loses the stored session: the run
// keeps its session in memory and writes nothing over the stored one. (One that answers late:
// ChangesBeforeTheKeychainAnswersAreMadeOnItsAnswer.)
TEST_F(Keychain, AnUnreadableKeychainKeepsTheSessionForThisRunOnly) {
    const QString storedText = KCBundle::encode({{"lumoraId", "kim"}, {"token", "t1"}, {"remoteK1", "k"}});
    struct Case {
        const char* name;
        Mode mode;
        QString account; // whose read misbehaves
        bool bundleStored;
        KCDict knownThisRun;
    };
    const Case cases[] = {
        {"bundle read fails", Mode::fail, KCBundle::bundleKey, true, {}},
        {"older item read fails", Mode::fail, "token", false, {{"lumoraId", "kim"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store->release();
        store = std::make_shared<ScriptedSecretStore>();
        toasts = std::make_shared<ToastLog>();
        relaunch();
        if (c.bundleStored) store->put(KCBundle::bundleKey, storedText);
        store->put("lumoraId", "kim");
        store->put("token", "t1");
        store->setReadMode(c.mode, c.account);

        EXPECT_EQ(load(), c.knownThisRun);
        EXPECT_EQ(state(), KeychainBundle::LoadState::unreadable);
        EXPECT_TRUE(ErrorLog::recent(1).join("").contains("키체인을 읽지 못함"));

        bundle->set("token", "t2"); // a log-in in this run
        bundle->remove("lumoraId");
        EXPECT_EQ(bundle->get("token"), "t2");
        EXPECT_FALSE(bundle->get("lumoraId"));
        ASSERT_TRUE(eventually([&] { return toasts->count() == 1; }));
        settle();
        EXPECT_EQ(toasts->count(), 1);
        EXPECT_EQ(store->startedWrites(), 0);
        EXPECT_EQ(store->removed(), QStringList{});
        if (c.bundleStored) {
            EXPECT_EQ(store->items().value(KCBundle::bundleKey), storedText);
        }
    }
}

// A launch that finds the keychain known to be empty does not ask it; the first later use reads it (a
// log-in, a key of a feature), a found session clears the mark, and only a read that found nothing sets it.
TEST_F(Keychain, AKeychainKnownToBeEmptyIsAskedOnlyWhenFirstNeeded) {
    auto marked = std::make_shared<std::atomic<bool>>(false);
    auto relaunchMarked = [&] {
        relaunch();
        bundle =
            std::make_shared<KeychainBundle>(store, writer, kPatient,
                                             KeychainEmptyMark{[marked] { return marked->load(); },
                                                               [marked](bool empty) { *marked = empty; }});
    };
    auto launchRead = [&] {
        QMutexLocker guard(&bundle->lock());
        return bundle->loadAtLaunch();
    };

    relaunchMarked();
    EXPECT_EQ(launchRead(), KCDict{});
    EXPECT_EQ(store->searches(), 1);
    EXPECT_TRUE(*marked);

    // Logged out: the next launch does not ask, and the log-in of that run reads the keychain first
    // and clears the mark before its write begins.
    relaunchMarked();
    const int reads = store->reads(), searches = store->searches();
    EXPECT_EQ(launchRead(), KCDict{});
    EXPECT_EQ(store->reads(), reads);
    EXPECT_EQ(store->searches(), searches);
    EXPECT_EQ(state(), KeychainBundle::LoadState::notLoaded);
    store->put("remoteK1", "older item"); // still migrated by that first read
    store->setWriteMode(Mode::hang);
    bundle->set("token", "t1");
    ASSERT_TRUE(eventually([&] { return store->startedWrites() == 1; })); // once the read has answered
    EXPECT_GT(store->reads(), reads);
    EXPECT_FALSE(*marked);
    store->setWriteMode(Mode::answer);
    store->release();
    ASSERT_TRUE(store->waitForWrites(1));
    settle();

    relaunchMarked();
    EXPECT_EQ(launchRead(), (KCDict{{"remoteK1", "older item"}, {"token", "t1"}}));

    // A mark that is wrong (the keychain got a session behind this application's back) costs the launch
    // that session, but the first use finds it and the next launch reads again.
    *marked = true;
    relaunchMarked();
    EXPECT_EQ(launchRead(), KCDict{});
    EXPECT_EQ(bundle->get("token"), "t1");
    EXPECT_FALSE(*marked);

    // A log-out leaves an empty bundle; the mark follows only once a launch has read it as empty.
    bundle->remove("token");
    bundle->remove("remoteK1");
    settle();
    EXPECT_FALSE(*marked);
    relaunchMarked();
    EXPECT_EQ(launchRead(), KCDict{});
    EXPECT_TRUE(*marked);

    // A keychain that cannot be read never sets the mark.
    *marked = false;
    store->setReadMode(Mode::fail);
    relaunchMarked();
    EXPECT_EQ(launchRead(), KCDict{});
    EXPECT_EQ(state(), KeychainBundle::LoadState::unreadable);
    EXPECT_FALSE(*marked);
}

// The process-wide facade, pointed at an in-memory store.
TEST(KeychainFacade, SetGetAndRemoveGoThroughTheBundle) {
    if (!qEnvironmentVariableIsSet("LUMORA_KC_SERVICE")) {
        EXPECT_EQ(KC::service(), "org.lumora.memo");
    }
    auto memory = std::make_shared<MemorySecretStore>();
    memory->store("token", "legacy");
    KC::use(memory, {kPatient, kPatient, [](const QString&, double) {}, {}});

    EXPECT_EQ(KC::get("token"), "legacy");
    KC::set("name", "김루모라");
    KC::remove("token");
    EXPECT_EQ(KC::get("name"), "김루모라");
    EXPECT_FALSE(KC::get("token"));
    EXPECT_TRUE(eventually([&] {
        return memory->items() ==
               QHash<QString, QString>{{"session.bundle", KCBundle::encode({{"name", "김루모라"}})}};
    }));
    EXPECT_EQ(KC::rawGet("session.bundle"), KCBundle::encode({{"name", "김루모라"}}));
    EXPECT_TRUE(KCWriter::failed(KCWriter::notConfirmed));
    EXPECT_FALSE(KCWriter::failed(0));

    KC::use(std::make_shared<MemorySecretStore>());
}
