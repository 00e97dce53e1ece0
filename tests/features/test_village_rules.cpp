// The village sticker's pure rules: owner, request, reply effects and the result section.
#include "features/village_rules.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {

// Malformed text gives an empty object, so a typing error in a case shows up as missing effects
// and not as a parse failure.
QJsonObject obj(const char* json) {
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

} // namespace

// A missing owner becomes "guest" and an empty action is sent as "상태", so neither field goes out
// empty. The body holds owner and text and nothing else.
TEST(VillageRules, OwnerAndRequest) {
    EXPECT_EQ(villageOwnerFrom(std::nullopt), "guest");
    EXPECT_EQ(villageOwnerFrom(QString("kim")), "kim");
    EXPECT_EQ(villageSentText(""), "상태");
    EXPECT_EQ(villageSentText("광장으로 가기"), "광장으로 가기");
    const QJsonObject body = villageRequestBody("kim", "상태");
    EXPECT_EQ(body, (QJsonObject{{"owner", "kim"}, {"text", "상태"}}));
    EXPECT_FALSE(body.contains("token"));
}

// An unset optional means that the reply says nothing about that line. "결과" is preferred to
// "error", and the hint follows unless "ok" is true or 1. Empty texts add no entry, numbers are
// written as text, and one item that is not a string drops the whole inventory.
TEST(VillageRules, ReplyEffects) {
    struct Case {
        const char* name;
        const char* reply;
        std::optional<QString> location, inventory;
        QStringList results;
    } cases[] = {
        {"ok with everything, hint hidden",
         R"({"ok":true,"결과":"광장 도착","위치":"광장","소지품":["사과","열쇠"],"힌트":"h"})",
         QString("현재 위치: 광장"),
         QString("소지품: 사과, 열쇠"),
         {"광장 도착"}},
        {"error then hint",
         R"({"ok":false,"error":"없는 건물","힌트":"시장으로 가 보세요"})",
         std::nullopt,
         std::nullopt,
         {"없는 건물", "힌트: 시장으로 가 보세요"}},
        {"ok 1 hides the hint", R"({"ok":1,"결과":"x","힌트":"h"})", std::nullopt, std::nullopt, {"x"}},
        {"결과 before error", R"({"결과":"r","error":"e"})", std::nullopt, std::nullopt, {"r"}},
        {"number place and result", R"({"위치":3,"결과":42})", QString("현재 위치: 3"), std::nullopt, {"42"}},
        {"inventory not all strings", R"({"소지품":["a",1]})", std::nullopt, std::nullopt, {}},
        {"line breaks in server texts",
         R"({"위치":"a\nb","소지품":["x\ny","z\u2028w"],"결과":"1\n2","힌트":"h\ni"})",
         QString("현재 위치: a b"),
         QString("소지품: x y, z w"),
         {"1 2", "힌트: h i"}},
        {"empty hint, empty result", R"({"결과":"","힌트":""})", std::nullopt, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const VillageReplyEffects e = villageReplyEffects(obj(c.reply));
        EXPECT_EQ(e.locationLine, c.location);
        EXPECT_EQ(e.inventoryLine, c.inventory);
        EXPECT_EQ(e.results, c.results);
    }
}

TEST(VillageRules, ResultSectionEndsAtTheFormsOwnHint) {
    // The form's own hint starts with the same "힌트: " as hints pushed by replies, so that prefix
    // alone cannot mark the end of the results.
    const QString hint = "힌트: 이동: [건물]로 가기 · 교환: [A]를 [B]로 바꾸기";
    struct Case {
        const char* name;
        QStringList lines;
        std::optional<std::pair<int, int>> span;
    } cases[] = {
        {"fresh form",
         {"루모라 마을", "현재 위치: x", "행동: ", "", hint, "<실행>  <마을 열기>", "소지품: "},
         std::pair{3, 4}},
        {"pushed hint results above",
         {"루모라 마을", "현재 위치: x", "행동: ", "e", "힌트: a", "힌트: b", hint, "<실행>  <마을 열기>",
          "소지품: "},
         std::pair{3, 6}},
        {"a result holding the button",
         {"행동: ", "<실행> 힌트", "힌트: a", hint, "<실행>  <마을 열기>", "s"},
         std::pair{1, 3}},
        {"hint line edited away", {"행동: ", "e", "<실행>  <마을 열기>", "s"}, std::nullopt},
        {"no action line", {"루모라 마을", hint, "<실행>  <마을 열기>"}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto span = villageResultSection(c.lines);
        // No span comes back when the action line or the form's hint is missing, so the section
        // has no known limits. The assertion compares presence first, because the expected pair is
        // read only when both sides have one.
        ASSERT_EQ(span.has_value(), c.span.has_value());
        if (span) {
            EXPECT_EQ(span->first, c.span->first);
            EXPECT_EQ(span->end, c.span->second);
        }
    }
}
