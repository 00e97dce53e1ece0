// The village sticker against its fake service.
#include "fake_village_service.h"
#include "feature_fixture.h"
#include "support/qt_print.h"

#include "features/village_sticker.h"

#include <QTest>

namespace {

// Drives a village sticker through its form text and button clicks, with a fake HTTP service
// answering. Opening a sticker sends a look-around by itself, so a test sets up the fake's state
// first, and the opener returns once that reply is in. Each later action types into the form,
// presses the run button and waits for the reply. Tests then compare the form's lines with what
// the service received. Request counts therefore include the opening look-around.
struct VillageFixture : FeatureFixture {
    // Members are built before this body runs, so the fake already has its base address.
    VillageFixture() { featureServices().village = {village.base()}; }

    StickyController* openVillage() {
        StickyController* note = open(StickerFeatureKind::village);
        EXPECT_TRUE(note);
        EXPECT_TRUE(waitUntil([&] { return !note->feature->busy; }, 10000));
        settle();
        return note;
    }
    bool act(StickyController* note, const QString& action) {
        featureSetLine(note, "행동:", "행동: " + action);
        // Counted before the click, so an earlier request cannot pass for this one. The wait needs
        // both a new request and an idle sticker.
        const qsizetype before = sent();
        if (!click(note, "<실행>")) return false;
        const bool done = waitUntil([&] { return sent() > before && !note->feature->busy; }, 10000);
        settle();
        return done;
    }
    qsizetype sent() const { return server.requests("village", "/village/api/action").size(); }
    static QStringList results(StickyController* note) {
        const QStringList lines = text(note).split('\n');
        return lines.mid(3, lines.size() - 6);
    }

    FakeVillageService village{server};
};

} // namespace

TEST(VillageSticker, LooksAroundAsOwnerOrGuest) {
    VillageFixture f;
    f.village.setBelongings("guest", {"사과", "열쇠"});
    StickyController* note = f.openVillage();
    ASSERT_EQ(f.village.actions().size(), 1);
    EXPECT_EQ(f.village.actions()[0], (QPair<QString, QString>{"guest", "상태"}));
    EXPECT_FALSE(f.server.requests("village", "/village/api/action")[0].jsonBody().contains("token"));
    EXPECT_EQ(f.line(note, "현재 위치:"), "현재 위치: 광장");
    EXPECT_EQ(f.lastLine(note), "소지품: 사과, 열쇠");
    EXPECT_EQ(VillageFixture::results(note), QStringList{"둘러봤습니다"});

    // No owner change within 0.8 s: one look-around only.
    f.clock.advance(1);
    // The clock is virtual but the fake's traffic is real, so a stray second request gets real
    // time to arrive before the count.
    QTest::qWait(100);
    EXPECT_EQ(f.village.actions().size(), 1);
    f.app.closeFeatureNote(note);
    f.settle();

    // A log-in within 0.8 s: a second look-around under the new owner.
    f.open(StickerFeatureKind::village);
    f.logIn("kim", "T-kim");
    f.clock.advance(0.8);
    // Three in all: one from the first sticker, one from reopening, one from the log-in.
    ASSERT_TRUE(waitUntil([&] { return f.village.actions().size() == 3; }, 5000));
    EXPECT_EQ(f.village.actions()[2], (QPair<QString, QString>{"kim", "상태"}));
}

TEST(VillageSticker, RepliesFillTheForm) {
    VillageFixture f;
    StickyController* note = f.openVillage();
    // The cases share one sticker and run in order: a reply without a place or belongings must
    // leave the previous case's values standing.
    struct Case {
        const char* name;
        FakeReply reply;
        QString place, inventory;
        QStringList newResults;
        QString action;
    } cases[] = {
        {"ok: place, belongings, result, no hint",
         FakeReply::json(200,
                         R"({"ok":true,"결과":"시장 도착","위치":"시장","소지품":["빵","검"],"힌트":"h"})"),
         "현재 위치: 시장",
         "소지품: 빵, 검",
         {"시장 도착"},
         "행동: "},
        {"error then hint",
         FakeReply::json(200, R"({"ok":false,"error":"막힘","힌트":"돌아가기"})"),
         "현재 위치: 시장",
         "소지품: 빵, 검",
         {"막힘", "힌트: 돌아가기"},
         "행동: "},
        {"belongings with line breaks",
         FakeReply::json(200, R"({"ok":1,"소지품":["a\nb","<실행>\u2028c"],"위치":"숲\r속"})"),
         "현재 위치: 숲 속",
         "소지품: a b, <실행> c",
         {},
         "행동: "},
        {"not JSON",
         FakeReply::html(200, "<html>"),
         "현재 위치: 숲 속",
         "소지품: a b, <실행> c",
         {"마을 서버 연결 실패"},
         "행동: 가기"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        f.server.route("village", "POST", "/village/api/action", {c.reply});
        const QStringList before = VillageFixture::results(note);
        ASSERT_TRUE(f.act(note, "가기"));
        EXPECT_FALSE(note->feature->busy);
        EXPECT_EQ(f.line(note, "현재 위치:"), c.place);
        EXPECT_EQ(f.lastLine(note), c.inventory);
        EXPECT_EQ(f.line(note, "행동:"), c.action);
        // Only the newest three results stay. After the first case there are two; the refusal adds
        // two more, making four, so the oldest goes.
        QStringList expected = before + c.newResults;
        while (expected.size() > 3)
            expected.removeFirst();
        if (!c.newResults.isEmpty()) {
            EXPECT_EQ(VillageFixture::results(note), expected);
        }
        // Six fixed lines plus at least one result line: two results give 8 lines, three give 9.
        EXPECT_EQ(f.text(note).split('\n').size(), 4 + 3 + std::max<qsizetype>(1, expected.size()) - 1);
    }
    EXPECT_EQ(f.server.requests("village", "/village/api/action").last().jsonBody().value("text"), "가기");
}

TEST(VillageSticker, TenHintedRefusalsKeepThreeResultsAndTheFormsLength) {
    VillageFixture f;
    StickyController* note = f.openVillage();
    // Each refusal adds an error and a hint, so the three kept are the hint of action 8, then the
    // error and hint of action 9.
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(f.act(note, QString("춤추기 %1").arg(i)));
    const QStringList lines = f.text(note).split('\n');
    ASSERT_EQ(lines.size(), 9) << f.text(note).toStdString();
    EXPECT_EQ(
        VillageFixture::results(note),
        (QStringList{"힌트: 이동: <건물>로 가기", "알 수 없는 행동: 춤추기 9", "힌트: 이동: <건물>로 가기"}));
    EXPECT_EQ(lines[6], "힌트: 이동: [건물]로 가기 · 교환: [A]를 [B]로 바꾸기") << "no button-like words";
    EXPECT_EQ(lines[7], "<실행>  <마을 열기>");
    // The buttons are still the form's.
    ASSERT_TRUE(f.click(note, "<마을 열기>"));
    ASSERT_EQ(f.opened.size(), 1);
    EXPECT_TRUE(f.opened[0].toString().endsWith("/village.html"));
}

TEST(VillageSticker, TypingDuringAnActionIsKept) {
    VillageFixture f;
    StickyController* note = f.openVillage();
    // Set after opening, so only the action is slowed and the sticker is still busy when the next
    // text is typed.
    f.village.delay(300);
    featureSetLine(note, "행동:", "행동:  시장로 가기\t");
    ASSERT_TRUE(f.click(note, "<실행>"));
    EXPECT_TRUE(note->feature->busy);
    featureSetLine(note, "행동:", "행동: 다음 것");
    ASSERT_TRUE(waitUntil([&] { return !note->feature->busy; }, 5000));
    f.settle();
    EXPECT_EQ(f.village.actions().last().second, "시장로 가기");
    // An answered action normally empties this line; text changed in the meantime must survive.
    EXPECT_EQ(f.line(note, "행동:"), "행동: 다음 것");
    EXPECT_EQ(f.line(note, "현재 위치:"), "현재 위치: 시장");
}
