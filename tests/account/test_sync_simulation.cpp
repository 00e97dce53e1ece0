// Three computers and two accounts on one fake memo cloud, driven by a seeded random run in virtual
// time: typing, new notes, deletions, set moves, focus, offline spells, lost and repeated deliveries,
// clocks 45 s slow to 60 s fast, expiring sessions, log-out and log-in as the same or the other
// account. Each seed runs on the project's cloud and on one that keeps only the memo item's own
// fields. ctest runs a few fixed seeds; ZR_SYNC_SIM_SEEDS=first:count and ZR_SYNC_SIM_STEPS run
// more, as `test_account --gtest_filter=*SyncSimulation.*`.
#include "account/cloud_sync.h"
#include "core/memo_token.h"
#include "notes/note_views.h"
#include "notes/sticky_controller.h"
#include "support/fake_memo_cloud.h"
#include "support/fake_service_server.h"
#include "support/manual_clock.h"
#include "support/qt_print.h"
#include "support/sync_device.h"

#include <QMap>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <random>

namespace {

struct Line {
    QString text;
    int device;
    QString account; // logged in as, when typed; empty when logged out
};
struct NoteModel {
    QString owner; // the account logged in where it was made; empty: made with nobody logged in
    QList<Line> lines;
    QSet<int> deletedOn;
    int moves = 0;
};

const QStringList accounts{"u1", "u2"};
const QList<std::optional<QString>> sets{std::nullopt, QStringLiteral("HOST0"), QStringLiteral("HOST1"),
                                         QStringLiteral("HOST2"), QStringLiteral("Common")};
constexpr double longToken = 86400 * 30;

// The note keys an account's cloud holds (the set registry aside).
QStringList noteKeys(const FakeMemoCloud& cloud, const QString& who) {
    QStringList out;
    for (const auto& s : sets)
        if (cloud.keys(who).contains(LumoraMemoAPI::mergeKeyFor(s))) out << LumoraMemoAPI::mergeKeyFor(s);
    return out;
}

struct Outcome {
    int notes = 0, lines = 0, failures = 0;
};

// One run; false with the reasons when a line is lost, a deleted note returns, a note reached
// another cloud than that of the account it was made under, a computer shows a note in another set
// than the cloud holds it under, any request carried a note with another account's token, or a
// settled run still sends requests.
Outcome runSimulation(unsigned seed, int steps, bool strictCloud, QStringList& problems) {
    std::mt19937 rng(seed);
    const auto chance = [&](int percent) { return int(rng() % 100) < percent; };
    const auto pick = [&](qsizetype n) { return qsizetype(rng() % quint32(n)); };

    FakeServiceServer server;
    FakeMemoCloud cloud(server);
    cloud.keepOnlyItemFields(strictCloud);
    ManualClock clock(nowSeconds());
    cloud.setClock([&clock] { return clock.now(); });
    QTemporaryDir dirs[3];
    std::unique_ptr<SyncDevice> owned[3];
    QList<SyncDevice*> devs;
    for (int i = 0; i < 3; ++i) {
        owned[i] =
            std::make_unique<SyncDevice>(cloud, clock, dirs[i].path(), QStringLiteral("HOST%1").arg(i));
        SyncDevice* d = owned[i].get();
        d->loadedSets = {"HOST0", "HOST1", "HOST2", "Common"};
        d->skewed.skew = double(int(rng() % 106) - 45);
        d->logIn("u1", longToken);
        d->sync->startPullTimer();
        devs << d;
    }
    QMap<QString, NoteModel> model;
    int lineNo = 0, noteNo = 0;
    const auto account = [](SyncDevice& d) { return d.session.owner.value_or(QString()); };

    for (int step = 0; step < steps; ++step) {
        const int di = int(rng() % 3);
        SyncDevice& d = *devs[di];
        const int action = int(rng() % 100);
        StickyController* some = d.notes.isEmpty() ? nullptr : d.notes[pick(d.notes.size())];
        if (action < 34 && some) { // append a unique line
            const QString line = QStringLiteral("d%1-line%2").arg(di).arg(++lineNo);
            d.type(some, some->textView->text() + '\n' + line);
            model[some->id].lines.append({line, di, account(d)});
        } else if (action < 42) { // a new note
            const QString id = QStringLiteral("N%1").arg(++noteNo);
            const QString line = QStringLiteral("d%1-line%2").arg(di).arg(++lineNo);
            d.add(id, line, sets[pick(sets.size())]);
            model[id].owner = account(d);
            model[id].lines.append({line, di, account(d)});
        } else if (action < 46 && some) { // delete
            model[some->id].deletedOn.insert(di);
            d.removeNote(some);
        } else if (action < 52 && some) { // move
            if (d.sync->moveNoteToSet(some, sets[pick(sets.size())]) == SetMove::moved)
                ++model[some->id].moves;
        } else if (action < 60) { // the user is in a note, or leaves it
            if (some && chance(50))
                d.focus(some);
            else
                d.blur();
        } else if (action < 65) {
            d.offline = !d.offline;
        } else if (action < 68) {
            cloud.dropRepliesAfterApplying(1);
        } else if (action < 71) {
            cloud.duplicateNextMerges(1);
        } else if (action < 75 && d.session.token) {
            d.logOut();
        } else if (action < 80) { // log in: mostly the same account, sometimes the other one
            const QString was = account(d).isEmpty() ? accounts[pick(2)] : account(d);
            d.logIn(chance(70) ? was : accounts[1 - accounts.indexOf(was)], longToken);
        } else if (action < 83 && d.session.token) { // the session runs out soon
            d.logIn(account(d), 2);
        } else if (action < 90 && !d.reauthPanels.isEmpty()) { // the panel is answered
            StickerAuthCompletion done = d.reauthPanels.takeFirst();
            const QString who = chance(75) ? account(d) : accounts[pick(2)];
            if (chance(70) && !who.isEmpty())
                done(StickerAuthResult::success(who, cloud.issueToken(who, clock.now() + longToken)));
            else
                done(StickerAuthResult::cancelled());
        } else if (action < 92) {
            d.skewed.skew = double(int(rng() % 106) - 45);
        }
        runTogether(devs, 0.5 + double(rng() % 8) * 0.5);
    }

    // The users stop and the network comes back; then every computer is each account in turn.
    cloud.dropRepliesAfterApplying(0);
    cloud.duplicateNextMerges(0);
    for (SyncDevice* d : devs) {
        d->blur();
        d->offline = false;
        while (!d->reauthPanels.isEmpty())
            d->reauthPanels.takeFirst()(StickerAuthResult::cancelled());
    }
    Outcome out;
    const auto fail = [&](const QString& what) {
        ++out.failures;
        if (problems.size() < 30) problems << what;
    };
    for (int pass = 0; pass < 2; ++pass) {
        for (const QString& who : accounts) {
            for (SyncDevice* d : devs) {
                d->logOut();
                d->logIn(who, longToken);
            }
            runTogether(devs, 600, 2);
        }
    }
    QHash<QString, QString> cloudOf; // note id -> the account whose cloud holds it
    for (const QString& who : accounts)
        for (const QString& key : noteKeys(cloud, who))
            for (const QJsonObject& o : cloud.items(who, key)) {
                const QString id = o.value("id").toString();
                if (cloudOf.contains(id) && cloudOf.value(id) != who) fail(id + ": in both accounts' clouds");
                cloudOf.insert(id, who);
            }
    for (auto it = model.cbegin(); it != model.cend(); ++it)
        if (!it->owner.isEmpty() && it->deletedOn.isEmpty() && cloudOf.value(it.key()) != it->owner)
            fail(it.key() + ": made as " + it->owner + ", in the cloud of '" + cloudOf.value(it.key()) + "'");
    for (const QString& who : accounts) {
        for (SyncDevice* d : devs) {
            d->logOut();
            d->logIn(who, longToken);
        }
        runTogether(devs, 300, 2);
        for (auto it = model.cbegin(); it != model.cend(); ++it) {
            const QString& id = it.key();
            const NoteModel& m = it.value();
            for (int di : m.deletedOn)
                if (devs[di]->note(id)) fail(id + QStringLiteral(": deleted on d%1 and back").arg(di));
            // A note made with nobody logged in is the first account's that changed or pushed it.
            const QString owner = m.owner.isEmpty() ? cloudOf.value(id) : m.owner;
            if (!m.deletedOn.isEmpty() || owner != who) continue;
            ++out.notes;
            QStringList keys;
            for (const QString& key : noteKeys(cloud, who))
                if (!cloud.item(who, key, id).isEmpty()) keys << key;
            if (keys.size() != 1) fail(id + ": under keys " + keys.join(','));
            // Every computer shows it in the set the cloud holds it under, the last one moved to.
            for (int di = 0; di < 3 && keys.size() == 1 && !m.owner.isEmpty(); ++di)
                if (StickyController* n = devs[di]->note(id);
                    n && LumoraMemoAPI::mergeKeyFor(n->fields.setName) != keys.first())
                    fail(QStringLiteral("%1: in set '%2' on d%3, under %4 in the cloud")
                             .arg(id, n->fields.setName.value_or(QString()))
                             .arg(di)
                             .arg(keys.first()));
            for (const Line& l : m.lines) {
                // A note made with nobody logged in may have been left where its lines were typed.
                const bool everywhere = !m.owner.isEmpty() || l.account == who;
                ++out.lines;
                for (int di = 0; di < 3; ++di) {
                    if (!everywhere && di != l.device) continue;
                    StickyController* n = devs[di]->note(id);
                    if (!n) {
                        if (everywhere) fail(QStringLiteral("%1: not on d%2").arg(id).arg(di));
                        continue;
                    }
                    if (!n->textView->text().split('\n').contains(l.text))
                        fail(QStringLiteral("%1: %2 (typed on d%3 as '%4', %5 moves) lost on d%6: [%7]")
                                 .arg(id, l.text)
                                 .arg(l.device)
                                 .arg(l.account)
                                 .arg(m.moves)
                                 .arg(di)
                                 .arg(n->textView->text().split('\n').join('|')));
                }
                if (everywhere && keys.size() == 1 &&
                    !cloud.item(who, keys.first(), id).value("text").toString().split('\n').contains(l.text))
                    fail(id + ": " + l.text + " not in the cloud");
            }
        }
        // Settled: nothing changes any more, so nothing is sent (the pulls go on).
        const int posts = cloud.mergePosts();
        runTogether(devs, 300, 2);
        if (cloud.mergePosts() != posts)
            fail(QStringLiteral("%1 requests sent after settling as %2")
                     .arg(cloud.mergePosts() - posts)
                     .arg(who));
    }
    // Along the way as well as at the end: no request carried a note of one account with the other's
    // token, a tombstone or a moved note's id included.
    for (const QString& crossed :
         cloud.notesSentWithAnotherAccountsToken([&](const QString& id) { return model.value(id).owner; }))
        fail(crossed);
    return out;
}

class SyncSimulation : public testing::TestWithParam<std::tuple<unsigned, bool>> {};

TEST_P(SyncSimulation, EveryLineReachesItsAccountAndNothingCrossesToTheOther) {
    const int steps = qEnvironmentVariableIsSet("ZR_SYNC_SIM_STEPS")
                          ? qEnvironmentVariableIntValue("ZR_SYNC_SIM_STEPS")
                          : 200;
    const auto [seed, strict] = GetParam();
    QStringList problems;
    const Outcome o = runSimulation(seed, steps, strict, problems);
    EXPECT_EQ(o.failures, 0) << "seed " << seed << (strict ? " (strict cloud)" : "") << ":\n"
                             << problems.join('\n').toStdString();
    EXPECT_GT(o.notes, 3);
    std::printf("seed %u%s, %d steps: %d notes, %d lines checked, %d failures\n", seed,
                strict ? " (strict cloud)" : "", steps, o.notes, o.lines, o.failures);
}

std::vector<unsigned> seeds() {
    const QString range = qEnvironmentVariable("ZR_SYNC_SIM_SEEDS"); // "first:count"
    if (range.isEmpty()) return {11, 33, 104, 202};
    const unsigned first = range.section(':', 0, 0).toUInt();
    const unsigned count = range.section(':', 1, 1).toUInt();
    std::vector<unsigned> out;
    for (unsigned i = 0; i < count; ++i)
        out.push_back(first + i);
    return out;
}

INSTANTIATE_TEST_SUITE_P(Seeds, SyncSimulation,
                         testing::Combine(testing::ValuesIn(seeds()), testing::Bool()));

} // namespace
