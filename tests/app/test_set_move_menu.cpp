// The link menu's "세트로 이동": the sets offered, the move it makes, and the prompt for a new set.
#include "account/local_tombstones.h"
#include "account/lumora_session.h"
#include "account/note_sets.h"
#include "account/set_move_menu.h"
#include "account/sync_ledger.h"
#include "core/memo_token.h"
#include "core/note_file.h"
#include "notes/feature_state.h"
#include "notes/note_views.h"
#include "support/fake_memo_cloud.h"
#include "support/fake_screens.h"
#include "support/fake_service_server.h"
#include "support/qt_print.h"
#include "support/recording_app.h"

#include <QAction>
#include <QApplication>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

const QString invalidNotice = QStringLiteral("세트 이름이 유효하지 않습니다(영숫자·한글, 16자 이하)");

class SetsApp : public RecordingApp {
public:
    std::optional<QString> host = QStringLiteral("HOSTA");
    std::optional<QString> hostSetName() const override { return host; }
};

QAction* find(const QMenu* menu, const QString& text) {
    for (QAction* a : menu->actions())
        if (a->text() == text) return a;
    return nullptr;
}

// "—" for a separator, "✓ " before a checked entry.
QStringList shown(const QMenu* menu) {
    QStringList out;
    for (QAction* a : menu->actions())
        out << (a->isSeparator() ? QStringLiteral("—")
                                 : (a->isChecked() ? QStringLiteral("✓ ") : QString()) + a->text());
    return out;
}

QStringList ids(const QList<QJsonObject>& items) {
    QStringList out;
    for (const QJsonObject& o : items)
        out << o.value("id").toString();
    out.sort();
    return out;
}

// The set names the set registry was asked to register, one per request, in the order received.
QStringList registered(const FakeServiceServer& server) {
    QStringList names;
    for (const ReceivedRequest& r : server.requests("memo", "/api/merge")) {
        const QJsonObject body = r.jsonBody();
        if (r.method != "POST" || body.value("key") != "sticky_sets") continue;
        for (const QJsonValue& item : body.value("items").toArray())
            names << item.toObject().value("id").toString();
    }
    return names;
}

class SetMoveMenu : public testing::Test {
protected:
    void SetUp() override {
        LocalTombstones::reloadForTesting();
        LumoraSession& s = LumoraSession::shared();
        s.memoOwner = QStringLiteral("u1");
        s.memoToken = cloud.issueToken("u1", nowSeconds() + 3600);
        CloudSyncParts parts = CloudSyncParts::standard();
        const MemoEndpoint at{cloud.memoBase(), [](int) { return 0.01; }};
        parts.endpoint = [at] { return at; };
        parts.hostSet = [this] { return app.host; };
        parts.presentReauth = [this](const StickerAuthRequest&, StickerAuthCompletion) { ++reauths; };
        app.useCloudSync(parts);
    }
    void TearDown() override {
        LumoraSession& s = LumoraSession::shared();
        s.memoOwner = s.memoToken = std::nullopt;
        waitUntil([] { return false; }, 50); // replies in flight land before the cloud goes
        SyncLedger::reset();
    }
    // The link menu's set submenu, as the link button shows it.
    static QMenu* setMenu(StickyController* n, QMenu& linkMenu) {
        n->populateLinkMenu(&linkMenu);
        QAction* item = find(&linkMenu, QStringLiteral("세트로 이동"));
        return item ? item->menu() : nullptr;
    }
    // Opens the prompt from the note's menu; the test types and answers it.
    NewSetPrompt* openPrompt(StickyController* n) {
        QMenu links;
        QMenu* sets = setMenu(n, links);
        if (!sets) return nullptr;
        find(sets, QStringLiteral("새 세트…"))->trigger();
        for (NewSetPrompt* p : n->window->findChildren<NewSetPrompt*>())
            if (p->isVisible()) return p;
        return nullptr;
    }

    FakeScreens screens{{{"MAIN", {0, 0, 1400, 900}, {0, 0, 1400, 875}}}};
    FakeServiceServer server;
    FakeMemoCloud cloud{server};
    SetsApp app;
    int reauths = 0;
};

TEST_F(SetMoveMenu, OffersTheSharedHostAndLoadedSetsWithTheNotesSetChecked) {
    struct Case {
        const char* name;
        std::optional<QString> noteSet, host;
        QStringList loaded, sets; // the entries before the separator
    };
    const std::optional<QString> none;
    const Case cases[] = {
        {"shared note", none, "HOSTA", {"Work", "집"}, {"✓ 공용", "이 컴퓨터(HOSTA)", "Work", "집"}},
        {"host set, also stored as loaded",
         "HOSTA",
         "HOSTA",
         {"HOSTA", "Work"},
         {"공용", "✓ 이 컴퓨터(HOSTA)", "Work"}},
        {"loaded set, stored order",
         "집",
         "HOSTA",
         {"집", "Work"},
         {"공용", "이 컴퓨터(HOSTA)", "✓ 집", "Work"}},
        {"no host set name", "Work", none, {"Work"}, {"공용", "✓ Work"}},
        {"empty name is the shared set", "", "HOSTA", {}, {"✓ 공용", "이 컴퓨터(HOSTA)"}},
        {"set not offered here", "Old", "HOSTA", {"Work"}, {"공용", "이 컴퓨터(HOSTA)", "Work"}},
        {"repeated and empty stored names", "Work", none, {"Work", "", "Work"}, {"공용", "✓ Work"}},
        {"registry name with an ampersand", none, none, {"R&D"}, {"✓ 공용", "R&&D"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app.host = c.host;
        LoadedSets::set(c.loaded);
        StickyController* n = app.add("N", "메모");
        n->fields.setName = c.noteSet;
        QMenu links;
        QMenu* sets = setMenu(n, links);
        ASSERT_TRUE(sets);
        // Also with no other note to link to.
        EXPECT_EQ(shown(&links), (QStringList{"연결할 다른 메모가 없습니다", "—", "세트로 이동"}));
        EXPECT_TRUE(sets->menuAction()->isEnabled());
        EXPECT_EQ(shown(sets), (c.sets + QStringList{"—", "새 세트…"}));
        for (QAction* a : sets->actions()) {
            if (a->isSeparator() || a->text() == "새 세트…") continue;
            const QVariantMap data = a->data().toMap();
            EXPECT_EQ(data.value("noteId").toString(), "N");
            EXPECT_EQ(data.contains("setName"), a->text() != "공용") << a->text().toStdString();
        }
        app.removeFromList(n);
        delete n;
    }
}

TEST_F(SetMoveMenu, AbsentFromFormsAndStickersAndDisabledWhileLoggedOut) {
    struct Case {
        const char* name;
        std::function<void(StickyController*)> make;
    };
    const Case forms[] = {
        {"log-in sticker", [](StickyController* n) { n->login.mode = true; }},
        {"feed sticker", [](StickyController* n) { n->feed.mode = true; }},
        {"report sticker", [](StickyController* n) { n->reportMode = true; }},
        {"feature sticker",
         [](StickyController* n) {
             n->feature = std::make_shared<StickerFeatureState>(StickerFeatureKind::wallet);
         }},
    };
    app.add("OTHER", "다른 메모");
    for (const Case& c : forms) {
        SCOPED_TRACE(c.name);
        StickyController* n = app.add("F", "양식");
        c.make(n);
        QMenu links;
        n->populateLinkMenu(&links);
        EXPECT_FALSE(find(&links, "세트로 이동"));
        EXPECT_EQ(links.actions().last()->text(), "연결된 메모 모두 보기");
        n->feature.reset();
        app.removeFromList(n);
        delete n;
    }

    // Logged out the item is there, greyed: a move needs the memo token.
    StickyController* n = app.add("N", "메모");
    LumoraSession::shared().memoToken.reset();
    QMenu links;
    QMenu* sets = setMenu(n, links);
    ASSERT_TRUE(sets);
    EXPECT_FALSE(sets->menuAction()->isEnabled());
    EXPECT_EQ(shown(&links).mid(shown(&links).size() - 2), (QStringList{"—", "세트로 이동"}));
}

TEST_F(SetMoveMenu, PickingMovesTheNoteAndAClosedNoteIsLeftAlone) {
    LoadedSets::set({"Work"});
    StickyController* n = app.add("N", "옮길 메모");
    StickyController* gone = app.add("GONE", "닫힐 메모");
    QMenu links;
    QMenu* sets = setMenu(n, links);
    ASSERT_TRUE(sets);
    find(sets, "Work")->trigger();
    EXPECT_EQ(n->fields.setName, "Work");
    EXPECT_EQ(n->scopeButton->toolTip(), "이 컴퓨터에서만 보임(세트: Work) — 클릭하면 모든 컴퓨터로")
        << "the badge follows at once";
    const NoteFile::LoadResult file = NoteFile::load(app.storeURL, 0);
    ASSERT_EQ(file.notes.size(), 2);
    EXPECT_EQ(file.notes[0].setName, "Work") << "saved at once";
    const QString workKey = LumoraMemoAPI::mergeKeyFor("Work");
    EXPECT_TRUE(waitUntil([&] { return ids(cloud.items("u1", workKey)) == QStringList{"N"}; }, 5000));

    // Back to the shared set from a fresh menu.
    QMenu again;
    find(setMenu(n, again), "공용")->trigger();
    EXPECT_EQ(n->fields.setName, std::nullopt);
    EXPECT_TRUE(waitUntil([&] { return ids(cloud.items("u1", "sticky")).contains("N"); }, 5000));

    // A note closed while its menu was open: its entries do nothing.
    QMenu stale;
    QMenu* staleSets = setMenu(gone, stale);
    app.removeFromList(gone);
    delete gone;
    ASSERT_TRUE(waitUntil([&] { return app.cloudSync().requestsInFlight() == 0; }, 5000));
    QTest::qWait(200);
    const int posts = cloud.mergePosts();
    find(staleSets, "Work")->trigger();
    find(staleSets, "새 세트…")->trigger();
    QTest::qWait(200);
    EXPECT_EQ(cloud.mergePosts(), posts);
    EXPECT_FALSE(ids(cloud.items("u1", workKey)).contains("GONE"));

    // An expired token: the move says why and asks for the log-in, as the scope badge does.
    LumoraSession::shared().memoToken = cloud.issueToken("u1", nowSeconds() - 10);
    QMenu expired;
    QMenu* expiredSets = setMenu(n, expired);
    EXPECT_TRUE(expiredSets->menuAction()->isEnabled());
    find(expiredSets, "Work")->trigger();
    EXPECT_EQ(n->fields.setName, std::nullopt);
    EXPECT_EQ(reauths, 1);
    EXPECT_EQ(cloud.mergePosts(), posts);
}

// A move registers its set in the cloud's registry with one request, however many pushes follow.
TEST_F(SetMoveMenu, AMoveRegistersItsSetOnce) {
    LoadedSets::set({"Work"});
    StickyController* n = app.add("N", "옮길 메모");
    QMenu links;
    find(setMenu(n, links), "Work")->trigger();
    const QString workKey = LumoraMemoAPI::mergeKeyFor("Work");
    ASSERT_TRUE(waitUntil([&] { return ids(cloud.items("u1", workKey)) == QStringList{"N"}; }, 10000));
    ASSERT_TRUE(waitUntil([&] { return app.cloudSync().requestsInFlight() == 0; }, 10000));
    QTest::qWait(300); // a push the replies start
    EXPECT_EQ(registered(server).count("Work"), 1) << registered(server).join(' ').toStdString();
}

TEST_F(SetMoveMenu, NewSetPromptMovesOnlyToAValidName) {
    struct Case {
        const char* name;
        QString typed;
        std::optional<QString> movedTo; // none: refused, with the reason in the prompt
    };
    const Case cases[] = {
        {"reserved name", "공용", std::nullopt},
        {"17 letters", "abcdefghijklmnopq", std::nullopt},
        {"slash", "a/b", std::nullopt},
        {"blank", " \t ", std::nullopt},
        {"combining accent", "e\u0301", std::nullopt},
        {"Hangul, blanks and tabs around", " \t새세트1\t ", "새세트1"},
        {"16 Hangul syllables", "가나다라마바사아자차카타파하가나", "가나다라마바사아자차카타파하가나"},
    };
    LoadedSets::set({"Work"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StickyController* n = app.add("N", "메모");
        NewSetPrompt* prompt = openPrompt(n);
        ASSERT_TRUE(prompt);
        EXPECT_TRUE(prompt->isVisible());
        EXPECT_FALSE(prompt->isModal());
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the other notes keep working";
        EXPECT_EQ(openPrompt(n), prompt) << "one prompt per note";
        app.notices.clear();
        prompt->field->setText(c.typed);
        QTest::keyClick(prompt->field, Qt::Key_Return);
        EXPECT_EQ(n->fields.setName, c.movedTo);
        EXPECT_TRUE(app.notices.isEmpty()) << "nothing away from the note";
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        if (c.movedTo) {
            EXPECT_TRUE(waitUntil([&] { return !n->window->findChild<NewSetPrompt*>(); }, 10000)) << "closed";
            EXPECT_EQ(LoadedSets::get(), (QStringList{"Work", *c.movedTo}));
            const QString key = LumoraMemoAPI::mergeKeyFor(*c.movedTo);
            EXPECT_TRUE(waitUntil([&] { return ids(cloud.items("u1", key)).contains("N"); }, 5000));
        } else {
            QTest::qWait(50);
            EXPECT_TRUE(prompt->isVisible()) << "kept open";
            EXPECT_EQ(prompt->field->text(), c.typed) << "with what was typed";
            EXPECT_TRUE(prompt->reason->isVisible());
            EXPECT_EQ(prompt->reason->text(), invalidNotice);
            EXPECT_EQ(LoadedSets::get(), QStringList{"Work"});
            QTest::keyClick(prompt->field, Qt::Key_Backspace);
            EXPECT_FALSE(prompt->reason->isVisible()) << "the reason goes once the name is mended";
            prompt->cancelButton->click();
        }
        LoadedSets::set({"Work"});
        app.removeFromList(n);
        delete n;
    }

    // "취소" moves nothing and says nothing; so does a prompt whose note was closed.
    StickyController* n = app.add("N", "메모");
    NewSetPrompt* prompt = openPrompt(n);
    prompt->field->setText("Home");
    prompt->cancelButton->click();
    QPointer<NewSetPrompt> second = openPrompt(n);
    ASSERT_NE(second.data(), nullptr);
    app.removeFromList(n);
    delete n;
    EXPECT_TRUE(QTest::qWaitFor([&] { return !second; }, 10000)) << "the prompt went with its note";
    EXPECT_TRUE(app.notices.isEmpty());
    EXPECT_EQ(LoadedSets::get(), QStringList{"Work"});
}

} // namespace
