// Two computers on one fake memo cloud in the situations that lost lines: log-out and log-in,
// replies lost after the cloud applied them, another account, set moves, a fast clock, a note kept
// in focus, and texts that begin with U+FEFF.
#include "account/cloud_sync.h"
#include "account/sync_notice.h"
#include "core/json_read.h"
#include "core/keychain_bundle.h"
#include "net/json_transport.h"
#include "notes/note_views.h"
#include "notes/sticky_controller.h"
#include "support/fake_memo_cloud.h"
#include "support/fake_service_server.h"
#include "support/manual_clock.h"
#include "support/qt_print.h"
#include "support/sync_device.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <gtest/gtest.h>
#include <memory>

namespace {

const QString hostA = QStringLiteral("HOSTA");
const QString hostB = QStringLiteral("HOSTB");
const QString shared = QStringLiteral("sticky");

class TwoComputers : public testing::Test {
protected:
    void SetUp() override {
        cloud.setClock([this] { return clock.now(); });
        for (SyncDevice* d : {&a, &b}) {
            d->loadedSets = {hostA, hostB};
            d->logIn("u1", 86400);
            d->sync->startPullTimer();
        }
    }
    static void pull(SyncDevice& d) {
        d.sync->pullMerge();
        ASSERT_TRUE(d.settle());
    }
    static void push(SyncDevice& d) {
        d.sync->pushAll();
        ASSERT_TRUE(d.settle());
    }
    void both(double seconds, double step = 0.5) { runTogether(a, b, seconds, step); }
    // Both computers and the cloud (under the note's set on the first computer) hold the lines.
    void expectLinesEverywhere(const QString& id, const QStringList& lines) {
        StickyController* na = a.note(id);
        StickyController* nb = b.note(id);
        ASSERT_TRUE(na && nb);
        EXPECT_EQ(na->fields.setName, nb->fields.setName);
        const QString inCloud =
            cloud.item("u1", LumoraMemoAPI::mergeKeyFor(na->fields.setName), id).value("text").toString();
        for (const QString& line : lines) {
            EXPECT_TRUE(na->textView->text().split('\n').contains(line))
                << line.toStdString() << " on A: " << na->textView->text().toStdString();
            EXPECT_TRUE(nb->textView->text().split('\n').contains(line))
                << line.toStdString() << " on B: " << nb->textView->text().toStdString();
            EXPECT_TRUE(inCloud.split('\n').contains(line))
                << line.toStdString() << " in the cloud: " << inCloud.toStdString();
        }
    }
    // Keys of the account's cloud that hold the note.
    QStringList keysHolding(const QString& owner, const QString& id) const {
        QStringList out;
        for (const QString& key : cloud.keys(owner))
            if (!cloud.item(owner, key, id).isEmpty()) out << key;
        return out;
    }

    FakeServiceServer server;
    FakeMemoCloud cloud{server};
    ManualClock clock{nowSeconds()};
    QTemporaryDir dirA, dirB;
    SyncDevice a{cloud, clock, dirA.path(), hostA};
    SyncDevice b{cloud, clock, dirB.path(), hostB};
};

// The moves, on the project's cloud and on one that keeps only the memo item's own fields (a client's
// additions never come back).
class MovesOnEitherCloud : public TwoComputers, public testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        cloud.keepOnlyItemFields(GetParam());
        TwoComputers::SetUp();
    }
};
INSTANTIATE_TEST_SUITE_P(Cloud, MovesOnEitherCloud, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& p) {
                             return p.param ? "strict" : "keepsAll";
                         });

// A note both computers know, in the cloud at a time both ledgers hold.
StickyController* sharedNote(SyncDevice& a, SyncDevice& b, const QString& id, const QString& text) {
    StickyController* note = a.add(id, text);
    a.sync->pullMerge();
    a.settle();
    a.sync->pushAll();
    a.settle();
    b.sync->pullMerge();
    b.settle();
    return note;
}

TEST_F(TwoComputers, LogOutTypeAndLogInAgainLosesNoLineOnEitherSide) {
    StickyController* mine = sharedNote(a, b, "N1", "first");
    ASSERT_TRUE(b.note("N1"));
    a.logOut();
    a.type(mine, "first\ntyped while logged out");
    both(2);
    b.type(b.note("N1"), "first\ntyped on B");
    both(3); // B's change reaches the cloud
    a.logIn("u1", 86400);
    pull(a);
    both(5);
    pull(b);
    expectLinesEverywhere("N1", {"first", "typed while logged out", "typed on B"});
}

TEST_F(TwoComputers, AFirstPushAppliedWithEveryReplyLostThenEditsOnBothSides) {
    StickyController* mine = a.add("N1", "first");
    pull(a);
    cloud.dropRepliesAfterApplying(10); // every attempt of the transport
    push(a);                            // the cloud has the note; this computer never hears of it
    cloud.dropRepliesAfterApplying(0);
    ASSERT_TRUE(cloud.items("u1", shared).size() == 1);
    ASSERT_EQ(a.ledger.serverTs("N1").value_or(0), 0) << "no time of the cloud known";
    pull(b);
    a.type(mine, "first\nfrom A");
    clock.advance(1);
    b.type(b.note("N1"), "first\nfrom B");
    push(b);
    pull(a);  // the cloud's copy is newer than A's edit, and A knows no time for it
    both(60); // A's retry and the pulls
    pull(a);
    pull(b);
    expectLinesEverywhere("N1", {"first", "from A", "from B"});
}

// The account changes by a log-in of another account, or by the panel that takes another id.
TEST_F(TwoComputers, AnotherAccountsCloudReceivesNothingOfTheFirstAccount) {
    for (const bool byPanel : {false, true}) {
        SCOPED_TRACE(byPanel ? "re-authentication as another id" : "log-out and log-in as another account");
        QTemporaryDir dir;
        SyncDevice x(cloud, clock, dir.path(), std::nullopt);
        const QString first = byPanel ? "p1" : "u1", second = byPanel ? "p2" : "u2";
        x.logIn(first, 86400);
        StickyController* kept = x.add("K" + first, "kept");
        StickyController* gone = x.add("G" + first, "to delete");
        pull(x);
        push(x);
        ASSERT_EQ(cloud.items(first, shared).size(), 2);

        x.offline = true; // deleted where the cloud cannot hear it
        x.removeNote(gone);
        ASSERT_TRUE(x.settle());
        x.offline = false;
        if (byPanel) {
            x.logIn(first, 1);
            clock.advance(2);
            x.sync->pushAll();
            ASSERT_EQ(x.reauthPanels.size(), 1);
            x.reauthPanels.takeFirst()(
                StickerAuthResult::success(second, cloud.issueToken(second, clock.now() + 86400)));
            x.run(1);
        } else {
            x.logOut();
            x.logIn(second, 86400);
        }
        x.type(kept, "kept\nedited under the second account");
        x.add("S" + second, "made under the second account");
        x.run(1);
        pull(x);
        x.run(30);
        QStringList ids;
        for (const QJsonObject& o : cloud.items(second, shared))
            ids << o.value("id").toString();
        EXPECT_EQ(ids, QStringList{"S" + second}) << "only the second account's own note";

        x.logOut();
        x.logIn(first, 86400);
        pull(x);
        x.run(30);
        ids.clear();
        for (const QJsonObject& o : cloud.items(first, shared))
            ids << o.value("id").toString();
        EXPECT_EQ(ids, QStringList{"K" + first}) << "the deletion reached the first account's cloud";
        EXPECT_EQ(cloud.item(first, shared, "K" + first).value("text").toString(),
                  "kept\nedited under the second account");
        EXPECT_TRUE(cloud.item(first, shared, "S" + second).isEmpty());
    }
}

// A note typed under an account that had no push of it answered yet is that account's from the
// first key: the next account to log in on this computer never receives it, even after a restart.
TEST_F(TwoComputers, ANoteTypedUnderAnAccountStaysItsWhateverStoppedItsFirstPush) {
    struct Case {
        const char* name;
        double tokenSeconds;
        bool offline, pullFails, restart;
    };
    const Case cases[] = {
        {"offline since the log-in", 86400, true, false, false},
        {"an expired token", 1, false, false, false},
        {"before the first pull ended", 86400, false, true, false},
        {"a second before the log-out", 86400, false, false, false},
        {"a second before the log-out, then a restart", 86400, false, false, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = QStringLiteral("F%1").arg(n++);
        QTemporaryDir dir;
        auto x = std::make_unique<SyncDevice>(cloud, clock, dir.path());
        x->logIn("u1", c.tokenSeconds);
        if (!c.pullFails) {
            pull(*x);
            x->run(2);
        }
        x->offline = c.offline;
        cloud.failKey(shared, c.pullFails);
        clock.advance(2);
        StickyController* note = x->add(id, "typed as u1");
        x->type(note, "typed as u1\nsecond line");
        x->run(1);
        x->logOut();
        x->offline = false;
        cloud.failKey(shared, false);
        while (!x->reauthPanels.isEmpty())
            x->reauthPanels.takeFirst()(StickerAuthResult::cancelled());
        if (c.restart) {
            x = std::make_unique<SyncDevice>(cloud, clock, dir.path());
            x->add(id, "typed as u1\nsecond line");
        }

        x->logIn("u2", 86400);
        x->add("S" + id, "typed as u2");
        pull(*x);
        x->run(30);
        EXPECT_TRUE(cloud.item("u2", shared, id).isEmpty()) << "u1's note in u2's cloud";
        EXPECT_FALSE(cloud.item("u2", shared, "S" + id).isEmpty());

        x->logOut();
        x->logIn("u1", 86400);
        pull(*x);
        x->run(30);
        EXPECT_EQ(cloud.item("u1", shared, id).value("text").toString(), "typed as u1\nsecond line");
        EXPECT_TRUE(cloud.item("u1", shared, "S" + id).isEmpty());
    }
}

// The first account's note moved right after the switch: its tombstone and id wait for that account.
TEST_F(TwoComputers, AMoveRightAfterAnAccountChangeSendsNothingOfTheFirstAccountWithTheOthersToken) {
    StickyController* mine = sharedNote(a, b, "W1", "first");
    a.logOut();
    a.logIn("u2", 86400);
    ASSERT_EQ(a.sync->moveNoteToSet(mine, hostA), SetMove::moved);
    ASSERT_TRUE(a.settle());
    a.run(30);
    for (const ReceivedRequest& r : server.requests("memo", "/api/merge")) {
        if (r.method == "POST" && r.header("Authorization").startsWith("Bearer u2.")) {
            EXPECT_FALSE(r.body.contains("W1")) << r.body.toStdString();
        }
    }

    a.logOut();
    a.logIn("u1", 86400);
    pull(a);
    both(60);
    pull(b);
    EXPECT_EQ(keysHolding("u1", "W1"), QStringList{LumoraMemoAPI::mergeKeyFor(hostA)});
    EXPECT_EQ(b.note("W1")->fields.setName, hostA);
}

// A note made with nobody logged in, moved as u1 before u1's first pull ended (offline), then typed
// in as u2: the move made it u1's, so u2's cloud hears nothing of it and its lines go to u1's.
TEST_F(TwoComputers, AMoveClaimsANoteOfNobodysForTheAccountItsTombstoneGoesTo) {
    QTemporaryDir dir;
    SyncDevice x(cloud, clock, dir.path(), hostA);
    x.loadedSets = {hostA};
    StickyController* note = x.add("M1", "made logged out");
    x.logIn("u1", 86400);
    x.offline = true;
    ASSERT_EQ(x.sync->moveNoteToSet(note, hostA), SetMove::moved);
    ASSERT_TRUE(x.settle());
    x.logOut();
    x.offline = false;
    x.logIn("u2", 86400);
    x.type(note, "made logged out\ntyped as u2");
    pull(x);
    x.run(30);
    x.logOut();
    x.logIn("u1", 86400);
    pull(x);
    x.run(30);

    EXPECT_TRUE(keysHolding("u2", "M1").isEmpty());
    EXPECT_EQ(cloud.item("u1", LumoraMemoAPI::mergeKeyFor(hostA), "M1").value("text").toString(),
              "made logged out\ntyped as u2");
    const auto ownerOf = [](const QString& id) { return id == "M1" ? QStringLiteral("u1") : QString(); };
    EXPECT_EQ(cloud.notesSentWithAnotherAccountsToken(ownerOf), QStringList{});
}

// A note of nobody's deleted while logged out: its deletion is the account's whose token first carried
// it, also when no reply came, and never goes with another's.
TEST_F(TwoComputers, TheDeletionOfANoteOfNobodysGoesToOneAccountOnly) {
    QTemporaryDir dir;
    SyncDevice x(cloud, clock, dir.path());
    x.removeNote(x.add("Z1", "nobody's"));
    x.logIn("u1", 86400);
    cloud.dropRepliesAfterApplying(10); // every attempt of the transport
    push(x);
    cloud.dropRepliesAfterApplying(0);
    x.logOut();
    x.logIn("u2", 86400);
    pull(x);
    x.run(30);
    EXPECT_EQ(cloud.notesSentWithAnotherAccountsToken([](const QString&) { return QString(); }),
              QStringList{});
    x.logOut();
    x.logIn("u1", 86400);
    pull(x);
    x.run(30);
    EXPECT_TRUE(x.sync->pendingDeletes().isEmpty()) << "u1's cloud has it";
}

// A note of nobody's becomes the account's under which it changes or is first sent, not that of a key
// typed in another note: typed while logged out, it waits while u2 types elsewhere offline, and goes
// to u1, who sends it first.
TEST_F(TwoComputers, ANoteOfNobodysIsNotClaimedByAKeyInAnotherNote) {
    QTemporaryDir dir;
    SyncDevice x(cloud, clock, dir.path());
    StickyController* nobodys = x.add("O1", "made logged out");
    clock.advance(1);
    x.type(nobodys, "made logged out\ntyped logged out");
    x.logIn("u2", 86400);
    x.offline = true;
    x.type(x.add("O2", "u2's"), "u2's own");
    x.run(2);
    x.logOut();
    x.offline = false;
    x.logIn("u1", 86400);
    pull(x);
    x.run(30);
    EXPECT_EQ(keysHolding("u1", "O1"), QStringList{shared});
    EXPECT_TRUE(keysHolding("u2", "O1").isEmpty());
}

// The ledger file could not be written when a note became u1's (a full disk), nor when the note
// file was saved 400 ms later, and nothing went to the cloud (an expired token): the claim is written
// once the disk has room again, so after a kill and a restart u2's cloud never receives the note.
TEST_F(TwoComputers, AClaimTheLedgerCouldNotWriteIsWrittenOnceItCan) {
    QTemporaryDir dir;
    auto x = std::make_unique<SyncDevice>(cloud, clock, dir.path());
    const QString ledgerFile = dir.filePath("sync-ledger.json");
    ASSERT_TRUE(QDir().mkpath(ledgerFile)); // in the way, as a full disk would be
    x->logIn("u1", 1);
    clock.advance(2);
    x->add("C1", "typed as u1");
    x->run(0.4);
    x->sync->noteFileSaved(true);
    ASSERT_TRUE(QDir(ledgerFile).removeRecursively());
    x->run(10);

    x = std::make_unique<SyncDevice>(cloud, clock, dir.path()); // the note file as it was saved
    x->add("C1", "typed as u1");
    x->logIn("u2", 86400);
    pull(*x);
    x->run(30);
    EXPECT_TRUE(keysHolding("u2", "C1").isEmpty()) << "u1's note in u2's cloud";
}

// B moves a note while A's push of a line under the note's old set is on its way; A follows the move
// before that push is answered. The answer for the set the note left is no base of its copy under
// the new set, so A's next push merges with B's copy there instead of replacing it.
TEST_P(MovesOnEitherCloud, APushAnsweredAfterTheNoteFollowedAMoveElsewhereKeepsBothLines) {
    StickyController* mine = sharedNote(a, b, "X1", "first");
    b.type(b.note("X1"), "first\nfrom B");
    clock.advance(1);
    ASSERT_EQ(b.sync->moveNoteToSet(b.note("X1"), hostB), SetMove::moved);
    ASSERT_TRUE(b.settle());
    a.type(mine, "first\nfrom A");
    cloud.answerNextMergeLate(400);
    a.sync->pushAll();   // applied under the shared key at once, answered late
    a.sync->pullMerge(); // the copy under B's set: the note follows it there
    ASSERT_TRUE(a.settle());
    ASSERT_EQ(mine->fields.setName, hostB);
    both(60);
    pull(a);
    pull(b);
    both(60);
    expectLinesEverywhere("X1", {"first", "from A", "from B"});
    EXPECT_EQ(keysHolding("u1", "X1"), QStringList{LumoraMemoAPI::mergeKeyFor(hostB)});
}

// A deletion the cloud has not heard of yet is kept with the ledger, so a restart still sends it.
TEST_F(TwoComputers, ADeletionMadeOfflineReachesTheCloudAfterARestart) {
    sharedNote(a, b, "D1", "to delete");
    a.offline = true;
    a.removeNote(a.note("D1"));
    a.run(20);
    ASSERT_FALSE(keysHolding("u1", "D1").isEmpty());
    SyncDevice again(cloud, clock, dirA.path(), hostA); // the same folder, as after a restart
    again.loadedSets = a.loadedSets;
    again.logIn("u1", 86400);
    pull(again);
    again.run(30);
    EXPECT_TRUE(keysHolding("u1", "D1").isEmpty());
}

// The note file could not be written (a full disk) when a line went to the cloud, and the process
// was killed: the ledger file must not say the cloud holds what the note file lacks, or the older
// text would go out after the restart as a new edit over the cloud's copy.
TEST_F(TwoComputers, AFullDiskThenAKillLosesNoLine) {
    StickyController* mine = sharedNote(a, b, "K1", "first");
    a.sync->noteFileSaved(false);
    a.type(mine, "first\nfrom A");
    a.run(5);
    ASSERT_EQ(cloud.item("u1", shared, "K1").value("text").toString(), "first\nfrom A");

    SyncDevice again(cloud, clock, dirA.path(), hostA); // restarted with the note file as it was
    again.loadedSets = a.loadedSets;
    again.add("K1", "first");
    again.logIn("u1", 86400);
    pull(again);
    again.run(30);
    pull(b);
    EXPECT_EQ(cloud.item("u1", shared, "K1").value("text").toString(), "first\nfrom A");
    EXPECT_EQ(again.note("K1")->textView->text(), "first\nfrom A");
    EXPECT_EQ(b.note("K1")->textView->text(), "first\nfrom A");
}

// The first account's ledger could not be put aside at the switch (its file cannot be written):
// the ledger file keeps naming that account until it can, so after a restart the second account's
// cloud still receives nothing of the first; once the file can be written, it is.
TEST_F(TwoComputers, ALedgerThatCannotBePutAsideKeepsTheFirstAccountsNotesFromTheSecond) {
    QTemporaryDir dir;
    const auto device = [&] { return std::make_unique<SyncDevice>(cloud, clock, dir.path()); };
    auto x = device();
    x->logIn("u1", 86400);
    for (const QString id : {"P1", "P2", "P3"})
        x->add(id, "u1's " + id);
    pull(*x);
    push(*x);
    ASSERT_EQ(cloud.items("u1", shared).size(), 3);
    // In the way of the aside file, as a full disk would be.
    const QString aside =
        dir.filePath("sync-ledger." + QString::fromLatin1(QByteArray("u1").toHex()) + ".json");
    ASSERT_TRUE(QDir().mkpath(aside));

    for (int restart = 0; restart < 2; ++restart) {
        SCOPED_TRACE(restart ? "after a restart" : "at the switch");
        if (restart) {
            x = device();
            for (const QString id : {"P1", "P2", "P3"})
                x->add(id, "u1's " + id);
        } else {
            x->logOut();
        }
        x->logIn("u2", 86400);
        pull(*x);
        x->run(30);
        EXPECT_TRUE(cloud.items("u2", shared).isEmpty());
    }

    ASSERT_TRUE(QDir(aside).removeRecursively());
    pull(*x); // its end writes the ledger again
    EXPECT_TRUE(QFileInfo(aside).isFile());
    x = device();
    for (const QString id : {"P1", "P2", "P3"})
        x->add(id, "u1's " + id);
    x->logIn("u2", 86400);
    pull(*x);
    x->run(30);
    EXPECT_TRUE(cloud.items("u2", shared).isEmpty());
}

TEST_P(MovesOnEitherCloud, AMoveWhileTheOtherComputerTypesKeepsItsLineAndLeavesNoCopyBehind) {
    struct Case {
        const char* name;
        bool typedBeforeMove; // B's line reached the cloud before A moved, unseen by A
    };
    const Case cases[] = {{"line in the cloud before the move", true}, {"line sent after the move", false}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = QStringLiteral("M%1").arg(n++);
        StickyController* mine = sharedNote(a, b, id, "first");
        ASSERT_TRUE(b.note(id));
        b.type(b.note(id), "first\nfrom B");
        if (c.typedBeforeMove) push(b);
        clock.advance(1);
        ASSERT_EQ(a.sync->moveNoteToSet(mine, hostA), SetMove::moved);
        ASSERT_TRUE(a.settle());
        if (!c.typedBeforeMove) push(b);
        both(60);
        pull(a);
        pull(b);
        both(30);
        expectLinesEverywhere(id, {"first", "from B"});
        EXPECT_EQ(a.note(id)->fields.setName, hostA);
        EXPECT_EQ(keysHolding("u1", id), QStringList{LumoraMemoAPI::mergeKeyFor(hostA)}) << "no orphan copy";
    }
}

TEST_P(MovesOnEitherCloud, AMoveThereAndBackWhileOfflineKeepsTheLineTypedBefore) {
    StickyController* mine = sharedNote(a, b, "R1", "first");
    a.type(mine, "first\nfrom A");
    push(a);
    a.offline = true;
    clock.advance(1);
    ASSERT_EQ(a.sync->moveNoteToSet(mine, hostA), SetMove::moved);
    ASSERT_TRUE(a.settle());
    ASSERT_EQ(a.sync->moveNoteToSet(mine, std::nullopt), SetMove::moved);
    ASSERT_TRUE(a.settle());
    a.offline = false;
    push(a); // the first set's tombstone goes out, the moved copy with it
    b.type(b.note("R1"), "first\nfrom B");
    push(b);
    both(60);
    pull(a);
    pull(b);
    both(30);
    expectLinesEverywhere("R1", {"first", "from A", "from B"});
}

// A moves a note to its own set, B follows, and one of them moves it back to the shared set a while
// later; each types a line before it hears of the other's last move. Both end in the shared set with
// every line, the cloud holds one copy, and once settled nothing more is sent.
TEST_P(MovesOnEitherCloud, AMoveThereAndBackSettlesInTheSetItWasLastMovedTo) {
    struct Case {
        const char* name;
        bool backByFollower;
        double afterFollowing; // seconds
    };
    const Case cases[] = {
        {"back by the mover at once", false, 0},           {"back by the mover a minute later", false, 60},
        {"back by the mover 5 min later", false, 300},     {"back by the follower at once", true, 0},
        {"back by the follower a minute later", true, 60}, {"back by the follower 5 min later", true, 300}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = QStringLiteral("B%1").arg(n++);
        sharedNote(a, b, id, "first");
        ASSERT_EQ(a.sync->moveNoteToSet(a.note(id), hostA), SetMove::moved);
        ASSERT_TRUE(a.settle());
        pull(b);
        ASSERT_EQ(b.note(id)->fields.setName, hostA) << "followed";
        both(c.afterFollowing);
        SyncDevice& mover = c.backByFollower ? b : a;
        SyncDevice& other = c.backByFollower ? a : b;
        ASSERT_EQ(mover.sync->moveNoteToSet(mover.note(id), std::nullopt), SetMove::moved);
        ASSERT_TRUE(mover.settle());
        mover.type(mover.note(id), mover.note(id)->textView->text() + "\nby the mover");
        other.type(other.note(id), other.note(id)->textView->text() + "\nby the other"); // not heard yet
        both(120);
        EXPECT_EQ(a.note(id)->fields.setName, std::nullopt);
        EXPECT_EQ(b.note(id)->fields.setName, std::nullopt);
        EXPECT_EQ(keysHolding("u1", id), QStringList{shared});
        expectLinesEverywhere(id, {"first", "by the mover", "by the other"});
        const int posts = cloud.mergePosts();
        both(300, 2);
        EXPECT_EQ(cloud.mergePosts(), posts) << "settled: nothing more sent";
        a.type(a.note(id), a.note(id)->textView->text() + "\nlater on A");
        b.type(b.note(id), b.note(id)->textView->text() + "\nlater on B");
        both(60);
        expectLinesEverywhere(id, {"first", "by the mover", "by the other", "later on A", "later on B"});
        EXPECT_EQ(keysHolding("u1", id), QStringList{shared});
    }
}

// One computer moves the note to its set and the other follows; then one of them is offline while
// the note moves three times, by itself or by the other computer, and both type a line meanwhile.
// Once back, both show the note in the set of the last move with every line, the cloud holds one
// copy, and once settled nothing more is sent.
TEST_P(MovesOnEitherCloud, OfflineThroughSeveralMovesSettlesInTheLastSetMovedTo) {
    const QString common = QStringLiteral("Common");
    struct Case {
        const char* name;
        bool firstByA;                    // the move the other computer follows before anyone is offline
        bool aOffline;                    // else B
        bool movesByA;                    // the three moves, else B's
        QList<std::optional<QString>> to; // the three moves, in order
    };
    const Case cases[] = {
        {"B moved first, A moves while B is offline", false, false, true, {hostA, common, std::nullopt}},
        {"B moved first, A moves while A is offline", false, true, true, {hostA, common, hostB}},
        {"A moved first, A moves while B is offline, back to B's own set",
         true,
         false,
         true,
         {common, hostB, hostA}},
        {"A moved first, B moves while A is offline", true, true, false, {common, hostB, std::nullopt}},
        {"A moved first, B moves while B is offline, ending where it started",
         true,
         false,
         false,
         {hostB, common, hostA}},
    };
    for (SyncDevice* d : {&a, &b})
        d->loadedSets = {hostA, hostB, common};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = QStringLiteral("O%1").arg(n++);
        sharedNote(a, b, id, "first");
        ASSERT_TRUE(b.note(id));
        SyncDevice& first = c.firstByA ? a : b;
        ASSERT_EQ(first.sync->moveNoteToSet(first.note(id), c.firstByA ? hostA : hostB), SetMove::moved);
        both(60);
        ASSERT_EQ(a.note(id)->fields.setName, b.note(id)->fields.setName) << "followed";
        SyncDevice& offline = c.aOffline ? a : b;
        SyncDevice& online = c.aOffline ? b : a;
        SyncDevice& mover = c.movesByA ? a : b;
        offline.offline = true;
        for (const std::optional<QString>& to : c.to) {
            ASSERT_EQ(mover.sync->moveNoteToSet(mover.note(id), to), SetMove::moved);
            both(30);
        }
        offline.type(offline.note(id), offline.note(id)->textView->text() + "\nwhile offline");
        online.type(online.note(id), online.note(id)->textView->text() + "\nwhile online");
        both(30);
        offline.offline = false;
        both(120);
        const std::optional<QString> last = c.to.last();
        EXPECT_EQ(a.note(id)->fields.setName, last);
        EXPECT_EQ(b.note(id)->fields.setName, last);
        EXPECT_EQ(keysHolding("u1", id), QStringList{LumoraMemoAPI::mergeKeyFor(last)});
        expectLinesEverywhere(id, {"first", "while offline", "while online"});
        const int posts = cloud.mergePosts();
        both(300, 2);
        EXPECT_EQ(cloud.mergePosts(), posts) << "settled: nothing more sent";
    }
}

// Three computers move one note at once: X while logged in as another account, then A and B before
// either hears of the other. Once X is back as the note's account, every computer shows the note in
// B's set, the last one moved to, with every line, and the other account's cloud never hears of it.
// A's move to its set again, into the key it left, is followed as well.
TEST_P(MovesOnEitherCloud, CrossedMovesOnThreeComputersEndInTheLastSetMovedTo) {
    const QString common = QStringLiteral("Common");
    QTemporaryDir dir;
    SyncDevice x(cloud, clock, dir.path(), QStringLiteral("HOSTX"));
    for (SyncDevice* d : {&a, &b, &x})
        d->loadedSets = {hostA, hostB, common};
    x.logIn("u1", 86400);
    x.sync->startPullTimer();
    const QList<SyncDevice*> all{&a, &b, &x};
    sharedNote(a, b, "C1", "first");
    pull(x);
    ASSERT_TRUE(x.note("C1"));
    x.logOut();
    x.logIn("u2", 86400);
    x.type(x.note("C1"), "first\non X as u2");
    ASSERT_EQ(x.sync->moveNoteToSet(x.note("C1"), common), SetMove::moved);
    ASSERT_TRUE(x.settle());
    clock.advance(1);
    ASSERT_EQ(a.sync->moveNoteToSet(a.note("C1"), hostA), SetMove::moved);
    a.type(a.note("C1"), "first\non A");
    ASSERT_TRUE(a.settle());
    clock.advance(2);
    ASSERT_EQ(b.sync->moveNoteToSet(b.note("C1"), hostB), SetMove::moved);
    b.type(b.note("C1"), "first\non B");
    ASSERT_TRUE(b.settle());
    runTogether(all, 60);
    x.logOut();
    x.logIn("u1", 86400);
    runTogether(all, 180);
    for (SyncDevice* d : all)
        EXPECT_EQ(d->note("C1")->fields.setName, hostB);
    EXPECT_EQ(keysHolding("u1", "C1"), QStringList{LumoraMemoAPI::mergeKeyFor(hostB)});
    EXPECT_TRUE(keysHolding("u2", "C1").isEmpty());
    const QString inCloud =
        cloud.item("u1", LumoraMemoAPI::mergeKeyFor(hostB), "C1").value("text").toString();
    for (const QString line : {"first", "on X as u2", "on A", "on B"}) {
        EXPECT_TRUE(inCloud.split('\n').contains(line))
            << qPrintable(line) << " in the cloud: " << qPrintable(inCloud);
        for (SyncDevice* d : all)
            EXPECT_TRUE(d->note("C1")->textView->text().split('\n').contains(line))
                << qPrintable(line) << ": " << qPrintable(d->note("C1")->textView->text());
    }
    int posts = cloud.mergePosts();
    runTogether(all, 300, 2);
    EXPECT_EQ(cloud.mergePosts(), posts) << "settled: nothing more sent";

    // A, whose move lost, moves the note to its set once more, while X types under B's set.
    ASSERT_EQ(a.sync->moveNoteToSet(a.note("C1"), hostA), SetMove::moved);
    ASSERT_TRUE(a.settle());
    x.type(x.note("C1"), x.note("C1")->textView->text() + "\nagain on X");
    runTogether(all, 120);
    for (SyncDevice* d : all) {
        EXPECT_EQ(d->note("C1")->fields.setName, hostA);
        EXPECT_TRUE(d->note("C1")->textView->text().split('\n').contains("again on X"));
    }
    EXPECT_EQ(keysHolding("u1", "C1"), QStringList{LumoraMemoAPI::mergeKeyFor(hostA)});
    posts = cloud.mergePosts();
    runTogether(all, 300, 2);
    EXPECT_EQ(cloud.mergePosts(), posts) << "settled again: nothing more sent";
}

// Requests the cloud received of one method for one key.
int requestsFor(const FakeServiceServer& server, const QByteArray& method, const QString& key) {
    int n = 0;
    for (const ReceivedRequest& r : server.requests("memo", "/api/merge")) {
        if (r.method != method) continue;
        const QString asked = method == "GET" ? QUrlQuery(QString::fromUtf8(r.query)).queryItemValue("key")
                                              : r.jsonBody().value("key").toString();
        if (asked == key) ++n;
    }
    return n;
}

// A line typed in a note the cloud holds goes out with its push and a look at the set's record of
// moves out: the set itself is never downloaded for it, however many notes it holds.
TEST_P(MovesOnEitherCloud, ATypedLineIsPushedWithoutDownloadingItsSet) {
    StickyController* mine = sharedNote(a, b, "L1", "first");
    for (int i = 0; i < 20; ++i)
        a.add(QStringLiteral("F%1").arg(i), QStringLiteral("filler %1").arg(i));
    push(a);
    a.sync->stopPullTimer();
    const QString moved = LumoraMemoAPI::movedOutKeyFor(shared);
    const int gets = requestsFor(server, "GET", shared), posts = requestsFor(server, "POST", shared);
    const int looks = requestsFor(server, "GET", moved);
    QString text = "first";
    for (int line = 1; line <= 3; ++line) {
        text += QStringLiteral("\nline %1").arg(line);
        a.type(mine, text);
        a.run(3);
    }
    EXPECT_EQ(requestsFor(server, "GET", shared), gets) << "no download of the set";
    EXPECT_EQ(requestsFor(server, "POST", shared), posts + 3) << "one push a line";
    EXPECT_EQ(requestsFor(server, "GET", moved), looks + 3) << "one small look a line";
    EXPECT_EQ(cloud.item("u1", shared, "L1").value("text").toString(), text);
}

// The other computer moves the note (away, or away and back) between two lines typed here: the
// second line follows the note to the set it was last moved to, and no copy is left elsewhere.
TEST_P(MovesOnEitherCloud, AMoveBetweenTwoTypedLinesIsFollowedByTheSecond) {
    struct Case {
        const char* name;
        QList<std::optional<QString>> moves; // by B, between A's lines
    };
    const Case cases[] = {{"moved away", {hostB}}, {"moved away and back", {hostB, std::nullopt}}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = QStringLiteral("T%1").arg(n++);
        StickyController* mine = sharedNote(a, b, id, "first");
        a.type(mine, "first\nline 1");
        push(a); // what A knows of the set is its own push's reply
        pull(b);
        for (const std::optional<QString>& to : c.moves) {
            clock.advance(1);
            ASSERT_EQ(b.sync->moveNoteToSet(b.note(id), to), SetMove::moved);
            ASSERT_TRUE(b.settle());
        }
        a.type(mine, "first\nline 1\nline 2");
        both(120);
        const std::optional<QString> last = c.moves.last();
        EXPECT_EQ(a.note(id)->fields.setName, last);
        EXPECT_EQ(b.note(id)->fields.setName, last);
        EXPECT_EQ(keysHolding("u1", id), QStringList{LumoraMemoAPI::mergeKeyFor(last)});
        expectLinesEverywhere(id, {"first", "line 1", "line 2"});
    }
}

// A move whose record cannot be written leaves the copy where it was: an edit made there meanwhile
// merges into it, and once the record is in the copy goes and the note settles where it was moved.
TEST_P(MovesOnEitherCloud, AMoveNotYetRecordedLeavesItsCopyUntilItIs) {
    StickyController* mine = sharedNote(a, b, "U1", "first");
    const QString moved = LumoraMemoAPI::movedOutKeyFor(shared);
    cloud.failKey(moved);
    clock.advance(1);
    ASSERT_EQ(b.sync->moveNoteToSet(b.note("U1"), hostB), SetMove::moved);
    ASSERT_TRUE(b.settle());
    EXPECT_TRUE(keysHolding("u1", "U1").contains(shared)) << "not taken before the move is recorded";
    a.type(mine, "first\nfrom A");
    a.run(3);
    EXPECT_TRUE(cloud.item("u1", shared, "U1").value("text").toString().contains("from A"));
    cloud.failKey(moved, false);
    both(120);
    EXPECT_EQ(a.note("U1")->fields.setName, hostB);
    EXPECT_EQ(keysHolding("u1", "U1"), QStringList{LumoraMemoAPI::mergeKeyFor(hostB)});
    expectLinesEverywhere("U1", {"first", "from A"});
}

TEST_P(MovesOnEitherCloud, AFastClockAndALostReplyAfterAMoveKeepTheMovedCopy) {
    StickyController* mine = sharedNote(a, b, "F1", "first");
    StickyController* other = a.add("O1", "other");
    a.skewed.skew = 60;
    clock.advance(1);
    cloud.dropRepliesAfterApplying(1); // the old set's tombstone: applied, never answered
    ASSERT_EQ(a.sync->moveNoteToSet(mine, hostA), SetMove::moved);
    ASSERT_TRUE(a.settle());
    cloud.dropRepliesAfterApplying(0);
    ASSERT_EQ(keysHolding("u1", "F1"), QStringList{LumoraMemoAPI::mergeKeyFor(hostA)});
    a.type(other, "other, edited"); // its push sends the tombstone again
    both(60);
    EXPECT_EQ(keysHolding("u1", "F1"), QStringList{LumoraMemoAPI::mergeKeyFor(hostA)});
    expectLinesEverywhere("F1", {"first"});
    EXPECT_EQ(b.note("F1")->fields.setName, hostA);
}

TEST_F(TwoComputers, ANoteKeptInFocusIsPushedOncePerChangeAndGetsTheOtherLineWhenFocusLeaves) {
    StickyController* mine = sharedNote(a, b, "T1", "first");
    a.sync->startPullTimer();
    b.sync->startPullTimer();
    b.type(b.note("T1"), "first\nfrom B");
    push(b);
    a.focus(mine);
    a.type(mine, "first\nfrom A"); // the cloud merges it with B's line
    const int before = cloud.mergePostsTo(shared);
    QSet<double> merges; // merge times the other computer could be told of
    for (int i = 0; i < 300; ++i) {
        both(1, 1);
        const QJsonValue at = cloud.item("u1", shared, "T1").value("mergedAt");
        if (at.isDouble()) merges.insert(at.toDouble());
    }
    EXPECT_EQ(cloud.mergePostsTo(shared) - before, 1) << "one push for one change";
    EXPECT_LE(merges.size(), 1) << "one merge, so at most one notice elsewhere";
    EXPECT_EQ(mine->textView->text(), "first\nfrom A") << "nothing changes under the user's fingers";
    EXPECT_TRUE(b.note("T1")->textView->text().split('\n').contains("from A"));

    a.blur();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(mine->textView->text().split('\n').contains("from B")) << "as soon as the focus leaves";
    both(5);
    EXPECT_EQ(cloud.mergePostsTo(shared) - before, 1);
    expectLinesEverywhere("T1", {"first", "from A", "from B"});
}

// The user leaves a note right after entering it: the window system's late word that the note became
// active must not put the user back in it, or it would wait for good for the focus to leave.
TEST_F(TwoComputers, ANoteLeftRightAfterEnteringItGetsTheOtherComputersLine) {
    StickyController* left = sharedNote(a, b, "T1", "first");
    a.focus(left);
    a.blur();
    QCoreApplication::processEvents();
    EXPECT_FALSE(isTypingIn(left));
    b.type(b.note("T1"), "first\nfrom B");
    push(b);
    pull(a);
    EXPECT_TRUE(left->textView->text().split('\n').contains("from B"))
        << left->textView->text().toStdString();
}

TEST_F(TwoComputers, ANoteThatBeginsWithUFeffReachesTheOtherComputerUnchanged) {
    // No escape in it: Qt's reader keeps the mark after an escape, and drops it only here.
    const QString text = QString(QChar(0xFEFF)) + QStringLiteral("첫 줄");
    sharedNote(a, b, "B1", text);
    ASSERT_TRUE(b.note("B1"));
    EXPECT_EQ(b.note("B1")->textView->text(), text);
    EXPECT_EQ(cloud.item("u1", shared, "B1").value("text").toString(), text);
}

// Each reader that went through Qt's JSON reader keeps a U+FEFF that begins a string or a key.
TEST(JsonKeepingFeff, TheCloudsRepliesTheKeychainBundleAndTheLedgerKeepIt) {
    const QString feff(QChar(0xFEFF));
    const QString value = feff + "값";
    const QByteArray raw =
        "{\"" + feff.toUtf8() + "k\":\"" + value.toUtf8() + "\",\"n\":\"a\\n" + feff.toUtf8() + "b\"}";
    const auto reply = jsonObjectBody(raw);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->value(feff + "k").toString(), value);
    EXPECT_EQ(reply->value("n").toString(), "a\n" + feff + "b");

    const auto bundle = KCBundle::parse(QString::fromUtf8(raw));
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->value(feff + "k"), value);
    EXPECT_EQ(KCBundle::parse(KCBundle::encode(*bundle)), bundle);

    QTemporaryDir dir;
    const QString path = dir.filePath("sync-ledger.json");
    {
        SyncLedgerStore ledger([path] { return path; });
        ledger.bind(value);
        ledger.record(value, 5, QStringLiteral("g"));
        ledger.persist();
    }
    SyncLedgerStore again([path] { return path; });
    EXPECT_EQ(again.owner(), value);
    EXPECT_EQ(again.serverTs(value), 5);

    // A mark before the document is no part of it, and bytes outside strings stay an error.
    EXPECT_TRUE(readJsonKeepingFeff("\xEF\xBB\xBF{\"a\":1}").isObject() ==
                QJsonDocument::fromJson("\xEF\xBB\xBF{\"a\":1}").isObject());
    EXPECT_TRUE(readJsonKeepingFeff("{\"a\":1\xEF\xBB\xBF}").isNull());
}

} // namespace
