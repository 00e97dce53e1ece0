// The link menu's "세트로 이동" under real clicks and keys (xdotool), against the fake memo cloud; then
// the application itself is started on the same home and quit, and its note file read back.
// Runs under Xvfb and a throw-away keyring: ctest -R x11_set_move.
#include "account/local_tombstones.h"
#include "account/lumora_session.h"
#include "account/note_sets.h"
#include "account/set_move_menu.h"
#include "account/sync_ledger.h"
#include "app/app_delegate.h"
#include "core/memo_token.h"
#include "core/note_file.h"
#include "core/palette.h"
#include "core/user_defaults.h"
#include "notes/note_views.h"
#include "notes/sticky_controller.h"
#include "support/fake_memo_cloud.h"
#include "support/fake_service_server.h"
#include "support/qt_print.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <xcb/xcb.h>

namespace {

const QString invalidNotice = QStringLiteral("세트 이름이 유효하지 않습니다(영숫자·한글, 16자 이하)");

bool xdotool(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    return p.waitForFinished(15000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

xcb_connection_t* x11() {
    return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

// The child of the root window that holds a window: the window manager's frame of a top-level window,
// or the window itself where it has none (a menu).
xcb_window_t topOf(xcb_window_t w) {
    for (;;) {
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(x11(), xcb_query_tree(x11(), w), nullptr);
        if (!tree) return XCB_WINDOW_NONE;
        const xcb_window_t parent = tree->parent, root = tree->root;
        std::free(tree);
        if (parent == root || parent == XCB_WINDOW_NONE) return w;
        w = parent;
    }
}

// Where the pointer is and the child of the root window under it, as the X server has them now: what
// a click there reaches.
struct Pointer {
    QPoint at;
    xcb_window_t top = XCB_WINDOW_NONE;
};
std::optional<Pointer> pointer() {
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x11())).data->root;
    xcb_query_pointer_reply_t* p = xcb_query_pointer_reply(x11(), xcb_query_pointer(x11(), root), nullptr);
    if (!p) return {};
    const Pointer out{QPoint(p->root_x, p->root_y), p->child};
    std::free(p);
    return out;
}

bool clickAt(QWidget* on, QPoint at) {
    const QPoint g = on->mapToGlobal(at);
    const std::optional<Pointer> now = pointer();
    if (!now) return false;
    // --sync waits for a move, so never for a move to where the pointer is already.
    if (now->at != g && !xdotool({"mousemove", "--sync", QString::number(g.x()), QString::number(g.y())}))
        return false;
    // A window closed a moment ago covers the point until the window manager has taken its frame down,
    // which a busy machine delays: a click then reaches that frame, never this window.
    const xcb_window_t target = topOf(xcb_window_t(on->window()->winId()));
    if (!QTest::qWaitFor(
            [&] {
                const std::optional<Pointer> p = pointer();
                return p && p->top == target;
            },
            15000))
        return false;
    return xdotool({"click", "1"});
}

// This X session's window manager: the openbox started with our display.
pid_t windowManager() {
    const QByteArray display = "DISPLAY=" + qgetenv("DISPLAY");
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm("/proc/" + pid + "/comm"), environ("/proc/" + pid + "/environ");
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != "openbox") continue;
        if (environ.open(QIODevice::ReadOnly) && environ.readAll().split('\0').contains(display))
            return pid.toInt();
    }
    return 0;
}

// The window manager stopped for a while, as a busy machine holds it up: what the application asks
// of it, and the frames of windows just closed, wait until it runs again.
class HeldUp {
public:
    HeldUp(pid_t wm, int ms) : wm_(wm) {
        if (wm_ <= 0) return;
        ::kill(wm_, SIGSTOP);
        QTimer::singleShot(ms, [wm] { ::kill(wm, SIGCONT); });
    }
    ~HeldUp() {
        if (wm_ > 0) ::kill(wm_, SIGCONT);
    }

private:
    pid_t wm_;
};

bool clickOn(QWidget* w) {
    return clickAt(w, w->rect().center());
}

// Each non-ASCII character on a keycode of its own, before any key is pressed.
bool mapCharacters(const QString& text) {
    QStringList args;
    int keycode = 200;
    QSet<uint> seen;
    for (const uint u : text.toUcs4()) {
        if (u < 0x80 || seen.contains(u)) continue;
        seen.insert(u);
        args << "-e" << QStringLiteral("keycode %1 = U%2").arg(keycode++).arg(u, 4, 16, QChar('0'));
    }
    return QProcess::execute(QStringLiteral("xmodmap"), args) == 0;
}

QAction* find(const QMenu* menu, const QString& text) {
    for (QAction* a : menu->actions())
        if (a->text() == text) return a;
    return nullptr;
}

QStringList ids(const QList<QJsonObject>& items) {
    QStringList out;
    for (const QJsonObject& o : items)
        out << o.value("id").toString();
    out.sort();
    return out;
}

// The real delegate, with the messages it would show kept for the test.
class NoticedApp : public AppDelegate {
public:
    QStringList notices;
    void notifyUser(const QString& message, StickyController*) override { notices << message; }
};

class X11SetMove : public testing::Test {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "runs under Xvfb and a keyring: ctest -R x11_set_move_restart";
        LocalTombstones::reloadForTesting();
        token = cloud.issueToken("u1", nowSeconds() + 3600);
        LumoraSession& s = LumoraSession::shared();
        s.lumoraId = QStringLiteral("u1");
        s.token = QStringLiteral("t1");
        s.memoOwner = QStringLiteral("u1");
        s.memoToken = token;
        userDefaults()->setValue("lumora.sticker.onboarded", true);
        LoadedSets::set({"Work"});
        app = std::make_unique<NoticedApp>();
        CloudSyncParts parts = CloudSyncParts::standard();
        const MemoEndpoint at{cloud.memoBase(), [](int) { return 0.01; }};
        parts.endpoint = [at] { return at; };
        app->useCloudSync(parts);
    }
    void TearDown() override {
        app.reset();
        LumoraSession& s = LumoraSession::shared();
        s.lumoraId = s.token = s.memoOwner = s.memoToken = std::nullopt;
        waitUntil([] { return false; }, 50);
        SyncLedger::reset();
    }

    StickyController* note(const QString& id, const QString& text, double x) {
        NoteInit init;
        init.id = id;
        init.fields.color = PALETTE[0].color;
        init.frame = {x, 500, 300, 220};
        init.text = text;
        init.app = app.get();
        auto* c = new StickyController(init);
        app->notes.append(c);
        c->window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(c->window));
        return c;
    }

    // The link button, then "세트로 이동": the open submenu.
    QMenu* openSetMenu(StickyController* n) {
        n->window->raise();
        n->window->activateWindow();
        if (!clickOn(n->linkButton)) return nullptr;
        QMenu* links = nullptr;
        if (!QTest::qWaitFor(
                [&] { return (links = qobject_cast<QMenu*>(QApplication::activePopupWidget())); }, 15000))
            return nullptr;
        if (!QTest::qWaitForWindowExposed(links, 15000)) return nullptr;
        QAction* item = find(links, QStringLiteral("세트로 이동"));
        if (!item || !clickAt(links, links->actionGeometry(item).center())) return nullptr;
        QMenu* sets = item->menu();
        if (!QTest::qWaitFor([&] { return sets->isVisible(); }, 15000) ||
            !QTest::qWaitForWindowExposed(sets, 15000))
            return nullptr;
        return sets;
    }
    bool pick(QMenu* sets, const QString& text) {
        QAction* item = find(sets, text);
        return item && clickAt(sets, sets->actionGeometry(item).center());
    }
    NewSetPrompt* openPrompt(StickyController* n) {
        QMenu* sets = openSetMenu(n);
        if (!sets || !pick(sets, QStringLiteral("새 세트…"))) return nullptr;
        // The one shown: a prompt closed a moment ago waits for its deletion beside it.
        NewSetPrompt* prompt = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                for (NewSetPrompt* p : n->window->findChildren<NewSetPrompt*>())
                    if (p->isVisible()) prompt = p;
                return prompt != nullptr;
            },
            15000);
        return prompt && QTest::qWaitForWindowExposed(prompt, 15000) ? prompt : nullptr;
    }

    FakeServiceServer server;
    FakeMemoCloud cloud{server};
    QString token;
    std::unique_ptr<NoticedApp> app;
};

TEST_F(X11SetMove, MenuMovesIntoLoadedAndNewSetsAndTheNoteFileKeepsThemAfterARestart) {
    const QString newSet = QStringLiteral("새세트");
    ASSERT_TRUE(mapCharacters(newSet + QStringLiteral("공용")));
    StickyController* moving = note("MOVE1", "옮길 메모", 60);
    StickyController* fresh = note("NEW1", "새 세트로", 420);
    StickyController* staying = note("STAY", "그대로", 780);
    app->saveNow();
    QTest::qWait(300); // the keymap change has reached the application

    // A loaded set, from the menu.
    QMenu* sets = openSetMenu(moving);
    ASSERT_TRUE(sets);
    ASSERT_TRUE(find(sets, "공용")->isChecked());
    ASSERT_TRUE(pick(sets, "Work"));
    const QString workKey = LumoraMemoAPI::mergeKeyFor("Work");
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return ids(cloud.items("u1", workKey)) == QStringList{"MOVE1"}; }, 10000));
    EXPECT_EQ(moving->fields.setName, "Work");

    // A new set with a Hangul name: the prompt stays above its note and the other notes keep working.
    NewSetPrompt* prompt = openPrompt(fresh);
    ASSERT_TRUE(prompt);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    ASSERT_TRUE(prompt->windowHandle());
    EXPECT_EQ(prompt->windowHandle()->transientParent(), fresh->window->windowHandle())
        << "held above its note";
    ASSERT_TRUE(clickAt(staying->textView->viewport(), {40, 20}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return staying->textView->hasFocus(); }, 15000));
    ASSERT_TRUE(xdotool({"key", "--delay", "40", "ctrl+End", "x"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return staying->textView->text() == "그대로x"; }, 15000))
        << staying->textView->text().toStdString();
    ASSERT_TRUE(prompt->isVisible());
    ASSERT_TRUE(clickOn(prompt->field));
    ASSERT_TRUE(QTest::qWaitFor([&] { return prompt->field->hasFocus(); }, 15000));
    ASSERT_TRUE(xdotool({"type", "--delay", "40", newSet}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return prompt->field->text() == newSet; }, 15000))
        << prompt->field->text().toStdString();
    ASSERT_TRUE(xdotool({"key", "Return"}));
    const QString newKey = LumoraMemoAPI::mergeKeyFor(newSet);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return ids(cloud.items("u1", newKey)) == QStringList{"NEW1"}; }, 10000));
    EXPECT_EQ(fresh->fields.setName, newSet);
    EXPECT_EQ(LoadedSets::get(), (QStringList{"Work", newSet}));
    EXPECT_TRUE(app->notices.isEmpty());

    // Invalid names move nothing and say why in the prompt, which keeps what was typed; the last one
    // through a click on "만들기".
    const QStringList cloudKeys = cloud.keys("u1");
    const QStringList invalid{QStringLiteral("공용"), "abcdefghijklmnopq", "a/b"};
    const pid_t wm = windowManager();
    ASSERT_GT(wm, 0) << "no window manager found for this display";
    std::optional<HeldUp> held;
    for (const QString& typed : invalid) {
        SCOPED_TRACE(typed.toStdString());
        app->notices.clear();
        NewSetPrompt* p = openPrompt(staying);
        ASSERT_TRUE(p);
        ASSERT_TRUE(clickOn(p->field));
        ASSERT_TRUE(QTest::qWaitFor([&] { return p->field->hasFocus(); }, 15000));
        ASSERT_TRUE(xdotool({"type", "--delay", "40", typed}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return p->field->text() == typed; }, 15000))
            << p->field->text().toStdString();
        QPointer<NewSetPrompt> open(p);
        ASSERT_TRUE(typed == invalid.last() ? clickOn(p->createButton) : xdotool({"key", "Return"}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return open && open->reason->isVisible(); }, 15000));
        EXPECT_EQ(open->reason->text(), invalidNotice);
        EXPECT_TRUE(open->isVisible());
        EXPECT_EQ(open->field->text(), typed);
        EXPECT_TRUE(app->notices.isEmpty());
        EXPECT_EQ(staying->fields.setName, std::nullopt);
        // Once, the window manager held up as the prompt closes: its frame stays over the link button
        // while the next prompt is asked for.
        if (typed == invalid.first()) held.emplace(wm, 1500);
        open->cancelButton->click();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !open || !open->isVisible(); }, 15000));
    }
    QTest::qWait(300);
    EXPECT_EQ(cloud.keys("u1"), cloudKeys) << "nothing was sent anywhere new";
    EXPECT_EQ(LoadedSets::get(), (QStringList{"Work", newSet}));
    const QString store = app->storeURL;
    for (StickyController* c : app->notes)
        c->window->hide();
    app.reset(); // no quit save: the moves were written when they were made

    // The application itself on the same home, logged in through the keychain: it pulls the sets
    // it loads, new one included, and its note file keeps each note where it was moved.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LUMORA_KC_SERVICE", "org.lumora.memo.test.setmove");
    env.insert("LUMORA_MEMO_BASE", cloud.memoBase());
    env.insert("LUMORA_IDP_BASE", cloud.idpBase());
    QProcess seed;
    seed.setProcessEnvironment(env);
    seed.start(ZR_SYNC_PEER, {"seed", token});
    ASSERT_TRUE(seed.waitForFinished(30000) && seed.exitCode() == 0)
        << seed.readAllStandardError().toStdString();
    const auto pulledKeys = [&] {
        QSet<QString> keys;
        for (const ReceivedRequest& r : server.requests("memo", "/api/merge"))
            if (r.method == "GET") keys.insert(QString::fromUtf8(r.query));
        return keys;
    };
    const qsizetype pullsBefore = server.requests("memo", "/api/merge").size();
    QProcess relaunched;
    relaunched.setProcessEnvironment(env);
    relaunched.setProcessChannelMode(QProcess::ForwardedChannels);
    relaunched.start(ZR_APP_BINARY, {});
    ASSERT_TRUE(relaunched.waitForStarted(10000));
    const auto pulledAfterRestart = [&](const QString& key) {
        const QList<ReceivedRequest> all = server.requests("memo", "/api/merge");
        for (qsizetype i = pullsBefore; i < all.size(); ++i)
            if (all[i].method == "GET" && QString::fromUtf8(all[i].query).contains("key=" + key)) return true;
        return false;
    };
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return pulledAfterRestart(newKey) && pulledAfterRestart(workKey); }, 20000))
        << "pulled: " << QStringList(pulledKeys().values()).join(' ').toStdString();
    QTest::qWait(1500); // the launch pull merged and saved
    relaunched.terminate();
    ASSERT_TRUE(relaunched.waitForFinished(20000));
    EXPECT_EQ(relaunched.exitStatus(), QProcess::NormalExit);

    const NoteFile::LoadResult file = NoteFile::load(store, 0);
    QHash<QString, std::optional<QString>> setOf;
    for (const NoteData& d : file.notes)
        setOf.insert(d.id, d.setName);
    EXPECT_EQ(setOf.size(), 3);
    EXPECT_EQ(setOf.value("MOVE1"), "Work");
    EXPECT_EQ(setOf.value("NEW1"), newSet);
    EXPECT_TRUE(setOf.contains("STAY"));
    EXPECT_EQ(setOf.value("STAY"), std::nullopt);
    EXPECT_EQ(ids(cloud.items("u1", "sticky")), (QStringList{"STAY"}));
    EXPECT_EQ(ids(cloud.items("u1", workKey)), QStringList{"MOVE1"});
    EXPECT_EQ(ids(cloud.items("u1", newKey)), QStringList{"NEW1"});
    EXPECT_TRUE(ids(cloud.items("u1", "sticky_sets")).contains(newSet)) << "registered in the set registry";
}

} // namespace
