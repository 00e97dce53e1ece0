/*
 * Checks how a sync ledger remembers, per account, the server time and signature last seen for
 * each note, and how a capped list remembers deleted note ids. The stateful tests act on a store,
 * then compare its answers with the JSON on disk; a second store on the same path plays a later
 * run. The pure functions (pull decision, signature, signed text, retry delay) are driven by
 * tables whose case name is traced on failure. Several tests share one ledger path and the
 * tombstone tests share the user defaults, so leftovers from one can reach another.
 */
#include "account/local_tombstones.h"
#include "account/sync_ledger.h"
#include "core/error_log.h"
#include "core/user_defaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace {

// Returns the same path on each call, so callers share one file. The folder is created first
// because QFile does not create missing parent folders.
QString tempLedgerPath() {
    const QString dir =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/ZovidaRodode";
    QDir().mkpath(dir);
    return dir + "/sync-ledger.json";
}

// ASSERT_TRUE returns from this helper only, which is why it must be void; the calling test
// carries on after a failed open. The bytes are flushed when f goes out of scope, before a ledger
// reads them.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Gives nullopt only when the file cannot be opened. Content that does not parse becomes an empty
// object, so it still differs from an expected ledger.
std::optional<QJsonObject> readObject(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    return QJsonDocument::fromJson(f.readAll()).object();
}

// Leaves the set name unset, which the signature table treats as the shared set. The
// three-syllable text lets a case shorten it by one and also keeps non-ASCII text in the signed
// bytes.
MemoMergeItem sample() {
    MemoMergeItem m;
    m.id = "n1";
    m.ts = 1;
    m.text = "가나다";
    return m;
}

} // namespace

TEST(SyncLedger, FileIsReadOnceWhateverItHolds) {
    // A nullopt file means none exists; ts and sig are the answers expected for n1, empty when the
    // ledger should know nothing.
    struct Case {
        const char* name;
        std::optional<QByteArray> file;
        QString owner;
        std::optional<double> ts;
        std::optional<QString> sig;
    };
    // Owner and notes are judged separately, but the notes stand or fall together: with n2 as 3,
    // the valid time 5 of n1 is dropped too, while owner stays kim. A missing or non-string owner
    // reads as empty and still leaves n1 at 5.
    const Case cases[] = {
        {"missing", std::nullopt, "", {}, {}},
        {"not JSON", "{\"owner\":", "", {}, {}},
        {"array", R"([{"owner":"kim"}])", "", {}, {}},
        {"whole", R"({"owner":"kim","notes":{"n1":{"s":5,"g":"ab"}}})", "kim", 5, "ab"},
        {"no owner", R"({"notes":{"n1":{"s":5}}})", "", 5, {}},
        {"owner not a string", R"({"owner":3,"notes":{"n1":{"s":5}}})", "", 5, {}},
        {"an entry not an object", R"({"owner":"kim","notes":{"n1":{"s":5},"n2":3}})", "kim", {}, {}},
        {"wrong types in an entry", R"({"owner":"kim","notes":{"n1":{"s":"5","g":7}}})", "kim", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = tempLedgerPath();
        // Without this, the "missing" case would read what the previous run of the test or another
        // test left behind.
        QFile::remove(path);
        if (c.file) writeFile(path, *c.file);
        SyncLedgerStore ledger([path] { return path; });
        EXPECT_EQ(ledger.owner(), c.owner);
        EXPECT_EQ(ledger.serverTs("n1"), c.ts);
        EXPECT_EQ(ledger.sig("n1"), c.sig);
        // Read once per run: a later file is not looked at.
        writeFile(path, R"({"owner":"other","notes":{}})");
        // A store that read again would now answer "other". This holds for the missing file as
        // well: its absence is remembered, not retried.
        EXPECT_EQ(ledger.owner(), c.owner);
    }
}

// The move that put a note in its set is kept through the records of later versions and a restart,
// and never makes a note this account's by itself.
TEST(SyncLedger, TheMoveThatPlacedANoteOutlivesItsRecordsAndARestart) {
    const QString path = tempLedgerPath();
    {
        SyncLedgerStore ledger([path] { return path; });
        ledger.bind("kim");
        // There is no entry for n1 yet, so this must not create one: no set time is visible and no
        // account is said to know the note.
        ledger.recordSetSince("n1", 4);
        EXPECT_FALSE(ledger.setSince("n1"));
        EXPECT_EQ(ledger.ownerKnowing("n1"), QString());
        ledger.record("n1", 5, QStringLiteral("g1"));
        ledger.recordSetSince("n1", 6);
        // A new record replaces time and signature but carries the set time over: the server time
        // goes from 5 to 7 while setSince stays 6.
        ledger.record("n1", 7, std::nullopt);
        EXPECT_EQ(ledger.setSince("n1"), 6);
        ledger.persist();
    }
    SyncLedgerStore again([path] { return path; });
    EXPECT_EQ(again.setSince("n1"), 6);
    EXPECT_EQ(again.serverTs("n1"), 7);
    // Forgetting removes the whole entry, including the set time that survives ordinary records.
    again.forget("n1");
    EXPECT_FALSE(again.setSince("n1"));
}

TEST(SyncLedger, BindResetAndRecordWriteWhatTheyShould) {
    const QString path = tempLedgerPath();
    SyncLedgerStore ledger([path] { return path; });

    ledger.bind("kim"); // first run: the empty owner differs
    // The file is checked without a persist call: binding a different owner writes at once.
    EXPECT_EQ(readObject(path), (QJsonObject{{"owner", "kim"}, {"notes", QJsonObject{}}}));

    ledger.record("n1", 5, std::nullopt);
    ledger.record("n2", 7, QStringLiteral("g2"));
    EXPECT_EQ(ledger.serverTs("n1"), 5);
    EXPECT_FALSE(ledger.sig("n1"));
    // Passing nullopt clears the old signature "g2" instead of keeping it, so a stale signature is
    // never paired with the newer time 8.
    ledger.record("n2", 8, std::nullopt); // replaces the whole entry
    EXPECT_FALSE(ledger.sig("n2"));
    ledger.forget("n1");
    ledger.persist();
    // An entry without a signature has no "g" key at all, and the forgotten n1 leaves no trace.
    EXPECT_EQ(readObject(path),
              (QJsonObject{{"owner", "kim"}, {"notes", QJsonObject{{"n2", QJsonObject{{"s", 8}}}}}}));

    ledger.initialPullDone = true;
    // Deleting the file makes a write observable: had bind saved anything, the file would be back.
    QFile::remove(path);
    ledger.bind("kim"); // same owner: nothing changes, nothing written
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(ledger.initialPullDone);
    EXPECT_EQ(ledger.serverTs("n2"), 8);

    ledger.pushAfterPull = ledger.pushInFlight = ledger.pushAgain = true;
    ledger.retryDelay = 60;
    ledger.bind("lee"); // another owner: entries set aside, the first pull is due again, push flags kept
    EXPECT_FALSE(ledger.serverTs("n2"));
    EXPECT_FALSE(ledger.initialPullDone);
    EXPECT_TRUE(ledger.pushAfterPull);
    EXPECT_EQ(ledger.retryDelay, 60);
    EXPECT_EQ(readObject(path), (QJsonObject{{"owner", "lee"}, {"notes", QJsonObject{}}}));
    // The entry left kim's active ledger but is still found among the ledgers set aside, so lee
    // can tell that n2 is another account's note.
    EXPECT_TRUE(ledger.belongsElsewhere("n2"));
    EXPECT_EQ(ledger.ownerKnowing("n2"), "kim");

    ledger.record("n3", 9, QStringLiteral("g"));
    ledger.persist();
    ledger.initialPullDone = true;
    QFile::remove(path);
    // Unlike a change of owner, reset also clears pushAfterPull and retryDelay. Owner and entries
    // survive, so logging in as lee again can resume from them.
    ledger.reset(); // log-out: the entries stay for the next log-in, nothing changed to write
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(ledger.owner(), "lee");
    EXPECT_EQ(ledger.serverTs("n3"), 9);
    EXPECT_FALSE(ledger.initialPullDone);
    EXPECT_FALSE(ledger.pushAfterPull);
    EXPECT_EQ(ledger.retryDelay, 0);
    EXPECT_TRUE(ledger.pushInFlight); // a push in flight clears these itself
    EXPECT_TRUE(ledger.pushAgain);

    // The first account again: its ledger resumes, the other one waits aside; a later run sees the same.
    ledger.bind("kim");
    // The main file held only lee's ledger after the switch, so this 8 comes from what was set
    // aside for kim.
    EXPECT_EQ(ledger.serverTs("n2"), 8);
    EXPECT_FALSE(ledger.serverTs("n3"));
    EXPECT_EQ(ledger.ownerKnowing("n3"), "lee");
    EXPECT_FALSE(ledger.belongsElsewhere("n2"));
    EXPECT_EQ(readObject(path),
              (QJsonObject{{"owner", "kim"}, {"notes", QJsonObject{{"n2", QJsonObject{{"s", 8}}}}}}));
    // A fresh store has none of the earlier memory, so finding n3 proves that lee's ledger was set
    // aside on disk.
    SyncLedgerStore nextRun([path] { return path; });
    EXPECT_EQ(nextRun.owner(), "kim");
    EXPECT_TRUE(nextRun.belongsElsewhere("n3"));
    // ownerKnowing also covers the active account, whereas belongsElsewhere is true only for a
    // note of another one.
    EXPECT_EQ(nextRun.ownerKnowing("n2"), "kim");
    QDir dir = QFileInfo(path).dir(); // no aside ledger for the next test
    // The pattern needs a second dot, so it matches the ledgers set aside but not sync-ledger.json
    // itself.
    for (const QString& name : dir.entryList({"sync-ledger.*.json"}, QDir::Files))
        dir.remove(name);
}

// Nothing changed since the last write: the end of a quiet pull writes nothing.
TEST(SyncLedger, PersistWritesOnlyWhatChanged) {
    const QString path = tempLedgerPath();
    QFile::remove(path);
    SyncLedgerStore ledger([path] { return path; });
    ledger.bind("kim");
    ledger.record("n1", 5, QStringLiteral("g"));
    ledger.persist();
    // Asserting the removal also proves that a file had been written; otherwise the later absence
    // would show nothing.
    ASSERT_TRUE(QFile::remove(path));
    ledger.record("n1", 5, QStringLiteral("g")); // the same entry again
    ledger.forget("n2");                         // nothing to forget
    ledger.persist();
    EXPECT_FALSE(QFile::exists(path));
    // A change of time alone, 5 to 6 with the same signature, is enough to make the ledger due for
    // writing.
    ledger.record("n1", 6, QStringLiteral("g"));
    ledger.persist();
    EXPECT_TRUE(QFile::exists(path));
}

TEST(SyncLedger, AFailedWriteIsLoggedOncePerRunAndTheLedgerStaysInMemory) {
    // Opening a folder for writing fails, which gives a dependable write error without touching
    // permissions.
    const QString folder = tempLedgerPath() + ".d"; // a folder where the file should be
    QDir().mkpath(folder);
    SyncLedgerStore ledger([folder] { return folder; });
    ledger.bind("kim");
    ledger.record("n1", 5, QStringLiteral("g"));
    ledger.persist();
    EXPECT_EQ(ledger.owner(), "kim");
    EXPECT_EQ(ledger.sig("n1"), "g");
    // Both bind and persist have something to write here, yet one message is expected. The filter
    // text must match the message the ledger logs.
    EXPECT_EQ(ErrorLog::recent(50).filter("동기화 원장 저장 실패").size(), 1);
}

TEST(SyncLedger, PullDecisionTable) {
    struct Case {
        const char* name;
        double remote;
        std::optional<double> known;
        bool dirty, same;
        double localUpdated;
        PullDecision expected;
    };
    using enum PullDecision;
    // With a known time, a remote time at or below it means skip, even if the note is dirty. Above
    // it, dirty alone decides: 11 against 10 gives apply when clean and keepLocal when dirty,
    // whatever same and localUpdated say. With no known time, equal content means skip and
    // different content means keepLocal, whichever side is newer.
    const Case cases[] = {
        {"server unchanged", 10, 10, true, false, 99, skip},
        {"server older than known, local changed", 9, 10, true, false, 99, skip},
        {"server changed only", 11, 10, false, false, 99, apply},
        {"both changed", 11, 10, true, true, 0, keepLocal},
        {"first meeting, same content", 10, {}, true, true, 99, skip},
        // Overwriting would lose the lines typed here: the cloud merges them instead.
        {"first meeting, remote newer", 10, {}, true, false, 9, keepLocal},
        {"first meeting, equal times", 10, {}, false, false, 10, keepLocal},
        {"first meeting, local newer", 10, {}, false, false, 11, keepLocal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SyncLedger::pullDecision(c.remote, c.known, c.dirty, c.same, c.localUpdated), c.expected);
    }
}

TEST(SyncLedger, SignatureCoversContentAndSetButNotTimesDeviceOrLinkOrder) {
    const MemoMergeItem base = sample();
    struct Case {
        const char* name;
        std::function<void(MemoMergeItem&)> change;
        bool same;
    };
    // Apart from the first case, each one changes a single property, so a failure names the
    // property that was wrongly covered or ignored.
    const Case cases[] = {
        {"server and merge times",
         [](MemoMergeItem& m) {
             m.ts = 999;
             m.baseTs = 5;
             m.mergedAt = 7;
             m.mergedFrom = "다른맥";
         },
         true},
        {"shared set written as empty name", [](MemoMergeItem& m) { m.setName = ""; }, true},
        {"text shortened", [](MemoMergeItem& m) { m.text = "가나"; }, false},
        {"moved one point", [](MemoMergeItem& m) { m.offsetX += 1; }, false},
        {"other set", [](MemoMergeItem& m) { m.setName = "맥북"; }, false},
        {"linked", [](MemoMergeItem& m) { m.links = {"n2"}; }, false},
        {"rolled up", [](MemoMergeItem& m) { m.collapsed = true; }, false},
        {"on a desktop", [](MemoMergeItem& m) { m.spaceID = 2; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoMergeItem changed = base;
        c.change(changed);
        EXPECT_EQ(SyncLedger::signature(changed) == SyncLedger::signature(base), c.same);
    }

    // Links act as a set: both orders must be signed as A, B, C, or the same note would look
    // changed merely because its links were listed differently.
    MemoMergeItem ab = base, ba = base;
    ab.links = {"A", "B", "C"};
    ba.links = {"C", "A", "B"};
    EXPECT_EQ(SyncLedger::signature(ab), SyncLedger::signature(ba));

    MemoMergeItem setA = base;
    setA.setName = "A";
    EXPECT_NE(SyncLedger::signature(setA), SyncLedger::signature(base));
    const QString sig = SyncLedger::signature(base);
    // Signatures are kept and compared as strings, so length and letter case are part of the
    // format; a change in either would make unchanged notes look edited.
    EXPECT_EQ(sig.size(), 64);
    EXPECT_EQ(sig, sig.toLower());
}

// The signed text is the merge dictionary without its volatile keys, as JSON that reads back to it,
// whatever the text holds.
TEST(SyncLedger, SignedTextIsTheMergeDictionaryWithoutVolatileKeys) {
    struct Case {
        const char* name;
        std::function<void(MemoMergeItem&)> change;
    };
    const Case cases[] = {
        {"plain", [](MemoMergeItem&) {}},
        {"escapes",
         [](MemoMergeItem& m) {
             // Mixes quotes, a backslash, control characters, a line separator and Korean text.
             // The emoji lies outside the basic plane and takes two UTF-16 units, so a writer
             // escaping unit by unit must keep the pair intact.
             m.text = QString::fromUtf16(u"a/b \"q\" \\ \t\n\r\b\f\u0001\u001f\u007f \u2028 한글 ") +
                      QString::fromUcs4(U"\U0001F600");
             m.displayUUID = "id/HDMI-1";
         }},
        {"optionals and odd numbers",
         [](MemoMergeItem& m) {
             // This is 2^53 + 1, the first whole number a double cannot hold; passing through a
             // double would turn it into 9007199254740992.
             m.spaceID = 9007199254740993LL;
             m.spaceOrderIndex = -1;
             m.collapsed = false;
             m.expandedHeight = 0.1;
             m.offsetX = -0.0;
             m.offsetY = 1e21;
             // A third, like 0.1 above, has no exact binary form, so enough digits must be written
             // for the same double to be read back.
             m.width = 1.0 / 3;
             m.links = {"z", "a/b"};
             m.baseTs = 3;
             m.setSince = 4;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoMergeItem m = sample();
        c.change(m);
        QJsonObject expected = m.toDict();
        // setSince is dropped too, so the time of a move does not affect the signature; only the
        // resulting set name does.
        for (const char* key : {"ts", "baseTs", "mergedAt", "mergedFrom", "device", "setSince"})
            expected.remove(key);
        QStringList links = m.links;
        links.sort();
        // Inserted even when there are no links, so the signed text must then carry an empty array
        // rather than omit the key.
        expected.insert("links", QJsonArray::fromStringList(links));

        const QByteArray text = SyncLedger::signedText(m);
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << text.constData();
        EXPECT_EQ(doc.object(), expected) << text.constData();
        // A line break inside the note must appear as an escape, and the JSON itself must be on
        // one line.
        EXPECT_FALSE(text.contains("\n"));
        EXPECT_EQ(text.count('/'), text.count("\\/")) << "a slash is written as \\/";
        QStringList keys = doc.object().keys();
        EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
        if (m.spaceID) {
            // Checked on the raw bytes, so a parser that rounds large numbers cannot hide a lost
            // digit.
            EXPECT_TRUE(text.contains("\"spaceID\":9007199254740993"));
        }
    }
}

// Zero starts at 15, and doubling is capped rather than refused: 200 would give 400 and becomes
// 300.
TEST(SyncLedger, RetryDelayDoublesFrom15UpTo300) {
    const std::pair<double, double> steps[] = {{0, 15},    {15, 30},   {120, 240},
                                               {200, 300}, {240, 300}, {300, 300}};
    for (const auto& [from, to] : steps)
        EXPECT_EQ(SyncLedger::retryDelayAfter(from), to) << from;
    SyncLedgerStore ledger([] { return QString(); });
    QList<double> waits;
    for (int i = 0; i < 7; ++i) {
        // Each call advances the delay stored in the ledger. A new store starts at 0, so the first
        // wait is 15; the sixth would be 480 and is held at 300.
        ledger.nextRetryDelay();
        waits << ledger.retryDelay;
    }
    EXPECT_EQ(waits, (QList<double>{15, 30, 60, 120, 240, 300, 300}));
}

TEST(LocalTombstones, CapDropsTheOldestAndReAddingMovesAnIdToTheEnd) {
    LocalTombstoneList list;
    // The list holds 500 ids, so the 501st add pushes out "0". Ids left in the user defaults by an
    // earlier test are pushed out in the same way.
    for (int i = 0; i < 501; ++i)
        list.add(QString::number(i));
    EXPECT_FALSE(list.contains("0"));
    EXPECT_TRUE(list.contains("1"));
    EXPECT_TRUE(list.contains("500"));
    EXPECT_EQ(list.ids().size(), 500);

    // Adding a known id moves it instead of duplicating it: the order becomes 2 to 500, then 1.
    // That renews its stay, so the next add drops "2" rather than "1".
    list.add("1");
    EXPECT_EQ(list.ids().size(), 500);
    EXPECT_EQ(list.ids().first(), "2");
    EXPECT_EQ(list.ids().last(), "1");
    list.add("501"); // the oldest now is "2"
    EXPECT_FALSE(list.contains("2"));
    EXPECT_TRUE(list.contains("1"));

    // What the user defaults hold is what a later run reads.
    EXPECT_EQ(userDefaults()->value(LocalTombstones::key).toStringList(), list.ids());
    // A new list loads what the previous one stored without any explicit save, so add itself must
    // write to the user defaults.
    LocalTombstoneList nextRun;
    EXPECT_TRUE(nextRun.contains("1"));
    EXPECT_FALSE(nextRun.contains("0"));
    EXPECT_EQ(nextRun.ids(), list.ids());
}

TEST(LocalTombstones, TritAndASingleId) {
    LocalTombstoneList list;
    list.add("only");
    LocalTombstoneList nextRun; // one id reads back as a list of one
    // A settings store may hand back a one-item list as a plain string, so reading must accept
    // both forms. The exact match needs user defaults that held no other ids.
    EXPECT_EQ(nextRun.ids(), QStringList{"only"});
    LocalTombstones::add("gone");
    // The answer is 1 for a stored id and -1 for an absent one. Compare it with a number: used as
    // a plain condition, -1 would count as true.
    EXPECT_EQ(LocalTombstones::묘비포함트릿("gone"), 1);
    EXPECT_EQ(LocalTombstones::묘비포함트릿("kept"), -1);
}
