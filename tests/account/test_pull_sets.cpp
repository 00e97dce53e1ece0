// A pull's sets answer at their own pace: a slow or failing set holds back no other set, while sets
// that answer together still merge in one pass. The fake cloud holds a set's replies until the test
// lets them go, so "slow" takes no real time; what is asserted is virtual time and what the notes show.
#include "account/cloud_sync.h"
#include "notes/note_views.h"
#include "notes/sticky_controller.h"
#include "support/fake_memo_cloud.h"
#include "support/fake_service_server.h"
#include "support/manual_clock.h"
#include "support/qt_print.h"
#include "support/sync_device.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QString work = QStringLiteral("Work");
const QString home = QStringLiteral("Home");

class PullSets : public testing::Test {
protected:
    void SetUp() override {
        cloud.setClock([this] { return clock.now(); });
        here = std::make_unique<SyncDevice>(cloud, clock, dirA.path());
        there = std::make_unique<SyncDevice>(cloud, clock, dirB.path());
        for (SyncDevice* d : {here.get(), there.get()})
            d->loadedSets = {work, home};
        here->logIn("u1");
        there->session = here->session;
        // The other computer's notes, known here from a prompt pull.
        there->add("S", "shared");
        there->add("W", "work", work);
        there->add("H", "home", home);
        pull(*there);
        push(*there);
        pull(*here);
        EXPECT_EQ(here->texts(), (QStringList{"H=home", "S=shared", "W=work"}));
        // Then typed there: a line in the shared set and in the loaded set, and a new note in each.
        there->type(there->note("S"), "shared\nfrom there");
        there->type(there->note("W"), "work\nfrom there");
        there->add("S2", "new shared");
        there->add("W2", "new work", work);
        push(*there);
    }
    void TearDown() override {
        for (const QString& key : {workKey, homeKey}) {
            cloud.holdPulls(key, false);
            cloud.releasePulls(key);
        }
        waitUntil([] { return false; }, 30); // fire-and-forget registry calls land before the cloud goes
    }
    static void pull(SyncDevice& d) {
        d.sync->pullMerge();
        ASSERT_TRUE(d.settle());
    }
    static void push(SyncDevice& d) {
        d.sync->pushAll();
        ASSERT_TRUE(d.settle());
    }
    // Push requests that carried the note.
    int pushesOf(const QString& id) const {
        int n = 0;
        for (const ReceivedRequest& r : server.requests("memo", "/api/merge"))
            for (const QJsonValue& item : r.jsonBody().value("items").toArray())
                if (r.method == "POST" && item.toObject().value("id").toString() == id) ++n;
        return n;
    }
    int pullsOf(const QString& key) const {
        int n = 0;
        for (const ReceivedRequest& r : server.requests("memo", "/api/merge"))
            if (r.method == "GET" && r.query == "key=" + key.toUtf8()) ++n;
        return n;
    }
    QString text(SyncDevice& d, const QString& id) const {
        const StickyController* n = d.note(id);
        return n ? n->textView->text() : QStringLiteral("(none)");
    }
    // The shared set's line and new note show here, the loaded set's not yet.
    bool sharedArrived() { return text(*here, "S") == "shared\nfrom there" && here->note("S2"); }

    FakeServiceServer server;
    FakeMemoCloud cloud{server};
    ManualClock clock{nowSeconds()};
    QTemporaryDir dirA, dirB;
    std::unique_ptr<SyncDevice> here, there;
    const QString workKey = LumoraMemoAPI::mergeKeyFor(work);
    const QString homeKey = LumoraMemoAPI::mergeKeyFor(home);
};

// The loaded set's reply held as long as the test likes (4 s or more on a real server); the other
// set answers 503 after a first request that got no answer at all ran into its time-out, then twice
// more. The shared set's change opens a second after it was asked for, while both are still out.
TEST_F(PullSets, ASlowSetAndAFailingSetHoldBackNoOtherSet) {
    cloud.holdPulls(workKey);
    cloud.holdPulls(homeKey);
    cloud.failKey(homeKey);
    const int writes = here->fileWrites;
    const int homePulls = pullsOf(homeKey);
    here->sync->pullMerge();
    clock.advance(1);
    ASSERT_TRUE(waitUntil([this] { return sharedArrived(); }, 5000))
        << here->texts().join(" | ").toStdString();
    EXPECT_EQ(text(*here, "W"), "work");
    EXPECT_FALSE(here->note("W2"));
    EXPECT_EQ(here->fileWrites, writes + 1);

    // The failing set: its first request times out unanswered and is sent again; each answer is 503.
    ASSERT_TRUE(waitUntil([&] { return pullsOf(homeKey) == homePulls + 2; }, 20000));
    cloud.releasePulls(homeKey);
    ASSERT_TRUE(
        waitUntil([&] { return pullsOf(homeKey) == homePulls + 3 && cloud.heldPulls(homeKey) == 1; }, 5000));
    cloud.releasePulls(homeKey);
    ASSERT_TRUE(waitUntil([this] { return here->sync->requestsInFlight() == 1; }, 5000));
    EXPECT_EQ(pullsOf(homeKey), homePulls + 3) << "no attempt after the last";
    EXPECT_EQ(here->sync->requestsInFlight(), 1) << "the loaded set's request only";
    EXPECT_EQ(text(*here, "W"), "work");

    // The loaded set's late reply (its first request timed out too, and was sent again) merges as it
    // would have at once, in a save of its own.
    cloud.holdPulls(workKey, false);
    cloud.releasePulls(workKey);
    ASSERT_TRUE(here->settle());
    EXPECT_EQ(here->texts(), (QStringList{"H=home", "S2=new shared", "S=shared\nfrom there", "W2=new work",
                                          "W=work\nfrom there"}));
    EXPECT_EQ(here->fileWrites, writes + 2);
    EXPECT_FALSE(here->link.down) << "other sets answered: the link is up despite the failing one";
}

// Sets that answer together merge in one pass: one hop to the main thread, one note-file save.
TEST_F(PullSets, SetsThatAnswerTogetherMergeInOnePass) {
    there->type(there->note("H"), "home\nfrom there");
    push(*there);
    struct PostCounter : QObject {
        int posts = 0;
        bool eventFilter(QObject* to, QEvent* e) override {
            if (to == QCoreApplication::instance() && e->type() == QEvent::MetaCall) ++posts;
            return false;
        }
    } counter;
    const int writes = here->fileWrites;
    QCoreApplication::instance()->installEventFilter(&counter);
    pull(*here);
    QCoreApplication::instance()->removeEventFilter(&counter);
    EXPECT_EQ(counter.posts, 1);
    EXPECT_EQ(here->fileWrites, writes + 1);
    EXPECT_EQ(here->texts(), (QStringList{"H=home\nfrom there", "S2=new shared", "S=shared\nfrom there",
                                          "W2=new work", "W=work\nfrom there"}));
}

// While the slow set is out, the next pulls ask the other sets again but not it; its late reply then
// merges over what those pulls merged, and what it brought is not pushed back.
TEST_F(PullSets, ASlowSetsLateReplyMergesAfterLaterPullsOfTheOtherSets) {
    cloud.holdPulls(workKey);
    here->sync->startPullTimer();
    const int workPulls = pullsOf(workKey);
    here->sync->pullMerge();
    const int pushesBefore = pushesOf("W2");
    clock.advance(1);
    ASSERT_TRUE(waitUntil([this] { return sharedArrived(); }, 5000))
        << here->texts().join(" | ").toStdString();

    // Meanwhile: a new line there in the shared set and in the loaded set, and one typed here in a
    // note of the loaded set.
    there->type(there->note("S"), "shared\nfrom there\nagain");
    there->type(there->note("W"), "work\nfrom there\nagain");
    // The other computer's push looks at the set first, and that look is not the slow one.
    cloud.holdPulls(workKey, false);
    const int beforeLook = pullsOf(workKey);
    push(*there);
    const int looks = pullsOf(workKey) - beforeLook;
    cloud.holdPulls(workKey);
    here->type(here->note("W"), "work\nhere");
    const int homePulls = pullsOf(homeKey);
    clock.advance(CloudSync::pullInterval);
    ASSERT_TRUE(waitUntil([this] { return text(*here, "S") == "shared\nfrom there\nagain"; }, 5000));
    ASSERT_TRUE(waitUntil([this] { return here->sync->requestsInFlight() == 1; }, 5000));
    EXPECT_EQ(pullsOf(homeKey), homePulls + 1);
    EXPECT_EQ(pullsOf(workKey), workPulls + 1 + looks) << "only the one still out";

    const QString merged = text(*here, "W"); // typed here, pushed and merged by the cloud meanwhile
    cloud.releasePulls(workKey);
    ASSERT_TRUE(here->settle());
    EXPECT_TRUE(here->note("W2")) << "the late reply's new note opens";
    EXPECT_EQ(text(*here, "W"), merged) << "the late reply's older copy changes nothing";
    cloud.holdPulls(workKey, false);
    for (int round = 0; round < 2; ++round) {
        here->run(CloudSync::pullInterval, 2);
        there->sync->pullMerge();
        ASSERT_TRUE(there->settle());
    }
    EXPECT_EQ(text(*here, "W"), text(*there, "W"));
    EXPECT_EQ(cloud.item("u1", workKey, "W").value("text").toString(), text(*here, "W"));
    const QStringList lines = text(*here, "W").split('\n');
    for (const char* line : {"work", "here", "from there", "again"})
        EXPECT_TRUE(lines.contains(QString::fromUtf8(line)))
            << line << " in " << text(*here, "W").toStdString();
    EXPECT_EQ(pushesOf("W2"), pushesBefore) << "a note the late reply opened is not pushed back";
}

// The first push waits for a pull in which every set answered: a pull that left out a set still
// out does not count, the pull that waited for it does.
TEST_F(PullSets, TheFirstPushWaitsForTheSlowSetToo) {
    QTemporaryDir dirC;
    SyncDevice fresh(cloud, clock, dirC.path());
    fresh.loadedSets = {work, home};
    fresh.session = here->session;
    cloud.holdPulls(workKey);
    fresh.add("N", "typed on a new computer");
    fresh.sync->pushAll(); // asks for the first pull
    clock.advance(1);
    ASSERT_TRUE(waitUntil([&] { return fresh.note("S2") != nullptr; }, 5000));
    fresh.sync->pullMerge(); // another pull while the slow set is out
    ASSERT_TRUE(waitUntil([&] { return fresh.sync->requestsInFlight() == 1; }, 5000));
    clock.advance(CloudSync::pushDebounce + 1);
    waitUntil([] { return false; }, 50);
    EXPECT_TRUE(cloud.item("u1", "sticky", "N").isEmpty()) << "no push before every set answered";
    EXPECT_FALSE(fresh.ledger.initialPullDone);

    cloud.releasePulls(workKey);
    ASSERT_TRUE(fresh.settle());
    EXPECT_TRUE(fresh.ledger.initialPullDone);
    ASSERT_TRUE(fresh.settle());
    EXPECT_EQ(cloud.item("u1", "sticky", "N").value("text").toString(), "typed on a new computer");
    EXPECT_TRUE(fresh.note("W2"));
}

// The session ends or changes while the slow set is out: its late reply changes nothing here.
TEST_F(PullSets, ALateReplyAfterALogOutOrAnAccountChangeIsDropped) {
    struct Case {
        const char* name;
        bool otherAccount;
    };
    for (const Case& c : {Case{"log-out", false}, Case{"another account", true}}) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dirC;
        SyncDevice d(cloud, clock, dirC.path());
        d.loadedSets = {work, home};
        d.session = here->session;
        pull(d);
        const QString before = text(d, "W");
        ASSERT_EQ(before, text(*there, "W"));
        there->type(there->note("W"), before + "\nlate");
        const QString late = QStringLiteral("late ") + c.name;
        there->add(late, "late work", work);
        push(*there);

        cloud.holdPulls(workKey);
        d.sync->pullMerge();
        clock.advance(1);
        ASSERT_TRUE(waitUntil([&] { return cloud.heldPulls(workKey) == 1; }, 5000));
        ASSERT_TRUE(waitUntil([&] { return d.sync->requestsInFlight() == 1; }, 5000)) << "the others merged";
        d.logOut();
        if (c.otherAccount) d.logIn("u2");
        const int writes = d.fileWrites;
        cloud.releasePulls(workKey);
        cloud.holdPulls(workKey, false);
        ASSERT_TRUE(d.settle());
        EXPECT_EQ(text(d, "W"), before);
        EXPECT_FALSE(d.note(late));
        EXPECT_EQ(d.fileWrites, writes);
        if (c.otherAccount) {
            d.sync->pullMerge();
            ASSERT_TRUE(d.settle());
            d.run(CloudSync::pullInterval);
            EXPECT_FALSE(d.note(late)) << "u2's own pull does not bring u1's note";
            EXPECT_EQ(cloud.keys("u2").filter(QStringLiteral("sticky-")), QStringList{});
            EXPECT_FALSE(cloud.keys("u2").contains(QStringLiteral("sticky"))) << "nothing of u1's went to u2";
        }
    }
}

} // namespace
