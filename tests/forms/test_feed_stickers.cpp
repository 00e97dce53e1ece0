#include "core/lumora_config.h"
#include "core/palette.h"
#include "core/user_notice.h"
#include "form_fixture.h"
#include "forms/feed_sticker.h"

#include <QJsonDocument>

namespace {

QJsonObject json(const char* text) {
    return QJsonDocument::fromJson(text).object();
}

class FeedStickers : public FormsTest {
protected:
    // Opens the stickers of this reply through the application, as after a log-in.
    QList<StickyController*> present(const char* reply) {
        server.route("feed", "GET", "/api/feed", {FakeReply::json(200, QByteArray(reply))});
        const qsizetype before = app->notes.size();
        app->presentFeedStickers("kps");
        waitFor([&] { return app->notes.size() > before; });
        waitUntil([] { return false; }, 30);
        return app->notes.mid(before);
    }
};

} // namespace

TEST(FeedStickerRules, RepliesGiveTheirStickersInTheirSlots) {
    const auto newId = [] { return QStringLiteral("ABCDEFGH-1234"); };
    struct Case {
        const char* name;
        const char* reply;
        QStringList stickers; // kind:note id:slot
        QString text;         // of the last sticker, when given
    } cases[] = {
        {"all three",
         R"({"ok":true,"brand":{"id":"b1","제목":"T","본문":"B","보상설명":"R"},"event":{"id":"e1"},"crew":[]})",
         {"brand:feed-brand-b1:0", "event:feed-event-e1:1", "crew:feed-crew-ABCDEFGH:2"},
         ""},
        {"crew alone, empty",
         R"({"crew":[]})",
         {"crew:feed-crew-ABCDEFGH:0"},
         "크루소식\n\n(아직 소식이 없습니다)\n\n<소식 올리기>  <닫기>"},
        {"brand without id keeps its slot",
         R"({"brand":{"제목":"x"},"event":{"id":"e1"}})",
         {"event:feed-event-e1:1"},
         ""},
        {"crew as an object", R"({"crew":{"본문":"x"}})", {}, ""},
        {"brand id not a string", R"({"brand":{"id":7}})", {}, ""},
        {"count missing",
         R"({"event":{"id":"e","제목":"T","본문":"B"}})",
         {"event:feed-event-e:0"},
         "이벤트\n\nT\n\nB\n\n남은 쿠폰 ?장\n\n<쿠폰 받기>  <닫기>"},
        {"count a string",
         R"({"event":{"id":"e","남은쿠폰수":"7"}})",
         {"event:feed-event-e:0"},
         "이벤트\n\n\n\n\n\n남은 쿠폰 ?장\n\n<쿠폰 받기>  <닫기>"},
        {"count 7",
         R"({"event":{"id":"e","남은쿠폰수":7}})",
         {"event:feed-event-e:0"},
         "이벤트\n\n\n\n\n\n남은 쿠폰 7장\n\n<쿠폰 받기>  <닫기>"},
        {"count 2.9",
         R"({"event":{"id":"e","남은쿠폰수":2.9}})",
         {"event:feed-event-e:0"},
         "이벤트\n\n\n\n\n\n남은 쿠폰 2장\n\n<쿠폰 받기>  <닫기>"},
        {"five posts, the second without text",
         R"({"crew":[{"본문":"하나"},{"x":1},{"본문":"셋"},{"본문":"넷"},{"본문":"다섯"}]})",
         {"crew:feed-crew-ABCDEFGH:0"},
         "크루소식\n\n하나\n---\n셋\n\n<소식 올리기>  <닫기>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<FeedStickerSpec> specs = feedStickersFrom(json(c.reply), newId);
        QStringList got;
        for (const FeedStickerSpec& s : specs)
            got << s.kind + ":" + s.noteId + ":" + QString::number(s.slot);
        EXPECT_EQ(got, c.stickers);
        if (!c.text.isEmpty() && !specs.isEmpty()) {
            EXPECT_EQ(specs.last().text, c.text);
        }
    }
    const FeedStickerSpec brand = feedStickersFrom(
        json(R"({"brand":{"id":"b","제목":"T","본문":"B","보상설명":"R","링크":"https://x.test"}})"),
        newId)[0];
    EXPECT_EQ(brand.text, "브랜드 소식\n\nT\n\nB\n\nR\n\n<공유링크 만들기>  <자세히>  <닫기>");
    EXPECT_EQ(brand.brandLink, "https://x.test");
    // One row under the middle of the visible frame (y up), slot 1 centred, 20 points apart.
    const ScreenRect vf{0, 25, 1400, 875};
    EXPECT_EQ(feedStickerFrame(vf, 0), (ScreenRect{700 - 380, 462.5 - 370, 240, 220}));
    EXPECT_EQ(feedStickerFrame(vf, 1), (ScreenRect{700 - 120, 462.5 - 370, 240, 220}));
}

TEST_F(FeedStickers, ShareAndCouponAnswerOnTheStickerAndEveryTokenIsDeadWhileBusy) {
    const auto stickers = present(R"({"ok":true,"brand":{"id":"b1"},"event":{"id":"e1"}})");
    ASSERT_EQ(stickers.size(), 2);
    StickyController* brand = stickers[0];
    StickyController* event = stickers[1];
    EXPECT_EQ(brand->fields.color, PALETTE[1].color);
    EXPECT_TRUE(brand->feed.mode && event->feed.mode);
    EXPECT_EQ(brand->frame().x, 320);
    EXPECT_NEAR(brand->frame().y, 67.5, 1) << "y up: below the middle";

    QStringList alerts;
    UserNotice::setAlertSink([&](const QString& m) { alerts << m; });
    server.route("feed", "POST", "/api/share/create",
                 {FakeReply::json(200, R"({"ok":true,"sid":"S1"})").delayed(300)});
    click(brand, "<공유링크 만들기>");
    ASSERT_TRUE(brand->feed.busy);
    click(brand, "<공유링크 만들기>");
    click(brand, "<닫기>");
    EXPECT_TRUE(app->notes.contains(brand)) << "<닫기> is dead while busy";
    ASSERT_TRUE(waitFor([&] { return !brand->feed.busy; }));
    EXPECT_EQ(sent("feed", "/api/share/create").size(), 1);
    EXPECT_EQ(sent("feed", "/api/share/create")[0].jsonBody(),
              (QJsonObject{{"owner", ""}, {"brand_id", "b1"}}));
    const QString link = LumoraConfig::feedPublicBase() + "/api/share/landing?sid=S1";
    EXPECT_TRUE(brand->textView->text().endsWith("\n공유링크(클립보드 복사됨): " + link));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), link);
    EXPECT_EQ(alerts, QStringList{"공유링크가 클립보드에 복사되었습니다"});
    UserNotice::setAlertSink({});
    click(brand, "<닫기>");
    EXPECT_FALSE(app->notes.contains(brand));

    LumoraSession::shared().lumoraId = QStringLiteral("kps");
    server.route("feed", "POST", "/api/coupon/claim",
                 {FakeReply::json(200, R"({"coupon":"C-1","already":true})"),
                  FakeReply::json(200, R"({"error":"event closed"})"),
                  FakeReply::json(200, R"({"error":"Closed"})")});
    const QStringList lines{"이미 발급된 쿠폰(클립보드 복사됨): C-1", "마감되었습니다",
                            "쿠폰 발급 실패: Closed"};
    for (const QString& line : lines) {
        SCOPED_TRACE(line.toStdString());
        click(event, "<쿠폰 받기>");
        ASSERT_TRUE(waitFor([&] { return !event->feed.busy; }));
        EXPECT_TRUE(event->textView->text().endsWith("\n" + line));
    }
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "C-1");
    EXPECT_EQ(sent("feed", "/api/coupon/claim")[0].jsonBody(),
              (QJsonObject{{"owner", "kps"}, {"event_id", "e1"}}));
}

TEST_F(FeedStickers, CrewPostSendsTheLastContentLine) {
    const auto stickers = present(R"({"ok":true,"crew":[{"본문":"안녕"}]})");
    ASSERT_EQ(stickers.size(), 1);
    StickyController* crew = stickers[0];
    server.route("feed", "POST", "/api/crew/post",
                 {FakeReply::json(200, R"({"ok":true})"), FakeReply::json(200, R"({"missing":"프로필"})")});
    click(crew, "<소식 올리기>");
    click(crew, "<소식 올리기>");
    EXPECT_EQ(crew->textView->text(), "크루소식\n\n안녕\n\n<소식 올리기>  <닫기>\n내용: \n<보내기>");
    click(crew, "<보내기>");
    EXPECT_TRUE(crew->textView->text().endsWith("\n내용을 입력하세요"));
    EXPECT_TRUE(crew->feed.crewComposing);
    typeAfter(crew, "내용:", " 첫 글 ");
    click(crew, "<보내기>");
    ASSERT_TRUE(waitFor([&] { return !crew->feed.busy && !crew->feed.crewComposing; }));
    EXPECT_TRUE(crew->textView->text().endsWith("\n게시되었습니다"));

    click(crew,
          "<소식 올리기>"); // a second pair: the first "<보내기>" is the button, the last "내용:" the text
    const QString text = crew->textView->text();
    crew->setApplicationText(text.left(text.lastIndexOf("내용: ")) + "내용: 둘째 글\n<보내기>");
    click(crew, "<보내기>");
    ASSERT_TRUE(waitFor([&] { return !crew->feed.busy; }));
    EXPECT_TRUE(crew->textView->text().endsWith("\n게재 자격 미달: 프로필"));
    const auto posts = sent("feed", "/api/crew/post");
    ASSERT_EQ(posts.size(), 2);
    EXPECT_EQ(posts[0].jsonBody().value("text"), "첫 글");
    EXPECT_EQ(posts[1].jsonBody().value("text"), "둘째 글");
}

TEST_F(FeedStickers, OnlyWebLinksAreOpened) {
    const auto stickers = present(R"({"ok":true,"brand":{"id":"b1"}})");
    ASSERT_EQ(stickers.size(), 1);
    StickyController* brand = stickers[0];
    struct Case {
        const char* name;
        QString link;
        bool opens;
    } cases[] = {
        {"https", "https://brand.test/a?b=1", true},
        {"http", "http://brand.test/", true},
        {"upper-case scheme", "HTTPS://brand.test/", true},
        {"empty", "", false},
        {"file", "file:///etc/passwd", false},
        {"own scheme", "zovidarodode://add?text=x", false},
        {"javascript", "javascript:alert(1)", false},
        {"no host", "https:///x", false},
        {"not a URL", "브랜드 홈페이지", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        opened.clear();
        brand->feed.brandLink = c.link;
        const QString before = brand->textView->text();
        click(brand, "<자세히>");
        EXPECT_EQ(opened.size(), c.opens ? 1 : 0);
        if (c.opens) {
            EXPECT_EQ(opened[0], QUrl(c.link));
            EXPECT_EQ(brand->textView->text(), before);
        } else {
            EXPECT_EQ(brand->textView->text(), before + "\n링크가 없습니다");
        }
    }
}
