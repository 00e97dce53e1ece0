#include "social/friend_filter.h"

#include <gtest/gtest.h>

namespace {
QStringList idsOf(const QList<LumoraUser>& users) {
    QStringList ids;
    for (const LumoraUser& u : users)
        ids << u.id;
    return ids;
}
LumoraUser user(const QString& id, const QString& name) {
    return {id, name, std::nullopt};
}
} // namespace

TEST(InitialConsonants, Table) {
    struct Case {
        const char* name;
        QString text, expected;
    } cases[] = {
        {"three syllables", "김철수", "ㄱㅊㅅ"},
        {"first and last syllable", QString::fromUtf16(u"\uAC00\uD7A3"), "ㄱㅎ"},
        {"mixed scripts", "Anna 김", "Anna ㄱ"},
        {"typed jamo copied", "ㄱ김", "ㄱㄱ"},
        {"conjoining jamo copied", QString::fromUtf16(u"\u1100\u1161"), QString::fromUtf16(u"\u1100\u1161")},
        {"beyond the BMP copied", QString::fromUtf16(u"\U0001F600김"), QString::fromUtf16(u"\U0001F600ㄱ")},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(초성문자열(c.text), c.expected);
    }
}

TEST(FriendScore, Table) {
    const QString nfdKim = QString::fromUtf16(u"\u1100\u1175\u11B7"); // 김 in parts
    struct Case {
        const char* name;
        QString query, id, name_;
        std::optional<int> expected;
    } cases[] = {
        {"initials prefix", "ㄱㅊ", "zed", "김철수", 0},
        {"initials inside", "ㅊㅅ", "zed", "김철수", 1},
        {"id prefix", "kim", "kim01", "x", 0},
        {"upper-case query", "KIM", "kim01", "x", 0},
        {"substring of id", "nn", "anna", "안나", 1},
        {"syllable prefix of name", "김", "zed", "김철수", 0},
        {"syllable never matches initials", "철", "zed", "김", std::nullopt},
        {"decomposed query on a composed name", nfdKim, "zed", "김철수", 0},
        {"blanks around are ignored", " \tㄱㅊ\u3000", "zed", "김철수", 0},
        {"a line break is no blank", "ㄱ\n", "zed", "김철수", std::nullopt},
        {"empty matches all", "", "zed", "김철수", 0},
        {"only blanks matches all", "   ", "zed", "김철수", 0},
        {"no match", "없는이름", "zed", "김철수", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(친구필터점수(c.query, c.id, c.name_), c.expected);
    }
}

TEST(FriendListFilter, OrderAndMembership) {
    const QList<LumoraUser> friends{user("zed", "김철수"), user("anna", "안나"), user("kps", "김상국"),
                                    user("Bob", "밥"), user("bob", "밥"), user("cho", "조철수"), user("yun", "최윤")};
    struct Case {
        const char* name;
        QString query;
        QStringList expected;
    } cases[] = {
        {"everyone by lower-cased id, Bob and bob in input order", "",
         {"anna", "Bob", "bob", "cho", "kps", "yun", "zed"}},
        {"initial prefix, ordered by id", "ㄱ", {"kps", "zed"}},
        {"prefix matches before substring matches", "ㅊ", {"yun", "cho", "zed"}},
        {"substring only", "ㅊㅅ", {"cho", "zed"}},
        {"id prefix", "an", {"anna"}},
        {"nothing", "없는이름", {}},
        {"a line break matches nothing", "ㄱ\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(idsOf(친구명단필터(friends, c.query)), c.expected);
    }
}

TEST(FriendListFilter, IdsBeyondTheBasicPlaneSortByCodePoint) {
    // In UTF-16 a surrogate pair (U+1F600) sorts before U+FF21; by code point it comes after.
    const QString emoji = QString::fromUtf16(u"\U0001F600"), fullwidth = QString::fromUtf16(u"\uFF41");
    const QList<LumoraUser> friends{user(emoji, "x"), user(fullwidth, "y"), user("a", "z")};
    EXPECT_EQ(idsOf(친구명단필터(friends, "")), (QStringList{"a", fullwidth, emoji}));
}

TEST(FriendListFilter, ComposedAndDecomposedIdsSortAlike) {
    const QString composed = QStringLiteral("김a"), decomposed = QString::fromUtf16(u"\u1100\u1175\u11B7b");
    const QList<LumoraUser> friends{user(decomposed, "x"), user(composed, "y")};
    EXPECT_EQ(idsOf(친구명단필터(friends, "")), (QStringList{composed, decomposed}));
}
