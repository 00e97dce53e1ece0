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
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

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
        EXPECT_EQ(na->setName, nb->setName);
        const QString inCloud =
            cloud.item("u1", LumoraMemoAPI::mergeKeyFor(na->setName), id).value("text").toString();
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
    push(a); // the cloud has the note; this computer never hears of it
    cloud.dropRepliesAfterApplying(0);
    ASSERT_TRUE(cloud.items("u1", shared).size() == 1);
    ASSERT_EQ(a.ledger.serverTs("N1").value_or(0), 0) << "no time of the cloud known";
    pull(b);
    a.type(mine, "first\nfrom A");
    clock.advance(1);
    b.type(b.note("N1"), "first\nfrom B");
    push(b);
    pull(a); // the cloud's copy is newer than A's edit, and A knows no time for it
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
            x.reauthPanels.takeFirst()(StickerAuthResult::success(second, cloud.issueToken(second, clock.now() + 86400)));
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

TEST_F(TwoComputers, AMoveWhileTheOtherComputerTypesKeepsItsLineAndLeavesNoCopyBehind) {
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
        EXPECT_EQ(a.note(id)->setName, hostA);
        EXPECT_EQ(keysHolding("u1", id), QStringList{LumoraMemoAPI::mergeKeyFor(hostA)}) << "no orphan copy";
    }
}

TEST_F(TwoComputers, AMoveThereAndBackWhileOfflineKeepsTheLineTypedBefore) {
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

TEST_F(TwoComputers, AFastClockAndALostReplyAfterAMoveKeepTheMovedCopy) {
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
    EXPECT_EQ(b.note("F1")->setName, hostA);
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
    EXPECT_TRUE(left->textView->text().split('\n').contains("from B")) << left->textView->text().toStdString();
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
    const QByteArray raw = "{\"" + feff.toUtf8() + "k\":\"" + value.toUtf8() + "\",\"n\":\"a\\n" +
                           feff.toUtf8() + "b\"}";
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
