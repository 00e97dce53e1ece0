#include "app/app_delegate.h"
#include "core/note_file.h"
#include "core/palette.h"
#include "notes/note_views.h"
#include "notes/placement.h"
#include "notes/space_bridge.h"
#include "notes/sticky_controller.h"
#include "platform/desktops_fake.h"
#include "support/fake_screens.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTemporaryFile>
#include <QTest>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

const ScreenInfo kMain{"MAIN", {0, 0, 1400, 900}, {0, 0, 1400, 875}};
const ScreenInfo kSide{"SIDE", {1400, 0, 1000, 800}, {1400, 0, 1000, 800}};

NoteInit noteAt(const QString& id, ScreenRect frame, AppDelegate* app) {
    NoteInit init;
    init.id = id;
    init.fields.color = PALETTE[0].color;
    init.frame = frame;
    init.app = app;
    return init;
}

NoteData record(const QString& id, const QString& display, double x, double y) {
    NoteData d;
    d.id = id;
    d.text = id;
    d.r = 1, d.g = 0.96, d.b = 0.62, d.a = 1;
    d.displayUUID = display;
    d.offsetX = x, d.offsetY = y;
    d.width = 240, d.height = 200;
    d.updatedAt = 1000;
    return d;
}

// What the process writes to standard error (the system log's copy) while it lives.
class StderrCapture {
public:
    StderrCapture() {
        file_.open();
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        dup2(file_.handle(), STDERR_FILENO);
    }
    ~StderrCapture() { restore(); }
    QString text() {
        restore();
        file_.seek(0);
        return QString::fromUtf8(file_.readAll());
    }

private:
    void restore() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        saved_ = -1;
    }
    QTemporaryFile file_;
    int saved_ = -1;
};

} // namespace

TEST(Placement, NotesFollowADisplayThatGoesAndComesBackWithoutANewHome) {
    FakeScreens screens({kMain, kSide});
    AppDelegate app;
    QObject::connect(&screens, &ScreenProvider::screensChanged, &app, &AppDelegate::screensChanged);
    auto* side = new StickyController(noteAt("side", {1500, 300, 240, 200}, &app));
    auto* stay = new StickyController(noteAt("stay", {100, 100, 240, 200}, &app));
    app.notes = {side, stay};
    for (StickyController* c : app.notes) {
        c->updatedAt = 1000;
        c->window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(c->window));
    }

    screens.setScreens({kMain});
    EXPECT_EQ(side->frame(), (ScreenRect{1160, 300, 240, 200}));
    EXPECT_TRUE(side->isFallbackPlacement);
    EXPECT_FALSE(stay->isFallbackPlacement);
    EXPECT_EQ(stay->frame(), (ScreenRect{100, 100, 240, 200}));

    screens.setScreens({kMain, kSide});
    EXPECT_EQ(side->frame(), (ScreenRect{1500, 300, 240, 200}));
    EXPECT_FALSE(side->isFallbackPlacement);
    QTest::qWait(20);
    for (StickyController* c : app.notes) {
        EXPECT_EQ(c->updatedAt, 1000) << "moving notes for the displays is not the user's change";
    }
    EXPECT_EQ(side->homeDisplayUUID, "SIDE");
    EXPECT_EQ(side->homeOffsetX, 100);
}

// Rolling up or down moves the window's origin (the top edge stays): the home must follow, or the
// note comes back from a display change shifted by the height it had before.
TEST(Placement, ARolledUpNoteReturnsToWhereItWasWhenItsDisplayComesBack) {
    FakeScreens screens({kMain, kSide});
    AppDelegate app;
    QObject::connect(&screens, &ScreenProvider::screensChanged, &app, &AppDelegate::screensChanged);
    auto* c = new StickyController(noteAt("rolled", {1500, 300, 240, 200}, &app));
    app.notes = {c};
    for (const bool rollUp : {true, false}) {
        SCOPED_TRACE(rollUp ? "rolled up" : "rolled down");
        c->toggleCollapse();
        ASSERT_EQ(c->fields.collapsed, rollUp);
        const ScreenRect before = c->frame();
        screens.setScreens({kMain});
        ASSERT_TRUE(c->isFallbackPlacement);
        screens.setScreens({kMain, kSide});
        EXPECT_EQ(c->frame(), before);
        EXPECT_FALSE(c->isFallbackPlacement);
    }
}

TEST(Placement, ANoteFromAnUnknownDisplayWaitsForItOrForTheUser) {
    FakeScreens screens({kMain});
    AppDelegate app;
    QObject::connect(&screens, &ScreenProvider::screensChanged, &app, &AppDelegate::screensChanged);
    ASSERT_TRUE(
        NoteFile::save(app.storeURL, {record("far", "SIDE", 300, 200), record("lost", "GONE", 50, 60)}));
    app.load();
    ASSERT_EQ(app.notes.size(), 2);
    StickyController* far = app.notes[0];
    StickyController* lost = app.notes[1];
    EXPECT_EQ(far->frame(), (ScreenRect{300, 200, 240, 200})); // same offsets on the main display
    EXPECT_TRUE(far->isFallbackPlacement);
    EXPECT_EQ(far->homeDisplayUUID, "SIDE");

    screens.setScreens({kMain, kSide});
    EXPECT_EQ(far->frame(), (ScreenRect{1700, 200, 240, 200}));
    EXPECT_FALSE(far->isFallbackPlacement);
    EXPECT_TRUE(lost->isFallbackPlacement);

    // Moved by hand: the new place is its home.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(lost->window));
    lost->window->beginUserGesture();
    lost->window->move(lost->window->pos() + QPoint(1500, 0));
    EXPECT_FALSE(lost->isFallbackPlacement);
    EXPECT_EQ(lost->homeDisplayUUID, "SIDE");
    EXPECT_EQ(lost->homeOffsetX, 150);
    EXPECT_GT(lost->updatedAt, 1000);
    EXPECT_EQ(far->updatedAt, 1000);
}

TEST(Placement, OnlyTheUsersMovesMakeANewHome) {
    FakeScreens screens({kMain});
    AppDelegate app;
    StickyController c(noteAt("n", {200, 200, 240, 200}, &app));
    c.updatedAt = 1000;
    c.window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(c.window));
    EXPECT_EQ(c.updatedAt, 1000) << "showing a note is not a move";
    // The window manager moves the window while it is not on screen (placing it at map time, or on
    // another desktop): not the user, also when the window is shown again there.
    c.window->hide();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !c.window->windowHandle()->isExposed(); }));
    c.window->move(c.window->pos() + QPoint(7, 9));
    c.window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(c.window));
    EXPECT_EQ(c.homeOffsetX, 200);
    EXPECT_EQ(c.updatedAt, 1000);

    // Two of our own changes in a row, the first reported late.
    c.setFrameProgrammatically({300, 300, 240, 200});
    c.setFrameProgrammatically({400, 300, 240, 200});
    c.window->setGeometry(screens.toQt({300, 300, 240, 200}));
    c.window->setGeometry(screens.toQt({400, 300, 240, 200}));
    EXPECT_EQ(c.homeOffsetX, 200);
    EXPECT_EQ(c.updatedAt, 1000);

    // The window manager moves the window on screen by itself (a display went away, a strut
    // appeared): not the user either, without a drag of the user's own.
    c.window->move(c.window->pos() + QPoint(30, 0));
    EXPECT_EQ(c.homeOffsetX, 200);
    EXPECT_EQ(c.updatedAt, 1000);

    // A press alone is no drag: a move while the button rests is still not the user's.
    QTest::mousePress(c.window, Qt::LeftButton, {}, QPoint(100, 100));
    c.window->move(c.window->pos() + QPoint(10, 0));
    QTest::mouseRelease(c.window, Qt::LeftButton, {}, QPoint(100, 100));
    EXPECT_EQ(c.homeOffsetX, 200);
    EXPECT_EQ(c.updatedAt, 1000);

    // The user's drag: the pointer's motion opens the gesture, the window system's moves during it
    // are the user's.
    QTest::mousePress(c.window, Qt::LeftButton, {}, QPoint(100, 100));
    QMouseEvent motion(QEvent::MouseMove, QPointF(120, 100), c.window->mapToGlobal(QPointF(120, 100)),
                       Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(c.window, &motion);
    c.window->move(c.window->pos() + QPoint(10, 0));
    QTest::mouseRelease(c.window, Qt::LeftButton, {}, QPoint(100, 100));
    EXPECT_EQ(c.homeOffsetX, 470);
    EXPECT_GT(c.updatedAt, 1000);
    // After the user's move an old geometry of ours is the user's again.
    c.window->setGeometry(screens.toQt({300, 300, 240, 200}));
    EXPECT_EQ(c.homeOffsetX, 300);
}

TEST(Placement, TheSnapshotRecordsTheNotesOwnDesktop) {
    FakeScreens screens({kMain});
    FakeDesktops desktops(4, /*current*/ 1);
    AppDelegate app;
    StickyController c(noteAt("n", {100, 100, 240, 200}, &app));
    c.fields.spaceID = 9;
    c.fields.spaceOrderIndex = 8;
    // Never shown, no native window: nothing to read.
    EXPECT_EQ(c.data().spaceID, 9);
    const quint64 w = quint64(c.windowNumber());

    struct Case {
        const char* what;
        std::optional<quint32> windowDesktop;
        bool supported;
        std::optional<qint64> space, order;
    } cases[] = {
        {"its own desktop, not the current one", 2, true, 3, 2},
        {"unreadable: kept", std::nullopt, true, 3, 2},
        {"on every desktop: kept", DesktopsBackend::allDesktops, true, 3, 2},
        {"beyond the desktop list: no order index", 5, true, 6, std::nullopt},
        {"first desktop", 0, true, 1, 0},
        {"no desktop support: kept", 3, false, 1, 0},
    };
    for (const Case& k : cases) {
        desktops.isSupported = k.supported;
        desktops.windows.remove(w);
        if (k.windowDesktop) desktops.windows.insert(w, *k.windowDesktop);
        const NoteData d = c.data();
        EXPECT_EQ(d.spaceID, k.space) << k.what;
        EXPECT_EQ(d.spaceOrderIndex, k.order) << k.what;
        EXPECT_EQ(c.fields.spaceID, k.space) << k.what;
    }
}

TEST(Placement, SpaceRestoreSteps) {
    FakeScreens screens({kMain});
    AppDelegate app;
    struct Case {
        const char* what;
        bool supported;
        std::optional<qint64> saved, order;
        bool crossDevice;
        std::optional<QString> display;
        bool fallback;
        std::optional<qint64> space;    // the note's spaceID afterwards (it starts absent)
        std::optional<quint32> movedTo; // the desktop the window was put on
        const char* log;                // the expected system log line, or none
    } cases[] = {
        {"no saved Space: nothing", true, std::nullopt, 1, false, {}, false, {}, {}, nullptr},
        {"no desktops: fallback, silent", false, 2, std::nullopt, false, {}, true, {}, {}, nullptr},
        {"saved Space exists", true, 3, std::nullopt, false, {}, false, 3, 2, nullptr},
        {"gone, order index in range",
         true,
         987654321,
         1,
         false,
         {},
         false,
         2,
         1,
         "루모라스티커: 노트 n Space id64 불일치 — 순서 인덱스(1)로 근사 복원"},
        {"gone, order index out of range",
         true,
         987654321,
         4,
         false,
         {},
         true,
         {},
         {},
         "루모라스티커: 노트 n 저장된 Space(987654321) 없음 — 현재 Space로 폴백"},
        {"gone, negative order index",
         true,
         987654321,
         -1,
         false,
         {},
         true,
         {},
         {},
         "루모라스티커: 노트 n 저장된 Space(987654321) 없음 — 현재 Space로 폴백"},
        {"other machine, unknown display: not moved even though the Space exists",
         true,
         3,
         std::nullopt,
         true,
         QStringLiteral("FOREIGN"),
         true,
         {},
         {},
         "루모라스티커: 노트 n 크로스디바이스 Space(3) — 디스플레이 미일치로 이동 보류(폴백)"},
        {"other machine, no display key",
         true,
         3,
         std::nullopt,
         true,
         std::nullopt,
         true,
         {},
         {},
         "루모라스티커: 노트 n 크로스디바이스 Space(3) — 디스플레이 미일치로 이동 보류(폴백)"},
        {"other machine, same display", true, 4, std::nullopt, true, QStringLiteral("MAIN"), false, 4, 3,
         nullptr},
    };
    for (const Case& k : cases) {
        FakeDesktops desktops(4, 0);
        desktops.isSupported = k.supported;
        StickyController c(noteAt("n", {100, 100, 240, 200}, &app));
        StderrCapture log;
        app.restoreSpaceIfNeeded(&c, k.saved, k.order, k.crossDevice, k.display);
        const QString logged = log.text().trimmed();
        EXPECT_EQ(c.isSpaceFallback, k.fallback) << k.what;
        EXPECT_EQ(c.fields.spaceID, k.space) << k.what;
        EXPECT_EQ(c.fields.spaceOrderIndex, std::nullopt) << k.what;
        if (k.movedTo) {
            ASSERT_EQ(desktops.moves.size(), 1) << k.what;
            EXPECT_EQ(desktops.moves[0], qMakePair(quint64(c.windowNumber()), *k.movedTo)) << k.what;
        } else {
            EXPECT_TRUE(desktops.moves.isEmpty()) << k.what;
        }
        EXPECT_EQ(logged, k.log ? QString::fromUtf8(k.log) : QString()) << k.what;
    }
}

namespace {
// Notes which windows were already on screen when their desktop was written.
class WatchingDesktops : public FakeDesktops {
public:
    using FakeDesktops::FakeDesktops;
    QList<bool> shownWhenMoved;
    bool setWindowDesktop(quint64 window, quint32 desktop) override {
        const QWidget* w = QWidget::find(WId(window));
        shownWhenMoved.append(w && w->isVisible());
        return FakeDesktops::setWindowDesktop(window, desktop);
    }
};
} // namespace

TEST(Placement, NotesComeBackOnTheirDesktopsAcrossARestart) {
    FakeScreens screens({kMain});
    WatchingDesktops desktops(4, 0);
    QList<NoteData> file{record("kept", "MAIN", 100, 100), record("third", "MAIN", 400, 100),
                         record("approx", "MAIN", 700, 100), record("lost", "MAIN", 100, 400)};
    file[1].spaceID = 3;
    file[2].spaceID = 40;
    file[2].spaceOrderIndex = 1;
    file[3].spaceID = 40;
    {
        AppDelegate app;
        ASSERT_TRUE(NoteFile::save(app.storeURL, file));
        app.load();
        ASSERT_EQ(app.notes.size(), 4);
        EXPECT_EQ(desktops.shownWhenMoved, (QList<bool>{false, false}));
        EXPECT_FALSE(app.notes[0]->isSpaceFallback);
        EXPECT_FALSE(app.notes[1]->isSpaceFallback);
        EXPECT_FALSE(app.notes[2]->isSpaceFallback);
        EXPECT_TRUE(app.notes[3]->isSpaceFallback);
        // The window manager puts the windows it was not told about on the current desktop; the
        // user then sends "kept" to the fourth.
        for (StickyController* c : app.notes)
            if (!desktops.windows.contains(quint64(c->windowNumber())))
                desktops.windows.insert(quint64(c->windowNumber()), desktops.current);
        desktops.windows.insert(quint64(app.notes[0]->windowNumber()), 3);
        desktops.current = 2;
        app.saveNow();
    }
    const NoteFile::LoadResult saved = NoteFile::load(AppDelegate().storeURL, 0);
    ASSERT_EQ(saved.outcome, NoteFile::LoadOutcome::loaded);
    QList<std::optional<qint64>> spaces;
    for (const NoteData& d : saved.notes)
        spaces.append(d.spaceID);
    EXPECT_EQ(spaces, (QList<std::optional<qint64>>{4, 3, 2, 1}));

    desktops.windows.clear();
    desktops.moves.clear();
    AppDelegate app;
    app.load();
    ASSERT_EQ(app.notes.size(), 4);
    for (StickyController* c : app.notes)
        EXPECT_FALSE(c->isSpaceFallback) << c->id.toStdString();
    QList<quint32> placed;
    for (const auto& m : desktops.moves)
        placed.append(m.second);
    EXPECT_EQ(placed, (QList<quint32>{3, 2, 1, 0}));
}

// A sticker opens where it hides no note: centred when that is free, else beside a note, else in
// cascade; never over the whole of one.
TEST(Placement, AStickerOpensBesideTheNotesNeverOverOneWhole) {
    const ScreenRect V{0, 0, 1400, 875};
    const ScreenSize S{240, 220};
    const ScreenRect centred{580, 327.5, 240, 220};
    const ScreenRect full{0, 0, 1400, 875};
    struct Case {
        const char* name;
        QList<ScreenRect> notes;
        std::optional<ScreenRect> expected;
    } cases[] = {
        {"no notes: centred", {}, centred},
        {"a note elsewhere: centred", {{50, 50, 240, 200}}, centred},
        {"the first note in the middle: to its right, tops aligned", {centred}, ScreenRect{832, 327.5, 240, 220}},
        {"its right side taken: to its left", {centred, {840, 300, 240, 220}}, ScreenRect{328, 327.5, 240, 220}},
        {"the screen full of one note: cascade", {full}, std::nullopt},
        {"tight notes everywhere: cascade", {{0, 0, 700, 875}, {700, 0, 700, 875}, centred}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScreenRect r = stickerFrameAmong(V, S, c.notes);
        EXPECT_EQ(r.size(), S);
        EXPECT_GE(r.minX(), V.minX());
        EXPECT_LE(r.maxX(), V.maxX());
        EXPECT_GE(r.minY(), V.minY());
        EXPECT_LE(r.maxY(), V.maxY());
        if (c.expected) {
            EXPECT_EQ(r, *c.expected);
        }
        for (const ScreenRect& n : c.notes) {
            const bool whole =
                r.minX() <= n.minX() && r.maxX() >= n.maxX() && r.minY() <= n.minY() && r.maxY() >= n.maxY();
            EXPECT_FALSE(whole) << "covers the note at " << n.x << "," << n.y;
        }
    }
}
