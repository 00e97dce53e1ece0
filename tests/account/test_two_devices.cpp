// Two computers on one fake memo cloud, driven by a seeded random run in virtual time, on the
// project's cloud and on one that keeps only the memo item's own fields. Set ZR_SYNC_SIM_SEED and
// ZR_SYNC_SIM_STEPS for another or a longer run.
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
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <random>

namespace {

// Typed lines and moves both carry one of these, so the final check can compare which computer
// acted and how far apart in virtual time.
struct Event {
    int device;
    double at;
};
struct Line {
    QString text;
    Event when;
};
// What the run did to one note, recorded as each action is taken and never read back from a
// computer or the cloud, so the end state is judged against an independent account. deletedOn
// holds computer indexes, 0 or 1.
struct NoteModel {
    QList<Line> lines;
    QList<Event> moves;
    QSet<int> deletedOn;
};

// The gap is compared strictly and in both directions: a move at 1000 excuses the other computer's
// line typed at 1899, but not one typed at 1900.
constexpr double movedWindow = 900; // virtual seconds

// Serves both as the choices for new notes and moves and as the source of the cloud keys counted
// at the end, so a set added here is covered by both.
const QList<std::optional<QString>> sets{std::nullopt, QStringLiteral("HOSTA"), QStringLiteral("HOSTB"),
                                         QStringLiteral("Common")};

class TwoDevices : public testing::TestWithParam<bool> {};

TEST_P(TwoDevices, SeededRunEndsWithBothComputersAndTheCloudAgreeing) {
    const unsigned seed = qEnvironmentVariableIsSet("ZR_SYNC_SIM_SEED")
                              ? qEnvironmentVariableIntValue("ZR_SYNC_SIM_SEED")
                              : 1515u;
    const int steps = qEnvironmentVariableIsSet("ZR_SYNC_SIM_STEPS")
                          ? qEnvironmentVariableIntValue("ZR_SYNC_SIM_STEPS")
                          : 250;
    // Printed with any failure below, so the same seed and step count can be set again.
    SCOPED_TRACE(
        QStringLiteral("ZR_SYNC_SIM_SEED=%1 ZR_SYNC_SIM_STEPS=%2").arg(seed).arg(steps).toStdString());
    // Every choice draws from this one generator, so adding, removing or reordering a draw changes
    // all later steps for a given seed.
    std::mt19937 rng(seed);
    const auto chance = [&](int percent) { return int(rng() % 100) < percent; };
    // n must be above zero, because it is the divisor; callers check for an empty note list first.
    const auto pick = [&](qsizetype n) { return qsizetype(rng() % quint32(n)); };

    FakeServiceServer server;
    FakeMemoCloud cloud(server);
    cloud.keepOnlyItemFields(GetParam());
    ManualClock clock(nowSeconds());
    cloud.setClock([&clock] { return clock.now(); });
    QTemporaryDir dirA, dirB;
    // The computers are declared after the server, cloud, clock and folders they are built on, so
    // they are destroyed before them.
    SyncDevice a(cloud, clock, dirA.path(), QStringLiteral("HOSTA"));
    SyncDevice b(cloud, clock, dirB.path(), QStringLiteral("HOSTB"));
    SyncDevice* devs[2] = {&a, &b};
    QMap<QString, NoteModel> model;
    int lineNo = 0, noteNo = 0;
    const double longToken = 86400 * 30;
    for (SyncDevice* d : devs) {
        d->loadedSets = {"HOSTA", "HOSTB", "Common"};
        d->logIn("u1", longToken);
        d->sync->startPullTimer();
    }
    // The counter is shared by both computers, so no two typed lines are equal and each can be
    // looked for by its text alone.
    const auto newLine = [&](int dev) { return QStringLiteral("d%1-line%2").arg(dev).arg(++lineNo); };

    for (int step = 0; step < steps; ++step) {
        const int di = int(rng() % 2);
        SyncDevice& d = *devs[di];
        const int action = int(rng() % 100);
        StickyController* some = d.notes.isEmpty() ? nullptr : d.notes[pick(d.notes.size())];
        // When the computer has no notes, a typing roll falls through to the next branch and makes
        // a note instead, so a run starts filling up at once.
        if (action < 40 && some) { // append a unique line
            const QString line = newLine(di);
            d.type(some, some->textView->text() + '\n' + line);
            model[some->id].lines.append({line, {di, clock.now()}});
        } else if (action < 50) { // a new note
            const QString id = QStringLiteral("N%1").arg(++noteNo);
            const QString line = newLine(di);
            d.add(id, line, sets[pick(sets.size())]);
            model[id].lines.append({line, {di, clock.now()}});
        } else if (action < 55 && some) { // delete
            // Recorded first, because the note's id is needed and the pointer is not used after
            // the removal.
            model[some->id].deletedOn.insert(di);
            d.removeNote(some);
        } else if (action < 62 && some) { // move
            const std::optional<QString> to = sets[pick(sets.size())];
            // Only a move that took effect is recorded; a refused one must not excuse a missing
            // line later.
            if (d.sync->moveNoteToSet(some, to) == SetMove::moved)
                model[some->id].moves.append({di, clock.now()});
        } else if (action < 70) { // focus: the user is in a note, or leaves it
            if (some && chance(50))
                d.focus(some);
            else
                d.blur();
        } else if (action < 75) {
            d.offline = !d.offline;
        } else if (action < 78) {
            cloud.dropRepliesAfterApplying(1);
        } else if (action < 81) { // the token runs out soon
            d.logIn("u1", 2);
        } else if (action < 90 && !d.reauthPanels.isEmpty()) { // the panel is answered
            StickerAuthCompletion done = d.reauthPanels.takeFirst();
            if (chance(60))
                done(StickerAuthResult::success("u1", cloud.issueToken("u1", clock.now() + longToken)));
            else
                done(StickerAuthResult::cancelled()); // the button, Escape and the close box report alike
        } else if (action < 93 && d.session.token && memoTokenExpired(*d.session.token, clock.now())) {
            // Reached by rolls 90 to 92, and also by 81 to 89 when no panel is waiting.
            d.logIn("u1", longToken); // logged in again through the log-in sticker
        }
        // Passes 0.5 to 4 virtual seconds. Rolls of 93 and above do nothing else, leaving time for
        // timers and replies.
        runTogether(a, b, 0.5 + double(rng() % 8) * 0.5);
    }

    // The network comes back and the users stop.
    cloud.dropRepliesAfterApplying(0);
    // Focus is dropped because a note being typed in is left alone by a pull, and waiting panels
    // are cancelled before the fresh log-in gives both computers a long token.
    for (SyncDevice* d : devs) {
        d->blur();
        d->offline = false;
        while (!d->reauthPanels.isEmpty())
            d->reauthPanels.takeFirst()(StickerAuthResult::cancelled());
        d->logIn("u1", longToken);
    }
    runTogether(a, b, 900, 2);
    const QStringList noteKeys = [&] {
        QStringList keys;
        for (const auto& s : sets)
            keys << LumoraMemoAPI::mergeKeyFor(s);
        return keys;
    }();
    // Counts posts to the note keys only, so a post to another key does not count as a note still
    // being pushed.
    const auto notePosts = [&] {
        int n = 0;
        for (const QString& k : noteKeys)
            n += cloud.mergePostsTo(k);
        return n;
    };
    const int posts = notePosts();
    runTogether(a, b, 200, 2);
    EXPECT_EQ(notePosts(), posts) << "quiet: no more pushes";

    int checkedLines = 0, liveNotes = 0;
    for (auto it = model.cbegin(); it != model.cend(); ++it) {
        const QString& id = it.key();
        const NoteModel& m = it.value();
        SCOPED_TRACE(id.toStdString());
        for (int di : m.deletedOn) {
            EXPECT_FALSE(devs[di]->note(id)) << "a deleted note never returns where it was deleted";
        }
        if (!m.deletedOn.isEmpty()) continue;
        StickyController* na = a.note(id);
        StickyController* nb = b.note(id);
        // Stops the test here, since the checks below use both pointers.
        ASSERT_TRUE(na && nb) << "open on both";
        ++liveNotes;
        // A lookup by id gives a single note and would hide a duplicate, so the list itself is
        // counted.
        EXPECT_EQ(std::count_if(a.notes.cbegin(), a.notes.cend(), [&](auto* c) { return c->id == id; }), 1);
        EXPECT_EQ(std::count_if(b.notes.cbegin(), b.notes.cend(), [&](auto* c) { return c->id == id; }), 1);
        EXPECT_EQ(na->fields.setName, nb->fields.setName);
        EXPECT_EQ(na->textView->text(), nb->textView->text());
        const QJsonObject stored = cloud.item("u1", LumoraMemoAPI::mergeKeyFor(na->fields.setName), id);
        EXPECT_EQ(stored.value("text").toString(), na->textView->text()) << "in the cloud under its set";
        const QStringList lines = na->textView->text().split('\n');
        // A move on one computer while the other changed the note (also across an offline spell or
        // an expired session) may lose one side's lines; then only the agreement above is asked.
        const bool movedWhileChanged = std::any_of(m.moves.cbegin(), m.moves.cend(), [&](const Event& e) {
            // One such pair excuses every line of the note. Lines typed on the computer that made
            // the move do not count.
            return std::any_of(m.lines.cbegin(), m.lines.cend(), [&](const Line& l) {
                return l.when.device != e.device && std::abs(e.at - l.when.at) < movedWindow;
            });
        });
        if (movedWhileChanged) continue;
        for (const Line& l : m.lines) {
            ++checkedLines;
            // Times are shown relative to the present, so they come out negative for the earlier
            // lines.
            QString history;
            for (const Line& h : m.lines)
                history += QStringLiteral(" %1@d%2,%3")
                               .arg(h.text)
                               .arg(h.when.device)
                               .arg(h.when.at - clock.now(), 0, 'f', 1);
            // Whole lines are compared, so d0-line12 cannot stand in for a lost d0-line1.
            EXPECT_TRUE(lines.contains(l.text))
                << l.text.toStdString() << " in [" << lines.join('|').toStdString() << "] history"
                << history.toStdString();
        }
    }
    // The run must have exercised something.
    EXPECT_GT(liveNotes, 3);
    // Scales with the run: 250 steps give 6, so at least 7 lines must have been checked.
    EXPECT_GT(checkedLines, steps / 40);
    std::printf("two devices: %d notes open on both, %d lines checked\n", liveNotes, checkedLines);
}

INSTANTIATE_TEST_SUITE_P(Cloud, TwoDevices, testing::Bool(), [](const testing::TestParamInfo<bool>& p) {
    return p.param ? "strict" : "keepsAll";
});

} // namespace
