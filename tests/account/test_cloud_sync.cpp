// Cloud sync against the stateful fake memo cloud, in virtual time.
#include "account/cloud_sync.h"
#include "account/sync_notice.h"
#include "core/memo_token.h"
#include "core/note_codec.h"
#include "core/note_fields.h"
#include "core/user_notice.h"
#include "notes/note_views.h"
#include "notes/space_bridge.h"
#include "notes/sticky_controller.h"
#include "platform/desktops_fake.h"
#include "support/fake_memo_cloud.h"
#include "support/fake_service_server.h"
#include "support/manual_clock.h"
#include "support/qt_print.h"
#include "support/sync_device.h"

#include <QAction>
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTextCursor>
#include <gtest/gtest.h>

namespace {

const QString host = QStringLiteral("HOSTA");
// Compared as a whole string against the notices the device collects, so any change to the wording
// of this notice has to be made here too.
const QString expiredNotice =
    QStringLiteral("로그인이 만료됐습니다 — 다시 로그인해주세요 (로컬 저장은 계속됩니다)");

// Sorts the ids so that comparisons with a literal list don't depend on the order in which the
// cloud returns its items. An empty input gives an empty list, which the tests use for a key
// holding nothing.
QStringList idsOf(const QList<QJsonObject>& items) {
    QStringList ids;
    for (const QJsonObject& o : items)
        ids << o.value("id").toString();
    ids.sort();
    return ids;
}

// Push requests that carried the note, under any key.
int pushesOf(const FakeServiceServer& server, const QString& id) {
    // Counts one for each POST whose "items" array holds the id, so a note resent by a retry
    // counts again. Entries under "deleted" don't count. The merge key is ignored on purpose: a
    // note that changes its set is sent under another key and must still add to its total.
    int n = 0;
    for (const ReceivedRequest& r : server.requests("memo", "/api/merge")) {
        if (r.method != "POST") continue;
        for (const QJsonValue& item : r.jsonBody().value("items").toArray())
            if (item.toObject().value("id").toString() == id) ++n;
    }
    return n;
}

// Runs real CloudSync devices against an in-process server and a fake cloud that keeps its state,
// all on one manual clock. A typical case edits notes on `dev`, calls pull or push, waits for the
// device to settle, and then checks both the note on screen and what the cloud holds. `other()`
// adds a second device when a case needs edits from elsewhere. A case starts with a pull because
// the first push is held until a pull has had an answer from every set.
class CloudSync_ : public testing::Test {
protected:
    void SetUp() override {
        // The cloud reads the same clock as the devices, so token expiry and item times move in
        // step with the time a test lets pass.
        cloud.setClock([this] { return clock.now(); });
        dev = std::make_unique<SyncDevice>(cloud, clock, dirA.path(), host);
        dev->logIn("u1");
        UserNotice::setToastSink([this](const QString& m, double) { toasts << m; });
    }
    void TearDown() override {
        // The sink is global and its lambda holds `this`. It must be cleared here, since `toasts`
        // is destroyed before the devices, and the next test has a fixture of its own.
        UserNotice::setToastSink({});
        waitUntil([] { return false; }, 30); // fire-and-forget registry calls land before the cloud goes
    }
    // A second computer on the same cloud and account.
    SyncDevice& other() {
        // Built on first use, so tests with one computer never start a second. The session is
        // copied only at that moment: a later `dev->logIn` does not reach this device.
        if (!devB) {
            devB = std::make_unique<SyncDevice>(cloud, clock, dirB.path(), QStringLiteral("HOSTB"));
            devB->session = dev->session;
        }
        return *devB;
    }
    // Returns void because ASSERT_TRUE needs it. A failed settle ends only this helper, not the
    // test that called it, so the test goes on with the failure recorded.
    static void pull(SyncDevice& d) {
        d.sync->pullMerge();
        ASSERT_TRUE(d.settle());
    }
    // pushAll only starts the exchange; settle waits for it to end. Tests that must act while the
    // request is out call `sync->pushAll()` themselves instead of this helper.
    static void push(SyncDevice& d) {
        d.sync->pushAll();
        ASSERT_TRUE(d.settle());
    }
    // A case's note, on the fake desktops from the first case that needs them on.
    StickyController* addOnDesktops(const QString& id, bool needsDesktops, std::optional<FakeDesktops>& desktops) {
        StickyController* note = dev->add(id, "a");
        if (needsDesktops && !desktops) desktops.emplace();
        if (desktops) desktops->windows.insert(quint64(note->window->winId()), 0);
        return note;
    }
    // Counts posts to the shared key and to this computer's key only, so traffic to other keys,
    // such as the set registry, can't upset a before-and-after comparison.
    int notePosts() const { return cloud.mergePostsTo("sticky") + cloud.mergePostsTo(hostKey); }
    // Walks the whole request log and keeps the last match, so it gives the newest post to the
    // key. With no match the result is an empty object.
    QJsonObject lastPost(const QString& key) const {
        QJsonObject last;
        for (const ReceivedRequest& r : server.requests("memo", "/api/merge"))
            if (r.method == "POST" && r.jsonBody().value("key").toString() == key) last = r.jsonBody();
        return last;
    }
    // Both counters match a part of the message and cover all toasts since SetUp, so a test that
    // cares about one stretch of time has to take the count before it.
    int downToasts() const { return int(toasts.filter(QStringLiteral("연결 안 됨")).size()); }
    int upToasts() const { return int(toasts.filter(QStringLiteral("다시 연결됨")).size()); }

    // Declaration order matters. The cloud holds a reference to the server, and the devices use
    // the cloud, the clock and the folders. Members are destroyed in reverse, so the devices go
    // first and the server last.
    FakeServiceServer server;
    FakeMemoCloud cloud{server};
    ManualClock clock{nowSeconds()};
    QTemporaryDir dirA, dirB;
    std::unique_ptr<SyncDevice> dev, devB;
    QStringList toasts;
    const QString hostKey = LumoraMemoAPI::mergeKeyFor(host);
};

TEST_F(CloudSync_, PushSendsChangedNotesUnderTheirSetsAndNothingElse) {
    StickyController* shared = dev->add("S1", "shared");
    dev->add("H1", "mine", host);
    struct Case {
        // `mark` sets the one flag that should keep the note out of the push.
        const char* name;
        std::function<void(StickyController*)> mark;
    };
    const Case excluded[] = {
        {"private profile answers", [](StickyController* c) { c->fields.containsPrivateProfile = true; }},
        {"log-in form", [](StickyController* c) { c->login.mode = true; }},
        {"feed sticker", [](StickyController* c) { c->feed.mode = true; }},
        {"report form", [](StickyController* c) { c->reportMode = true; }},
        {"upload form", [](StickyController* c) { c->uploadMode = true; }},
        {"confirmation sticker", [](StickyController* c) { c->confirm.active = true; }},
    };
    int i = 0;
    // These notes have no set name, so one that slipped through would land under the shared key,
    // where the exact comparison with "S1" below would catch it. The flags are set before the
    // first pull and push, so no scan sees these notes unmarked.
    for (const Case& c : excluded)
        c.mark(dev->add(QStringLiteral("X%1").arg(i++), QString::fromUtf8(c.name)));

    // Without this pull the push would be held back, and the cloud would stay empty.
    pull(*dev);
    push(*dev);
    EXPECT_EQ(idsOf(cloud.items("u1", "sticky")), QStringList{"S1"});
    EXPECT_EQ(idsOf(cloud.items("u1", hostKey)), QStringList{"H1"});
    EXPECT_FALSE(lastPost("sticky").value("items").toArray()[0].toObject().contains("baseTs"))
        << "a note the ledger does not know goes without a base time";

    const int posts = notePosts();
    push(*dev);
    EXPECT_EQ(notePosts(), posts) << "unchanged notes are not sent";

    // The time the cloud gave S1 on the first push. The device must have kept it from the reply,
    // because the next push has to name it as the base the edit was made on.
    const double known = cloud.item("u1", "sticky", "S1").value("ts").toDouble();
    dev->type(shared, "shared\nmore");
    push(*dev);
    // H1 did not change, so its key gets no request: the total rises by one, not by two.
    EXPECT_EQ(notePosts(), posts + 1) << "one request, for the one set that changed";
    EXPECT_DOUBLE_EQ(lastPost("sticky").value("items").toArray()[0].toObject().value("baseTs").toDouble(),
                     known);
    EXPECT_EQ(cloud.item("u1", "sticky", "S1").value("text").toString(), "shared\nmore");
}

TEST_F(CloudSync_, DeletionRidesTheSharedRequestAndIsForgottenOnceAcknowledged) {
    struct Case {
        const char* name;
        // 0 lets replies through. 1000 is far more than the attempts made before settle returns,
        // so the device never learns that its deletion was applied.
        int drops; // replies lost after the cloud applied the request
    };
    const Case cases[] = {{"answered", 0}, {"applied, every reply lost", 1000}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = QStringLiteral("H%1").arg(n++);
        StickyController* doomed = dev->add(id, "gone soon", host);
        pull(*dev);
        push(*dev);
        // Makes sure the note really is in the cloud first; otherwise its absence after the
        // deletion would prove nothing.
        ASSERT_TRUE(idsOf(cloud.items("u1", hostKey)).contains(id));
        const int hostPosts = cloud.mergePostsTo(hostKey);

        // Puts a second between the push and the removal, so the deletion is later than the
        // version the cloud holds.
        dev->run(1);
        cloud.dropRepliesAfterApplying(c.drops);
        dev->removeNote(doomed);
        ASSERT_TRUE(dev->settle());
        const QJsonObject body = lastPost("sticky");
        // The doomed note belongs to the host set, and no shared note changed. The shared request
        // therefore carries only the deletion, with no items.
        EXPECT_TRUE(body.value("items").toArray().isEmpty());
        EXPECT_EQ(body.value("deleted").toArray()[0].toObject().value("id").toString(), id);
        EXPECT_EQ(cloud.mergePostsTo(hostKey), hostPosts) << "deletions travel with the shared set only";
        EXPECT_FALSE(idsOf(cloud.items("u1", hostKey)).contains(id)) << "removed under every key";
        // With a reply the queue is empty at once. With every reply lost the entry has to stay,
        // even though the cloud has already removed the note, because the device can't tell the
        // two apart.
        EXPECT_EQ(dev->sync->pendingDeletes().isEmpty(), c.drops == 0);

        cloud.dropRepliesAfterApplying(0);
        // The first retry waits 15 s, so 16 s takes the clock just past it. In the answered case
        // there is no retry, and the checks below hold already.
        dev->run(16); // the retry
        EXPECT_TRUE(dev->sync->pendingDeletes().isEmpty());
        EXPECT_FALSE(dev->ledger.sig(id)) << "the sent deletion's id is forgotten";
        const int posts = cloud.mergePostsTo("sticky");
        push(*dev);
        EXPECT_EQ(cloud.mergePostsTo("sticky"), posts) << "nothing is left to send";
        // The tombstone outlives the queue entry. Emptying the queue only ends the sending; the
        // tombstone is what keeps a later pull from opening the note again.
        EXPECT_TRUE(dev->tombstones.contains(id));
    }
}

TEST_F(CloudSync_, PushReplyMergedElsewhereIsAppliedUnlessTheNoteMovedOn) {
    struct Case {
        const char* name;
        // Focus protects the text under the user's cursor: the merged reply is not written in, and
        // "b" stays out until the later exchange.
        bool typing;     // the user is in the note when the reply comes
        // The reply answers the text that was sent, "a\nc". If the note already reads "a\nc\nd" by
        // then, applying the reply would wipe out the "d".
        bool editDuring; // the note changes while its push is out
        QString textAfter;
    };
    const Case cases[] = {
        {"merged in", false, false, "a\nb\nc"},
        {"user typing in it", true, false, "a\nc"},
        {"changed meanwhile", false, true, "a\nc\nd"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = QStringLiteral("M%1").arg(n++);
        StickyController* mine = dev->add(id, "a");
        pull(*dev);
        push(*dev);
        SyncDevice& b = other();
        pull(b);
        // The cloud now holds "a\nb", and `dev` doesn't know it. Its own push of "a\nc" is then
        // based on the older "a", which makes the cloud merge the two into "a\nb\nc" and answer
        // with that.
        b.type(b.note(id), "a\nb");
        push(b);

        dev->type(mine, "a\nc");
        if (c.typing) dev->focus(mine);
        // Called directly, without waiting, so that the edit on the next line falls between the
        // request and its reply.
        dev->sync->pushAll();
        if (c.editDuring) dev->type(mine, "a\nc\nd");
        ASSERT_TRUE(dev->settle());
        EXPECT_EQ(mine->textView->text(), c.textAfter);
        // The note must lose focus before the last exchange, or it would go on refusing the merged
        // text.
        dev->blur();

        // Whatever happened, one more exchange leaves both sides' lines in the cloud and the note.
        dev->run(2);
        push(*dev);
        pull(*dev);
        const QString cloudText = cloud.item("u1", "sticky", id).value("text").toString();
        // Checks that each line is present, not where it stands, since the cases may merge in
        // different orders. That the note equals the cloud's text is checked separately.
        for (const char* line : {"a", "b", "c"})
            EXPECT_TRUE(cloudText.split(QChar(10)).contains(QString::fromUtf8(line))) << line;
        EXPECT_EQ(mine->textView->text(), cloudText);
    }
}

TEST_F(CloudSync_, AnHourOfflineSavesOnWithFewDownToastsAndOneUpToast) {
    // The token lasts a day, so that the simulated hour without the cloud can't turn into a case
    // of expiry.
    dev->logIn("u1", 86400);
    StickyController* note = dev->add("S1", "start");
    pull(*dev);
    push(*dev);
    cloud.setMode(FakeMemoCloud::Mode::unavailable);
    const int before = cloud.mergePosts();
    QString text = "start";
    for (int minute = 0; minute < 60; ++minute) {
        text += QStringLiteral("\nline %1").arg(minute);
        dev->type(note, text);
        dev->run(60, 1.5);
    }
    EXPECT_GE(dev->saveRequests, 60) << "saving goes on";
    EXPECT_TRUE(dev->link.down);
    EXPECT_GE(downToasts(), 1);
    // One toast at the start and one for each further 600 s: 1 + 3600 / 600 = 7.
    EXPECT_LE(downToasts(), 7) << "at most one down toast per 600 s";
    // One debounced push per edit plus one retry chain: never a chain per failure.
    const int pushes = (cloud.mergePosts() - before) / 3; // the transport tries three times
    // 60 pushes for the edits, 12 for a retry every 300 s over the hour, and 8 to spare, 80 in
    // all. If each failure began a retry chain of its own, the number would climb far past that.
    EXPECT_LE(pushes, 60 + 3600 / 300 + 8);
    EXPECT_TRUE(dev->sync->retryPending());

    cloud.setMode(FakeMemoCloud::Mode::normal);
    // One second more than the 300 s retry interval, so a waiting retry is sure to have fired. No
    // edit is made here: the recovery has to come from the retry alone.
    dev->run(301);
    EXPECT_FALSE(dev->link.down);
    EXPECT_EQ(upToasts(), 1);
    EXPECT_FALSE(dev->sync->retryPending());
    // All 60 lines arrive in one go, since a push sends the note as it stands and not the edits
    // one by one.
    EXPECT_EQ(cloud.item("u1", "sticky", "S1").value("text").toString(), text);
}

TEST_F(CloudSync_, APartlyFailedPushRetriesQuietlyAndLogOutEndsTheRetry) {
    dev->add("S1", "shared");
    dev->add("H1", "mine", host);
    pull(*dev);
    const int upBefore = upToasts();
    const auto lastOK = dev->link.lastOK;
    // Set after the pull, so the pull itself succeeds and releases the push. The shared set then
    // gets its answer while the host set fails.
    cloud.failKey(hostKey);
    dev->run(2); // the push the pull asked for
    EXPECT_EQ(downToasts(), 0) << "one set answered: no down notice";
    EXPECT_EQ(dev->link.lastOK, lastOK) << "and no up mark";
    EXPECT_EQ(upToasts(), upBefore);
    EXPECT_TRUE(dev->sync->retryPending());
    EXPECT_DOUBLE_EQ(dev->ledger.retryDelay, 15);

    cloud.failKey(hostKey, false);
    // The failure came at some moment t within the first 2 s, so the retry is due at t + 15. After
    // 2 + 13 = 15 s it has not fired yet; after the next 2 s it has. The key already works again
    // by now, so only the delay keeps H1 out.
    dev->run(13);
    EXPECT_TRUE(idsOf(cloud.items("u1", hostKey)).isEmpty());
    dev->run(2);
    EXPECT_EQ(idsOf(cloud.items("u1", hostKey)), QStringList{"H1"}) << "the retry sends what still differs";
    EXPECT_FALSE(dev->sync->retryPending());

    dev->type(dev->note("H1"), "mine, changed");
    cloud.failKey(hostKey);
    push(*dev);
    ASSERT_TRUE(dev->sync->retryPending());
    // A retry is waiting at this point, as the assertion above makes sure. Logging out has to
    // cancel it, not just stop new ones from being planned.
    dev->sync->loggedOut();
    const int posts = notePosts();
    cloud.failKey(hostKey, false);
    // Long enough for more than two waits of 300 s, so a retry that had survived would show in the
    // count.
    dev->run(700);
    EXPECT_EQ(notePosts(), posts) << "no retry after log-out";
}

// Calls mergeRemoteNote directly, with no request involved. The result depends on two questions:
// is the remote version newer than the one the ledger knows, and does the local note still match
// the signature recorded with it? Only a newer remote over an unchanged local note replaces the
// text.
TEST_F(CloudSync_, MergeDecisionTable) {
    struct Case {
        const char* name;
        // Empty means the test records nothing for the note, so the ledger has no cloud time and
        // no signature for it.
        std::optional<double> knownTs; // ledger server time
        // False together with a known time stands for an unsent local edit. With a known time of
        // 100 and a remote time of 200, the merge must leave both text and ledger alone, so that
        // the next push still names 100 as its base.
        bool ledgerMatches;            // ledger signature equals the local note's
        QString remoteText;
        double localUpdatedAt, remoteTs;
        bool changed;
        QString textAfter;
        std::optional<double> ledgerTsAfter;
        // `localSig` is the signature from before the merge, `sigAfter` the one of the merged
        // note, `noSig` none at all, and `untouched` whatever the ledger held when the merge
        // began.
        enum { localSig, noSig, sigAfter, untouched } ledgerSigAfter;
    };
    const Case cases[] = {
        {"unknown, same content", std::nullopt, false, "L", 100, 200, false, "L", 200, Case::localSig},
        // Unknown and different: nothing recorded, so the push goes without a base time and the
        // cloud merges both texts, whichever side was typed last.
        {"unknown, remote newer", std::nullopt, false, "R", 100, 200, false, "L", std::nullopt, Case::noSig},
        {"unknown, local newer", std::nullopt, false, "R", 300, 200, false, "L", std::nullopt, Case::noSig},
        {"known as new as remote", 200, true, "R", 100, 200, false, "L", 200, Case::untouched},
        {"remote newer, local dirty", 100, false, "R", 150, 200, false, "L", 100, Case::untouched},
        {"remote newer, local clean", 100, true, "R", 150, 200, true, "R", 200, Case::sigAfter},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = QStringLiteral("N%1").arg(n++);
        StickyController* note = dev->add(id, "L");
        note->updatedAt = c.localUpdatedAt;
        // Taken before the merge, while the text is still "L".
        const QString local = SyncLedger::signature(MemoMergeItem::fromNote(note->data()));
        if (c.knownTs) dev->ledger.record(id, *c.knownTs, c.ledgerMatches ? local : QStringLiteral("stale"));
        // Read after the row's own record call, so "untouched" compares with the state the merge
        // actually found.
        const std::optional<QString> sigBefore = dev->ledger.sig(id);
        // Starts from a copy of the local note, so text and time are the only differences the row
        // brings in. With the text "L" the content is the same.
        MemoMergeItem item = MemoMergeItem::fromNote(note->data());
        item.text = c.remoteText;
        item.ts = c.remoteTs;
        EXPECT_EQ(dev->sync->mergeRemoteNote(item), c.changed);
        EXPECT_EQ(note->textView->text(), c.textAfter);
        // 0: the note is this account's (made while it was logged in), with no cloud time known.
        EXPECT_EQ(dev->ledger.serverTs(id).value_or(0), c.ledgerTsAfter.value_or(0));
        const QString now = SyncLedger::signature(MemoMergeItem::fromNote(note->data()));
        switch (c.ledgerSigAfter) {
        case Case::localSig:
            EXPECT_EQ(dev->ledger.sig(id), local);
            break;
        case Case::noSig:
            EXPECT_FALSE(dev->ledger.sig(id));
            break;
        case Case::sigAfter:
            EXPECT_EQ(dev->ledger.sig(id), now);
            break;
        case Case::untouched:
            EXPECT_EQ(dev->ledger.sig(id), sigBefore);
            break;
        }
        if (c.changed) {
            // An adopted note takes the remote time as well, here 200 in place of 150, so it
            // doesn't look like a fresh local edit.
            EXPECT_DOUBLE_EQ(note->updatedAt, c.remoteTs);
        }
    }
}

TEST_F(CloudSync_, MergeLeavesTombstonedAndTypedInNotesAloneAndNoticesRecentMerges) {
    StickyController* typed = dev->add("T1", "mine");
    MemoMergeItem item = MemoMergeItem::fromNote(typed->data());
    item.text = "theirs";
    // A current time makes the remote version look new, so that focus is the only reason for
    // refusing it.
    item.ts = clock.now();
    dev->focus(typed);
    EXPECT_FALSE(dev->sync->mergeRemoteNote(item));
    EXPECT_EQ(typed->textView->text(), "mine");
    EXPECT_EQ(dev->ledger.serverTs("T1").value_or(0), 0) << "no time recorded: a later pull tries again";
    dev->blur();

    dev->tombstones.add("GONE");
    item.id = "GONE";
    // The return value alone would not show a note opened by mistake, so the number of notes is
    // compared too.
    const qsizetype open = dev->notes.size();
    EXPECT_FALSE(dev->sync->mergeRemoteNote(item));
    EXPECT_EQ(dev->notes.size(), open) << "a note deleted here never comes back";

    struct Case {
        const char* name;
        double age;
        bool shown;
    };
    // The limit is strict: a merge less than 90 s old is shown, one exactly 90 s old is not.
    const Case cases[] = {{"89 s old", 89, true}, {"90 s old", 90, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StickyController* note = dev->add(QString::fromUtf8(c.name), "x");
        MemoMergeItem merged = MemoMergeItem::fromNote(note->data());
        merged.mergedAt = clock.now() - c.age;
        merged.mergedFrom = "HOSTB";
        // Recording a time 10 s ahead of the item means the ledger already knows this version, so
        // there is no text to take over. The notice must still appear, as it depends on the age of
        // the merge and not on whether the text changed.
        dev->ledger.record(note->id, merged.ts + 10, SyncLedger::signature(merged));
        dev->sync->mergeRemoteNote(merged);
        EXPECT_EQ(SyncNoticeShown::lastShownAt().contains(note->id), c.shown);
    }
}

TEST_F(CloudSync_, PullAsksEachShownSetOnceAndOpensNotesFromElsewhereWithoutPushingThemBack) {
    SyncDevice& b = other();
    b.add("W1", "work note", QStringLiteral("Work"));
    b.add("S9", "shared from b");
    pull(b);
    push(b);

    // The host set is listed here although it is also the device's own host set, so it could be
    // asked for twice.
    dev->loadedSets = {"Work", host, "Home"};
    // Requests before this index belong to the second device's exchange and are skipped below.
    const qsizetype seen = server.requests("memo", "/api/merge").size();
    pull(*dev);
    QStringList asked;
    for (const ReceivedRequest& r : server.requests("memo", "/api/merge").mid(seen))
        if (r.method == "GET") asked << QString::fromUtf8(r.query);
    const QStringList expected{"key=sticky", "key=" + hostKey, "key=" + LumoraMemoAPI::mergeKeyFor("Work"),
                               "key=" + LumoraMemoAPI::mergeKeyFor("Home")};
    // Compared as sets, because the order of the requests is not part of the rule. A set hides
    // duplicates, hence the separate check of the size.
    EXPECT_EQ(QSet<QString>(asked.cbegin(), asked.cend()), QSet<QString>(expected.cbegin(), expected.cend()));
    EXPECT_EQ(asked.size(), 4) << "the host set is asked once";

    ASSERT_TRUE(dev->note("W1"));
    EXPECT_EQ(dev->note("W1")->fields.setName, "Work");
    // A note that arrives under the shared key has no set name at all, rather than an empty one.
    EXPECT_EQ(dev->note("S9")->fields.setName, std::nullopt);
    EXPECT_EQ(dev->note("W1")->textView->text(), "work note");
    // Opening a note from a pull has to record its signature, so that the scan of the next push
    // finds it unchanged.
    const int posts = cloud.mergePosts();
    push(*dev);
    EXPECT_EQ(cloud.mergePosts(), posts) << "a note from elsewhere is not pushed back";
}

TEST_F(CloudSync_, TheFirstPushWaitsForAPullInWhichEverySetAnswered) {
    dev->add("S1", "first");
    cloud.failKey(hostKey);
    // Called before any pull has succeeded. The push is remembered rather than dropped: further
    // down it goes out after a good pull, without a second call.
    dev->sync->pushAll();
    ASSERT_TRUE(dev->settle());
    dev->run(60);
    EXPECT_EQ(cloud.mergePostsTo("sticky"), 0) << "a pull with a failed set releases no push";
    EXPECT_FALSE(dev->ledger.initialPullDone);

    cloud.failKey(hostKey, false);
    pull(*dev);
    EXPECT_TRUE(dev->ledger.initialPullDone);
    EXPECT_EQ(idsOf(cloud.items("u1", "sticky")), QStringList{"S1"}) << "the waiting push went out";
}

TEST_F(CloudSync_, MovesAsTheCloudReceivesThem) {
    StickyController* note = dev->add("S1", "moving");
    dev->add("S2", "other");
    pull(*dev);
    push(*dev);
    dev->run(1);

    note->toggleNoteScope();
    ASSERT_TRUE(dev->settle());
    EXPECT_EQ(dev->notices.last(), QStringLiteral("💻 이 컴퓨터에서만 보입니다"));
    EXPECT_EQ(note->fields.setName, host);
    EXPECT_EQ(idsOf(cloud.items("u1", "sticky")), QStringList{"S2"});
    EXPECT_EQ(idsOf(cloud.items("u1", hostKey)), QStringList{"S1"});
    // The set registry is updated by a call that settle does not wait for, so this one polls for
    // it.
    EXPECT_TRUE(waitUntil([&] { return idsOf(cloud.items("u1", "sticky_sets")).contains(host); }, 5000));

    // The old key's tombstone fails: the note is under both keys until a later push resends it.
    dev->run(1);
    cloud.failKey(hostKey);
    note->toggleNoteScope();
    ASSERT_TRUE(dev->settle());
    // The note counts as moved as soon as its new key has accepted it, even though removing it
    // from the old key failed.
    EXPECT_EQ(note->fields.setName, std::nullopt);
    EXPECT_TRUE(idsOf(cloud.items("u1", hostKey)).contains("S1"));
    cloud.failKey(hostKey, false);
    // The edit is to S2. S1 is left alone, so its removal from the host key must come from the
    // unfinished move and not from a new change to S1.
    dev->type(dev->note("S2"), "other, edited");
    push(*dev);
    EXPECT_TRUE(idsOf(cloud.items("u1", hostKey)).isEmpty()) << "the tombstone was sent again";
    EXPECT_EQ(idsOf(cloud.items("u1", "sticky")), (QStringList{"S1", "S2"}));

    // An expired token moves nothing and says nothing about a scope.
    dev->logIn("u1", 1);
    // The token lasts 1 s and the clock jumps 2 s, so the toggle meets a session that has already
    // expired.
    clock.advance(2);
    const qsizetype notices = dev->notices.size();
    const int posts = cloud.mergePosts();
    note->toggleNoteScope();
    ASSERT_TRUE(dev->settle());
    EXPECT_EQ(note->fields.setName, std::nullopt);
    EXPECT_EQ(cloud.mergePosts(), posts);
    // Everything after the saved position must be this single notice. A scope notice in the list
    // would tell the user of a move that never happened.
    EXPECT_EQ(dev->notices.mid(notices), QStringList{expiredNotice});
    EXPECT_EQ(dev->reauthRequests, 1);

    // Without a host set the toggle's target is the shared set: the same set, nothing sent.
    dev->logIn("u1");
    dev->hostSet.reset();
    note->toggleNoteScope();
    EXPECT_EQ(dev->notices.last(), QStringLiteral("🌐 모든 컴퓨터에서 보입니다"));
    EXPECT_EQ(cloud.mergePosts(), posts);
}

TEST_F(CloudSync_, UnloadingASetDropsNoUnsentEdit) {
    const QString workKey = LumoraMemoAPI::mergeKeyFor("Work");
    dev->loadedSets = {"Work"};
    StickyController* work = dev->add("W1", "v1", QStringLiteral("Work"));
    // Clean when the set is unloaded. It shows that one unsent note holds back the whole set and
    // not just itself.
    dev->add("W2", "clean", QStringLiteral("Work"));
    pull(*dev);
    push(*dev);
    dev->type(work, "v2");

    cloud.failKey(workKey);
    // Unloading first sends what is unsent and closes the notes only if that succeeds. The key
    // fails here, so both notes stay on screen and the user gets a notice naming the set.
    dev->sync->unloadSetFromScreen("Work");
    ASSERT_TRUE(dev->settle());
    EXPECT_TRUE(dev->note("W1") && dev->note("W2")) << "a set with an unsent edit stays";
    EXPECT_TRUE(dev->notices.last().contains("Work"));

    cloud.failKey(workKey, false);
    dev->sync->unloadSetFromScreen("Work");
    ASSERT_TRUE(dev->settle());
    EXPECT_FALSE(dev->note("W1"));
    EXPECT_FALSE(dev->note("W2"));
    EXPECT_EQ(cloud.item("u1", workKey, "W1").value("text").toString(), "v2");
}

TEST_F(CloudSync_, AnExpiredTokenOpensOnePanelWhateverMeetsIt) {
    dev->add("S1", "x");
    dev->logIn("u1", 1);
    clock.advance(2);
    for (int i = 0; i < 3; ++i)
        dev->sync->pushAll();
    dev->sync->pullMerge();
    dev->sync->pullMerge();
    dev->sync->scheduleCloudSave();
    EXPECT_FALSE(dev->sync->hasPendingCloudSave()) << "an expired token starts no timer";
    EXPECT_EQ(dev->reauthRequests, 1);
    // Three pushes and two pulls give a notice each, while the scheduled save adds none. Only the
    // first of them opened a panel, because one was already open for the others.
    EXPECT_EQ(dev->notices.count(expiredNotice), 5);
    EXPECT_EQ(cloud.mergePosts(), 0);

    // Success: the new session is kept and the first event's step runs, once.
    const QString fresh = cloud.issueToken("u1", clock.now() + 60);
    // Answers the panel as a finished log-in would. The panel had been opened by a push, so a push
    // is the step that now runs.
    dev->reauthPanels.takeFirst()(StickerAuthResult::success("u1", fresh));
    EXPECT_FALSE(dev->sync->reauthInFlight());
    EXPECT_EQ(dev->session.token, fresh);
    dev->run(1);
    EXPECT_EQ(idsOf(cloud.items("u1", "sticky")), QStringList{"S1"});

    // A second expiry opens a panel again; cancelled, it leaves nothing pending.
    clock.advance(61);
    dev->sync->pushAll();
    EXPECT_EQ(dev->reauthRequests, 2);
    // Cancelling has to clear the in-flight mark as well. Otherwise the pull below would take a
    // panel to be open still, and the user could never log in again.
    dev->reauthPanels.takeFirst()(StickerAuthResult::cancelled());
    EXPECT_FALSE(dev->sync->reauthInFlight());
    dev->sync->pullMerge();
    EXPECT_EQ(dev->reauthRequests, 3);
}


// Every way a signed note changes what it sends is still pushed, however it was made.
TEST_F(CloudSync_, EveryChangeOfASignedNoteIsPushed) {
    // Desktops only where a case needs them: a fake cannot tell when they change, so with it every
    // scan signs every note again.
    std::optional<FakeDesktops> desktops;
    struct Case {
        const char* name;
        std::function<void(SyncDevice&, StickyController*)> change;
        // Read from the cloud's item before and after the change. This shows that the intended
        // value arrived, not merely that some request was sent.
        const char* field; // what the cloud then holds differently
        bool onDesktops = false;
    };
    // The desktop cases stand last because the fake stays in place once it is created; the cases
    // before them run without it and so test the scan that skips unchanged notes.
    const Case cases[] = {
        {"typed", [](SyncDevice& d, StickyController* c) { d.type(c, "a\nb"); }, "text"},
        {"edited at the caret",
         [](SyncDevice&, StickyController* c) {
             // Edits the document through a cursor of its own rather than through the test's
             // `type` helper, so the change must be noticed from the document itself.
             QTextCursor at(c->textView->document());
             at.movePosition(QTextCursor::End);
             at.insertText(QStringLiteral("!"));
         },
         "text"},
        {"written by the application", [](SyncDevice&, StickyController* c) { c->setApplicationText("앱"); },
         "text"},
        {"colour", [](SyncDevice&, StickyController* c) { c->applyColor({0.2, 0.4, 0.6, 1}); }, "r"},
        {"font size", [](SyncDevice&, StickyController* c) { c->setFontSize(30); }, "fontSize"},
        {"link", [](SyncDevice&, StickyController* c) { c->fields.links.insert(QStringLiteral("OTHER")); },
         "links"},
        {"moved",
         [](SyncDevice&, StickyController* c) {
             c->setFrameProgrammatically({160, 100, 240, 200});
         },
         "offsetX"},
        {"resized", [](SyncDevice&, StickyController* c) { c->setFrameProgrammatically({100, 100, 300, 200}); },
         "width"},
        {"rolled up", [](SyncDevice&, StickyController* c) { c->toggleCollapse(); }, "collapsed"},
        {"desktop from the menu",
         [](SyncDevice&, StickyController* c) {
             // Moves the window on the fake desktops together with the fields. Otherwise the fake
             // would still report desktop 0 and contradict them.
             ASSERT_TRUE(CGSSpaceBridge::moveWindow(c->windowNumber(), 3));
             c->fields.spaceID = 3;
             c->fields.spaceOrderIndex = 2;
         },
         "spaceID", true},
        {"desktop moved by the window manager",
         [&desktops](SyncDevice&, StickyController* c) { desktops->windows.insert(quint64(c->window->winId()), 1); },
         "spaceID", true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = QStringLiteral("C%1").arg(n++);
        StickyController* note = addOnDesktops(id, c.onDesktops, desktops);
        pull(*dev);
        push(*dev);
        // The second push is deliberate: it must send nothing, which shows that the note was
        // signed after the first.
        push(*dev);
        ASSERT_EQ(pushesOf(server, id), 1) << "signed and unchanged: sent once";
        const QJsonObject before = cloud.item("u1", "sticky", id);

        c.change(*dev, note);
        push(*dev);
        EXPECT_EQ(pushesOf(server, id), 2);
        EXPECT_NE(cloud.item("u1", "sticky", id).value(c.field), before.value(c.field));
        push(*dev);
        EXPECT_EQ(pushesOf(server, id), 2) << "and not again";
    }
}

// The push check after a pull reads no note while nothing changed since the last one found nothing to
// send; each way the user, the application or the window manager changes a note is still found.
TEST_F(CloudSync_, APullFindsEveryChangeMadeSinceAPushCheckThatFoundNothing) {
    std::optional<FakeDesktops> desktops;
    QAction colour, link;
    colour.setData(3);
    link.setData(QStringLiteral("OTHER"));
    struct Case {
        const char* name;
        std::function<void(SyncDevice&, StickyController*)> change;
        // Null marks the control case. It must leave no save pending, or a check that always asks
        // for a push would pass all the others.
        const char* field = nullptr; // what the cloud then holds differently; none: nothing changed
        bool onDesktops = false;
    };
    const Case cases[] = {
        {"unchanged", [](SyncDevice&, StickyController*) {}},
        {"typed", [](SyncDevice& d, StickyController* c) { d.type(c, "a\nb"); }, "text"},
        {"written by the application", [](SyncDevice&, StickyController* c) { c->setApplicationText("앱"); },
         "text"},
        {"colour from the palette", [&colour](SyncDevice&, StickyController* c) { c->pickPreset(&colour); }, "g"},
        {"font size", [](SyncDevice&, StickyController* c) { c->setFontSize(30); }, "fontSize"},
        {"linked", [&link](SyncDevice&, StickyController* c) { c->toggleLink(&link); }, "links"},
        {"moved by the window manager", [](SyncDevice&, StickyController* c) { c->window->move(170, 100); },
         "offsetX"},
        {"resized by the window manager", [](SyncDevice&, StickyController* c) { c->window->resize(300, 200); },
         "width"},
        {"rolled up", [](SyncDevice&, StickyController* c) { c->toggleCollapse(); }, "collapsed"},
        {"desktop moved by the window manager",
         [&desktops](SyncDevice&, StickyController* c) { desktops->windows.insert(quint64(c->window->winId()), 1); },
         "spaceID", true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = QStringLiteral("Q%1").arg(n++);
        StickyController* note = addOnDesktops(id, c.onDesktops, desktops);
        note->window->show(); // as the application shows its notes: the window system reports moves
        pull(*dev);
        // The pull only asks for a push, which waits for the debounce time. One second more lets
        // it fire and send the new note.
        dev->run(CloudSync::pushDebounce + 1);
        // This second pull runs the check that finds nothing to send, and from here on the check
        // may skip reading notes. The change below has to undo exactly that state.
        pull(*dev);
        ASSERT_FALSE(dev->sync->hasPendingCloudSave()) << "the check after this pull found nothing";
        ASSERT_EQ(pushesOf(server, id), 1);
        const QJsonObject before = cloud.item("u1", "sticky", id);

        c.change(*dev, note);
        // No push is called here: the check that follows the pull has to discover the change by
        // itself.
        pull(*dev);
        EXPECT_EQ(dev->sync->hasPendingCloudSave(), c.field != nullptr);
        dev->run(CloudSync::pushDebounce + 1);
        EXPECT_EQ(pushesOf(server, id), c.field ? 2 : 1);
        if (c.field) {
            EXPECT_NE(cloud.item("u1", "sticky", id).value(c.field), before.value(c.field));
        }
        pull(*dev);
        EXPECT_FALSE(dev->sync->hasPendingCloudSave()) << "and not again";
    }
}

// Each of a note's stored fields, set in turn: the note file keeps it, the memo cloud's item
// carries it and the push scan sends the change, or, for this computer's own fields, neither.
TEST_F(CloudSync_, EachStoredFieldIsSavedCarriedAndPushed) {
    struct Case {
        const char* name;
        std::function<void(NoteFields&)> set;
        // False for fields that belong to this computer. The file still keeps them, but the
        // cloud's item must leave them out and the push scan must not react to them.
        bool toCloud = true;
    };
    const Case cases[] = {
        {"color",
         [](NoteFields& f) {
             f.color = {0.1, 0.2, 0.3, 0.9};
         }},
        {"fontSize", [](NoteFields& f) { f.fontSize = 21.5; }},
        {"links",
         [](NoteFields& f) {
             f.links = {"OTHER-1", "OTHER-2"};
         }},
        {"setName", [](NoteFields& f) { f.setName = QStringLiteral("작업"); }},
        {"collapsed", [](NoteFields& f) { f.collapsed = true; }},
        {"expandedHeight", [](NoteFields& f) { f.expandedHeight = 321.5; }},
        {"spaceID", [](NoteFields& f) { f.spaceID = 7; }},
        {"spaceOrderIndex", [](NoteFields& f) { f.spaceOrderIndex = 2; }},
        {"chatActive", [](NoteFields& f) { f.chatActive = true; }, false},
        {"terminalActive", [](NoteFields& f) { f.terminalActive = true; }, false},
        {"terminalCWD",
         [](NoteFields& f) {
             f.terminalActive = true;
             f.terminalCWD = QStringLiteral("/작업 폴더");
         },
         false},
        {"containsPrivateProfile", [](NoteFields& f) { f.containsPrivateProfile = true; }, false},
    };
    // The folder is stored only while the terminal is on.
    const auto asStored = [](NoteFields f) {
        if (!f.terminalActive) f.terminalCWD.clear();
        return f;
    };
    // One pull is enough for the whole loop, since pushes stay released once every set has
    // answered.
    pull(*dev);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = QStringLiteral("F-") + c.name;
        StickyController* note = dev->add(id, "본문");
        push(*dev);
        ASSERT_EQ(pushesOf(server, id), 1);
        const NoteFields before = note->fields;
        // Writes straight to the fields with no setter involved, so the scan must find the change
        // by comparing and can't rely on a signal.
        c.set(note->fields);
        // Guards the case itself: setting a default value would make the round trips below pass
        // without testing anything.
        ASSERT_NE(note->fields, before) << "the case sets a value other than the default";

        const NoteCodec::Encoded saved = NoteCodec::encodeNote(note->data());
        ASSERT_TRUE(saved.ok);
        const NoteCodec::DecodedNote loaded = NoteCodec::decodeNote(saved.json);
        ASSERT_TRUE(loaded.ok) << qPrintable(loaded.error);
        EXPECT_EQ(NoteFields::of(loaded.note), asStored(note->fields)) << "the note file";

        const MemoMergeItem sent = MemoMergeItem::fromNote(note->data());
        // Goes through JSON text and back, as a request would, so a value that doesn't survive
        // being written out is caught as well.
        std::optional<MemoMergeItem> received =
            MemoMergeItem::from(QJsonDocument::fromJson(QJsonDocument(sent.toDict()).toJson()).object());
        ASSERT_TRUE(received);
        received->setName = sent.setName; // it travels in the merge key
        // For a field of this computer, the decoded item must equal the fields from before the
        // change, as if it had never been set.
        EXPECT_EQ(NoteFields::of(received->toNoteData()), asStored(c.toCloud ? note->fields : before))
            << "the memo cloud's item";

        push(*dev);
        // The "setName" case goes out under a different key the second time, which is why the
        // count must not depend on the key.
        EXPECT_EQ(pushesOf(server, id), c.toCloud ? 2 : 1) << "the push scan";
    }
}

// A pull hands every set's reply to the main thread at once: one wake-up however many sets it asked
// for, each reply merged as before.
TEST_F(CloudSync_, APullWakesTheMainThreadOnceForAllItsSets) {
    dev->add("S", "shared");
    dev->add("H", "mine", host);
    pull(*dev);
    push(*dev);
    SyncDevice& b = other();
    // Gives the second device the first one's host set, so that it also pulls H and can edit it.
    b.hostSet = host;
    pull(b);
    b.type(b.note("S"), "shared\nfrom b");
    b.type(b.note("H"), "mine\nfrom b");
    push(b);

    // A call queued to the main thread reaches the application object as a MetaCall event, so
    // counting those counts the wake-ups. Returning false lets each event go on to be handled;
    // returning true would swallow the replies.
    struct PostCounter : QObject {
        int posts = 0;
        bool eventFilter(QObject* to, QEvent* e) override {
            if (to == QCoreApplication::instance() && e->type() == QEvent::MetaCall) ++posts;
            return false;
        }
    };
    // The first round brings new text in both sets, the second brings the same replies again.
    // Either way there must be exactly one wake-up and the same texts at the end.
    for (const char* name : {"both replies changed", "both replies the same"}) {
        SCOPED_TRACE(name);
        PostCounter counter;
        // Installed around the pull only, so that calls queued by the set-up are not counted.
        QCoreApplication::instance()->installEventFilter(&counter);
        pull(*dev);
        QCoreApplication::instance()->removeEventFilter(&counter);
        EXPECT_EQ(counter.posts, 1);
        EXPECT_EQ(dev->texts(), (QStringList{"H=mine\nfrom b", "S=shared\nfrom b"}));
    }
}

// A reply the same as the last one of its set is merged again when what it met here changed.
TEST_F(CloudSync_, TheSameReplyIsMergedAgainOnceSomethingHereChanged) {
    StickyController* mine = dev->add("N", "a");
    pull(*dev);
    push(*dev);
    SyncDevice& b = other();
    pull(b);
    b.type(b.note("N"), "a\nb");
    push(b);

    // Typed in while the other computer's line came: left alone, and the same reply later brings it.
    dev->focus(mine);
    pull(*dev);
    // The second pull gets the same reply as the first while the note still has focus. If a reply
    // were ticked off once seen, the line "b" would not come in after the blur either.
    pull(*dev);
    EXPECT_EQ(mine->textView->text(), "a");
    dev->blur();
    pull(*dev);
    EXPECT_EQ(mine->textView->text(), "a\nb");

    // A set taken off the screen and shown again: its notes come back from a reply like the last.
    dev->loadedSets = {"Work"};
    b.loadedSets = {"Work"};
    b.add("W", "work", QStringLiteral("Work"));
    pull(b);
    push(b);
    pull(*dev);
    ASSERT_TRUE(dev->note("W"));
    dev->sync->unloadSetFromScreen("Work");
    // The set has to leave the list too, or the next pull would ask for it while it is meant to be
    // off the screen.
    dev->loadedSets = {};
    ASSERT_TRUE(dev->settle());
    // Carries out deletions queued with deleteLater, so the closed note is really gone before the
    // check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(dev->note("W"));
    // With W gone and M added, the device holds two notes again, N and M, just as it held N and W
    // when the last reply was merged. Comparing only the number of notes would therefore miss the
    // change.
    dev->add("M", "new here");
    dev->loadedSets = {"Work"};
    pull(*dev);
    ASSERT_TRUE(dev->note("W"));
    EXPECT_EQ(dev->note("W")->textView->text(), "work");
}

} // namespace
