#include "account/lumora_session.h"
#include "account/sync_ledger.h"
#include "core/clock.h"
#include "core/keychain.h"
#include "core/scripted_secret_store.h"
#include "notes/note_views.h"
#include "notes/sticky_controller.h"
#include "support/fake_service_server.h"
#include "support/late_keychain_read.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QLineEdit>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

const QString kMemoToken = "kim.4102444800.sig"; // expires in 2100

struct Fields {
    std::optional<QString> lumoraId, token, name, role, memoOwner, memoToken;
    friend bool operator==(const Fields&, const Fields&) = default;
};

Fields fieldsOf(const LumoraSession& s) {
    return {s.lumoraId, s.token, s.name, s.role, s.memoOwner, s.memoToken};
}

void pumpEvents(std::chrono::milliseconds d) {
    const auto until = std::chrono::steady_clock::now() + d;
    while (std::chrono::steady_clock::now() < until) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
}

// The process-wide session over an in-memory keychain: a fresh store and session per test.
class Session : public testing::Test {
protected:
    void SetUp() override { fresh({}); }
    void TearDown() override {
        store->release();
        KC::use(std::make_shared<MemorySecretStore>());
    }

    void fresh(const std::optional<KCDict>& stored) {
        store = std::make_shared<ScriptedSecretStore>();
        if (stored) store->put(KCBundle::bundleKey, KCBundle::encode(*stored));
        KC::use(store, {20s, 20s, [](const QString&, double) {}, {}});
        LumoraSession& s = session();
        s.lumoraId = s.token = s.name = s.role = s.memoOwner = s.memoToken = s.memoDisabledReason =
            std::nullopt;
    }
    static LumoraSession& session() { return LumoraSession::shared(); }

    // The bundle as the keychain holds it once the writes asked for so far have landed.
    KCDict storedAfter(int writes) {
        EXPECT_TRUE(store->waitForWrites(writes));
        pumpEvents(50ms);
        return *KCBundle::parse(store->items().value(KCBundle::bundleKey));
    }

    bool waitUntilBundle(const KCDict& expected) {
        return waitUntil(
            [&] {
                const auto stored = KCBundle::parse(store->items().value(KCBundle::bundleKey));
                return stored && *stored == expected;
            },
            5000);
    }

    std::shared_ptr<ScriptedSecretStore> store;
};

const KCDict kFullBundle{{"lumoraId", "kim"},    {"token", "t1"},      {"name", "김"},
                         {"role", "user"},       {"memoOwner", "kim"}, {"memoToken", kMemoToken},
                         {"remoteK1", "foreign"}};

} // namespace

TEST_F(Session, LaunchReadFillsEveryFieldAndEmptiesWhatIsMissing) {
    struct Case {
        const char* name;
        std::optional<KCDict> stored;
        ScriptedSecretStore::Mode read;
        Fields expected;
    };
    const Case cases[] = {
        {"full bundle",
         kFullBundle,
         ScriptedSecretStore::Mode::answer,
         {"kim", "t1", "김", "user", "kim", kMemoToken}},
        {"memo session only",
         KCDict{{"memoOwner", "kim"}, {"memoToken", kMemoToken}},
         ScriptedSecretStore::Mode::answer,
         {{}, {}, {}, {}, "kim", kMemoToken}},
        {"no item", std::nullopt, ScriptedSecretStore::Mode::answer, {}},
        {"keychain fails", kFullBundle, ScriptedSecretStore::Mode::fail, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh(c.stored);
        store->setReadMode(c.read);
        // Whatever memory held before the launch read is replaced.
        session().lumoraId = session().token = session().memoToken = QStringLiteral("stale");
        session().loadFromKeychain();
        EXPECT_EQ(fieldsOf(session()), c.expected);
        EXPECT_EQ(store->startedWrites(), 0);
    }
}

TEST_F(Session, AdoptIdWritesOnceOrNeverAndDropsAnotherAccountsMessengerSession) {
    struct Case {
        const char* name;
        std::optional<KCDict> stored;
        QString adopt;
        int writes;
        Fields expected;
        std::optional<KCDict> bundleAfter; // when a write is expected
    };
    const KCDict memo{{"memoOwner", "kim"}, {"memoToken", kMemoToken}};
    const Case cases[] = {
        {"first id",
         memo,
         "kim",
         1,
         {"kim", {}, {}, {}, "kim", kMemoToken},
         KCDict{{"lumoraId", "kim"}, {"memoOwner", "kim"}, {"memoToken", kMemoToken}}},
        {"same id", kFullBundle, "kim", 0, {"kim", "t1", "김", "user", "kim", kMemoToken}, std::nullopt},
        {"another account",
         kFullBundle,
         "lee",
         1,
         {"lee", {}, {}, {}, "kim", kMemoToken},
         KCDict{
             {"lumoraId", "lee"}, {"memoOwner", "kim"}, {"memoToken", kMemoToken}, {"remoteK1", "foreign"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh(c.stored);
        session().loadFromKeychain();
        session().adoptId(c.adopt);
        EXPECT_EQ(fieldsOf(session()), c.expected);
        if (c.bundleAfter) {
            EXPECT_EQ(storedAfter(c.writes), *c.bundleAfter);
        }
        pumpEvents(150ms);
        EXPECT_EQ(store->startedWrites(), c.writes);
    }
}

// The messenger session of another account replaces the previous one in a single keychain write,
// so no stored state ever pairs the new id with the old account's token.
TEST_F(Session, SaveIsOneKeychainWriteOfTheWholeMessengerSession) {
    fresh(kFullBundle);
    session().loadFromKeychain();
    session().save("lee", "t2", QStringLiteral("이"), "admin");
    EXPECT_EQ(fieldsOf(session()), (Fields{"lee", "t2", QStringLiteral("이"), "admin", "kim", kMemoToken}));
    KCDict expected = kFullBundle;
    expected.insert("lumoraId", "lee");
    expected.insert("token", "t2");
    expected.insert("name", QStringLiteral("이"));
    expected.insert("role", "admin");
    EXPECT_EQ(storedAfter(1), expected);
    pumpEvents(150ms);
    EXPECT_EQ(store->startedWrites(), 1);
}

// Another memo account replaces the previous one in a single keychain write: a stop between two
// writes would leave the new owner beside the previous account's token.
TEST_F(Session, SaveMemoIsOneKeychainWriteOfOwnerAndToken) {
    fresh(kFullBundle);
    session().loadFromKeychain();
    session().saveMemo("lee", "lee.1900000000.s");
    KCDict expected = kFullBundle;
    expected.insert("memoOwner", "lee");
    expected.insert("memoToken", "lee.1900000000.s");
    EXPECT_EQ(storedAfter(1), expected);
    pumpEvents(150ms);
    EXPECT_EQ(store->startedWrites(), 1);
}

TEST_F(Session, ClearKeepsForeignKeysTheDisabledReasonAndTheLedgerForTheNextLogIn) {
    fresh(kFullBundle);
    session().loadFromKeychain();
    session().memoDisabledReason = QStringLiteral("점검 중");
    SyncLedger::bind("kim");
    SyncLedger::record("n1", 5, QStringLiteral("abc"));
    SyncLedger::persist();

    session().clear();
    EXPECT_EQ(fieldsOf(session()), Fields{});
    EXPECT_EQ(session().memoDisabledReason, "점검 중");
    EXPECT_FALSE(session().isLoggedIn());
    EXPECT_FALSE(session().isMemoCloudReady());
    ASSERT_TRUE(store->waitForWrites(1));
    EXPECT_TRUE(waitUntilBundle({{"remoteK1", "foreign"}}));

    QFile ledger(SyncLedger::ledgerPath());
    ASSERT_TRUE(ledger.open(QIODevice::ReadOnly));
    // The same account logging in again resumes where it stopped: its notes are not unknown.
    EXPECT_EQ(
        QJsonDocument::fromJson(ledger.readAll()).object(),
        (QJsonObject{{"owner", "kim"}, {"notes", QJsonObject{{"n1", QJsonObject{{"s", 5}, {"g", "abc"}}}}}}));
    EXPECT_EQ(SyncLedger::sig("n1"), "abc");
    EXPECT_FALSE(SyncLedger::shared().initialPullDone);
}

TEST_F(Session, SaveMemoClearsTheDisabledReasonAndClearMemoKeepsTheMessengerSession) {
    fresh(kFullBundle);
    session().loadFromKeychain();
    session().memoDisabledReason = QStringLiteral("점검 중");
    session().saveMemo("kim", kMemoToken); // unchanged values still reset it
    EXPECT_FALSE(session().memoDisabledReason);
    EXPECT_TRUE(session().isMemoCloudReady());

    session().clearMemo();
    EXPECT_EQ(fieldsOf(session()), (Fields{"kim", "t1", "김", "user", {}, {}}));
    EXPECT_TRUE(session().isLoggedIn());
    KCDict expected = kFullBundle;
    expected.remove("memoOwner");
    expected.remove("memoToken");
    EXPECT_TRUE(waitUntilBundle(expected));
}

// One clock moved, and both a note's change stamp and the memo token's expiry follow it.
TEST_F(Session, MovingTheCurrentClockMovesNoteStampsAndTokenExpiryTogether) {
    VirtualClock clock(2'000'000'000);
    CurrentClockScope current(clock);
    session().memoToken = QStringLiteral("kim.2000000060.s");
    NoteInit init;
    init.id = QStringLiteral("T");
    init.frame = {100, 100, 240, 200};
    StickyController note(init);
    EXPECT_EQ(note.updatedAt, 2'000'000'000);
    EXPECT_TRUE(session().isMemoCloudReady());

    clock.advance(61);
    note.textView->setPlainText(QStringLiteral("바뀜"));
    EXPECT_EQ(note.updatedAt, 2'000'000'061);
    EXPECT_FALSE(session().isMemoCloudReady()) << "expired a second ago by the moved clock";
}

TEST_F(Session, GuardRunsItsBodyOnceWithAValidTokenOrAfterAskingForALogIn) {
    const double now = 1'800'000'000;
    struct Case {
        const char* name;
        std::optional<QString> token;
        bool valid;
    };
    const Case cases[] = {
        {"valid for a week", "kim.1800604800.s", true},
        {"expired 10 s ago", "kim.1799999990.s", false},
        {"expires now", "kim.1800000000.s", false},
        {"malformed", "malformed", false},
        {"none", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        session().memoToken = c.token;
        QStringList told;
        int logins = 0;
        QList<std::optional<QString>> bodies;
        withValidMemoToken(
            {[&](const QString& m) { told << m; }, [&] { ++logins; }},
            [&](std::optional<QString> t) { bodies << t; }, now);
        ASSERT_EQ(bodies.size(), 1);
        EXPECT_EQ(bodies.first(), c.valid ? c.token : std::nullopt);
        EXPECT_EQ(told, c.valid ? QStringList{} : QStringList{memoLoginExpiredText});
        EXPECT_EQ(logins, c.valid ? 0 : 1);
    }
}

namespace {

// A launch over a keychain that another keyring left marked as empty: the launch's read skips it.
void launchMarkedEmpty(const std::shared_ptr<ScriptedSecretStore>& store,
                       std::chrono::milliseconds readTimeout = 20s) {
    KC::use(store, {20s, readTimeout, [](const QString&, double) {}, {[] { return true; }, [](bool) {}}});
    LumoraSession::shared().loadFromKeychain();
}

} // namespace

// The session stored in a keychain the launch did not learn (skipped as marked empty, or given up on
// at the read's time-out while the keyring hung) is taken once it answers unless the session itself
// changed since the launch: a log-in or a log-out made before the answer wins, while a mere read of
// the keychain (a sticker's keys, from a link) is no change.
TEST_F(Session, TheKeychainLeftAtLaunchIsTakenUnlessTheSessionChangedSinceTheLaunch) {
    enum class Meanwhile {
        nothing,
        stickerRead,
        logInBeforeTheAnswer,
        logInWhileItHangs,
        logOut,
        logInBeforeTheAsk,
        answeredBeforeTheAsk
    };
    struct Case {
        const char* name;
        Meanwhile meanwhile;
        bool asks;  // whether a read is started (or waited for) at all
        bool found; // what the read reports
        Fields expected;
    };
    const Fields stored{"kim", "t1", "김", "user", "kim", kMemoToken};
    const Fields lee{"lee", "t2", QStringLiteral("이"), "user", {}, {}};
    const Case cases[] = {
        {"nothing else happened", Meanwhile::nothing, true, true, stored},
        {"a sticker read the keychain", Meanwhile::stickerRead, true, true, stored},
        {"a log-in before the answer", Meanwhile::logInBeforeTheAnswer, true, false, lee},
        {"a log-in while the keyring hangs", Meanwhile::logInWhileItHangs, true, false, lee},
        {"a log-out before the answer", Meanwhile::logOut, true, false, {}},
        {"a log-in before the read is asked", Meanwhile::logInBeforeTheAsk, false, false, lee},
        {"the keyring answered before the read is asked", Meanwhile::answeredBeforeTheAsk, true, true,
         stored},
    };
    for (const bool gaveUp : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(gaveUp ? "given up at the launch: " : "skipped at the launch: ") +
                         c.name);
            fresh(kFullBundle);
            const bool hangs = gaveUp || c.meanwhile == Meanwhile::logInWhileItHangs;
            if (hangs) store->setReadMode(ScriptedSecretStore::Mode::hang);
            if (gaveUp) {
                KC::use(store, {20s, 300ms, [](const QString&, double) {}, {}});
                session().loadFromKeychain();
                QMutexLocker guard(&KCBundle::lock());
                ASSERT_EQ(KCBundle::loadState(), KeychainBundle::LoadState::unreadable);
            } else {
                launchMarkedEmpty(store, hangs ? 300ms : 20s);
                ASSERT_EQ(store->searches() + store->reads(), 0);
            }
            ASSERT_EQ(fieldsOf(session()), Fields{});

            if (c.meanwhile == Meanwhile::stickerRead) {
                // Given up, the run answers what it knows without waiting again.
                EXPECT_EQ(KCBundle::get("remoteK1"),
                          gaveUp ? std::nullopt : std::optional<QString>("foreign"));
            }
            if (c.meanwhile == Meanwhile::logInBeforeTheAsk)
                session().save("lee", "t2", QStringLiteral("이"), "user");
            if (c.meanwhile == Meanwhile::answeredBeforeTheAsk) {
                store->release();
                if (gaveUp) {
                    EXPECT_TRUE(waitUntil(
                        [] {
                            QMutexLocker guard(&KCBundle::lock());
                            return KCBundle::loadState() == KeychainBundle::LoadState::loaded;
                        },
                        5000));
                }
                EXPECT_EQ(fieldsOf(session()), Fields{}) << "taken only when asked for";
            }
            QObject owner;
            std::optional<bool> found;
            EXPECT_EQ(session().loadKeychainLeftAtLaunch(&owner, [&](bool f) { found = f; }), c.asks);
            if (c.meanwhile == Meanwhile::logInBeforeTheAnswer || c.meanwhile == Meanwhile::logInWhileItHangs)
                session().save("lee", "t2", QStringLiteral("이"), "user");
            if (c.meanwhile == Meanwhile::logOut) session().clear();
            store->release();
            if (c.asks) {
                EXPECT_TRUE(waitUntil([&] { return found.has_value(); }, 5000));
                EXPECT_EQ(found, c.found);
            } else {
                pumpEvents(100ms);
                EXPECT_FALSE(found);
            }
            EXPECT_EQ(fieldsOf(session()), c.expected);
            if (c.meanwhile == Meanwhile::logOut) {
                EXPECT_TRUE(waitUntilBundle({{"remoteK1", "foreign"}}));
            }
            KCWriter::settle(5s);
        }
    }
}

// The late read runs beside the main thread: with the keyring hanging, keys typed meanwhile are
// taken at once, and the session arrives once the keyring answers.
TEST_F(Session, TheLateReadNeverHoldsTheMainThread) {
    fresh(kFullBundle);
    store->setReadMode(ScriptedSecretStore::Mode::hang);
    launchMarkedEmpty(store);
    QObject owner;
    std::optional<bool> found;
    ASSERT_TRUE(session().loadKeychainLeftAtLaunch(&owner, [&](bool f) { found = f; }));
    QLineEdit typed;
    typed.show();
    QTest::keyClicks(&typed, QStringLiteral("abc"));
    pumpEvents(50ms);
    EXPECT_EQ(typed.text(), "abc");
    EXPECT_FALSE(found);
    EXPECT_EQ(store->searches(), 1) << "the read is under way, hanging";
    {
        QMutexLocker guard(&KCBundle::lock());
        EXPECT_EQ(KCBundle::loadState(), KeychainBundle::LoadState::notLoaded);
    }

    store->release();
    ASSERT_TRUE(waitUntil([&] { return found.has_value(); }, 5000));
    EXPECT_TRUE(*found);
    EXPECT_EQ(fieldsOf(session()), (Fields{"kim", "t1", "김", "user", "kim", kMemoToken}));
}

// A log-in while the keychain the launch skipped is still being read: memory, the stored bundle and
// the next launch hold the new account's session alone (the keychain held another's), whether the
// keychain answers before the read time-out or after a read gave up on it; a log-out or another
// log-in made after it wins. Nothing waits for the keychain meanwhile.
TEST_F(Session, ALogInDuringTheLateReadIsStoredWholeForItsAccountWhenTheKeychainAnswers) {
    enum class Then { nothing, logOut, anotherLogIn };
    struct Case {
        const char* name;
        bool givenUp; // a read of a sticker's keys gave up on the keychain meanwhile
        Then then;
        KCDict expected; // the session in memory, stored, and at the next launch
    };
    const QString leeMemo = "lee.4102444800.s", parkMemo = "park.4102444800.s";
    const KCDict lee{{"lumoraId", "lee"}, {"token", "t2"},      {"name", QStringLiteral("이")},
                     {"role", "user"},    {"memoOwner", "lee"}, {"memoToken", leeMemo}};
    const KCDict park{{"lumoraId", "park"}, {"memoOwner", "park"}, {"memoToken", parkMemo}};
    const Case cases[] = {
        {"answers before the time-out", false, Then::nothing, lee},
        {"answers after a read gave up", true, Then::nothing, lee},
        {"log-out after the log-in", false, Then::logOut, {}},
        {"log-out after the log-in, answered late", true, Then::logOut, {}},
        {"another log-in after it", false, Then::anotherLogIn, park},
        {"another log-in after it, answered late", true, Then::anotherLogIn, park},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh({});
        LateKeychainRead late(kFullBundle, c.givenUp ? 300ms : 20s);
        ASSERT_TRUE(late.reading);
        session().logIn("lee", leeMemo);
        session().save("lee", "t2", QStringLiteral("이"), "user"); // the messenger's reply
        if (c.givenUp) {
            EXPECT_FALSE(KCBundle::get("remoteK1")) << "given up: not known in this run yet";
            EXPECT_EQ(late.state(), KeychainBundle::LoadState::unreadable);
        } else {
            EXPECT_EQ(late.state(), KeychainBundle::LoadState::notLoaded) << "nothing waited for it";
        }
        if (c.then == Then::logOut) session().clear();
        if (c.then == Then::anotherLogIn) session().logIn("park", parkMemo);
        EXPECT_EQ(late.store->startedWrites(), 0);

        ASSERT_TRUE(late.answer());
        EXPECT_FALSE(*late.taken) << "the session made in this run stays";
        EXPECT_EQ(sessionFields(session()), c.expected);
        KCDict stored = c.expected;
        stored.insert("remoteK1", "foreign");
        EXPECT_TRUE(late.waitUntilStored(stored))
            << late.stored().value_or(KCDict{}).keys().join(',').toStdString();
        KCWriter::settle(5s);
        EXPECT_EQ(late.nextLaunch(), c.expected);
    }
}
