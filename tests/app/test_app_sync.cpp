// Cloud sync as the application delegate runs it, against the fake memo cloud.
#include "account/local_tombstones.h"
#include "account/sync_ledger.h"
#include "app/app_delegate.h"
#include "core/memo_token.h"
#include "core/note_file.h"
#include "notes/note_views.h"
#include "notes/sticky_controller.h"
#include "support/fake_memo_cloud.h"
#include "support/fake_screens.h"
#include "support/fake_service_server.h"
#include "support/manual_clock.h"
#include "support/qt_print.h"

#include <gtest/gtest.h>

namespace {

// u1 logged in with every set on the default one.
CloudSyncParts partsOfU1(const QString& token, const MemoEndpoint& at) {
    // Starts from the standard parts and replaces just what ties them to a real login, server and
    // set choice; anything not replaced, such as the clock, stays standard unless a test sets it.
    CloudSyncParts parts = CloudSyncParts::standard();
    // Token and endpoint are captured by value because these functions run long after the
    // arguments of this call are gone.
    parts.session = [token] { return SyncSession{QStringLiteral("u1"), token}; };
    parts.endpoint = [at] { return at; };
    parts.hostSet = [] { return std::nullopt; };
    parts.loadedSets = [] { return QStringList(); };
    return parts;
}

TEST(AppCloudSync, APulledNoteOpensLikeALoadedOneAndItsDeletionReachesTheCloud) {
    FakeScreens screens({{"MAIN", {0, 0, 1400, 900}, {0, 0, 1400, 875}}});
    FakeServiceServer server;
    FakeMemoCloud cloud(server);
    LocalTombstones::reloadForTesting();
    const QString token = cloud.issueToken("u1", nowSeconds() + 3600);
    const MemoEndpoint at{cloud.memoBase(), [](int) { return 0.01; }};
    MemoMergeItem item;
    item.id = "FROM-B";
    item.text = "다른 컴퓨터에서 쓴 메모";
    // The only attached screen is MAIN, so this display can't be found and the pulled note has to
    // take a fallback placement.
    item.displayUUID = "ELSEWHERE";
    item.offsetX = 30;
    item.offsetY = 40;
    bool seeded = false;
    // The push answers through its callback, so the wait below must finish before the application
    // pulls. Seeding before the application exists means the note can reach it only through the
    // pull.
    LumoraMemoAPI::mergePush(at, token, "sticky", {item}, {}, [&](const auto& r) { seeded = r.ok(); });
    ASSERT_TRUE(waitUntil([&] { return seeded; }, 5000));

    AppDelegate app;
    CloudSyncParts parts = partsOfU1(token, at);
    app.useCloudSync(parts);
    app.cloudSyncPullMerge();
    ASSERT_TRUE(waitUntil([&] { return app.note("FROM-B") && SyncLedger::shared().initialPullDone; }, 5000));
    StickyController* note = app.note("FROM-B");
    EXPECT_EQ(note->textView->text(), item.text);
    EXPECT_TRUE(note->isFallbackPlacement) << "its display is not attached here";
    EXPECT_TRUE(note->window->isVisible());
    // The note carries the cloud's own timestamp, not the local time at which it was pulled.
    EXPECT_DOUBLE_EQ(note->updatedAt, cloud.item("u1", "sticky", "FROM-B").value("ts").toDouble());
    const NoteFile::LoadResult file = NoteFile::load(app.storeURL, 0);
    ASSERT_EQ(file.notes.size(), 1) << "the pull wrote the note file";
    EXPECT_EQ(file.notes[0].id, "FROM-B");

    // Removes without asking; removeNote would put up a confirmation because this note has text.
    // The pointer must not be used after this call.
    app.reallyRemoveNote(note);
    EXPECT_TRUE(waitUntil([&] { return cloud.items("u1", "sticky").isEmpty(); }, 5000));
    // Waited for separately: the cloud can drop the item before its answer has cleared the pending
    // entry here.
    EXPECT_TRUE(waitUntil([&] { return app.pendingCloudDeletes().isEmpty(); }, 5000));
    // The ledger is shared by the whole process; a leftover initialPullDone would satisfy the next
    // test's wait before its pull had finished.
    SyncLedger::reset();
}

// The pull every 20 s ends where the application stops its other work at quit.
TEST(AppCloudSync, NothingIsPulledOnceTheQuitBegan) {
    FakeScreens screens({{"MAIN", {0, 0, 1400, 900}, {0, 0, 1400, 875}}});
    FakeServiceServer server;
    FakeMemoCloud cloud(server);
    // Starts at real time but moves only through advance, and the token's hour of validity easily
    // covers the 140 virtual seconds used below.
    VirtualClock clock(nowSeconds());
    const QString token = cloud.issueToken("u1", clock.now() + 3600);
    const MemoEndpoint at{cloud.memoBase(), [](int) { return 0.01; }};

    AppDelegate app;
    CloudSyncParts parts = partsOfU1(token, at);
    parts.clock = &clock;
    app.useCloudSync(parts);
    const auto pulls = [&server] {
        int n = 0;
        // Counts only GET requests, so a request with another method on the same path is not taken
        // for a pull.
        for (const ReceivedRequest& r : server.requests("memo", "/api/merge"))
            n += r.method == "GET";
        return n;
    };
    app.startCloudSync();
    clock.advance(20);
    ASSERT_TRUE(waitUntil([&] { return pulls() == 1; }, 5000)) << "the timer pulls";
    // The first pull must have ended before the quit, so that none is still under way when the
    // count is checked again.
    ASSERT_TRUE(waitUntil([&] { return SyncLedger::shared().initialPullDone; }, 5000));

    app.applicationWillTerminate();
    // Six periods of 20 s, so a timer that survived the quit would have fired.
    clock.advance(120);
    // The condition is never true: this just gives a stray request 200 ms of real time to arrive,
    // and the result is ignored on purpose.
    waitUntil([] { return false; }, 200);
    EXPECT_EQ(pulls(), 1);
    SyncLedger::reset();
}

} // namespace
