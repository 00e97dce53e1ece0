#include "account/note_sets.h"
#include "core/user_defaults.h"

#include <gtest/gtest.h>

TEST(NoteSets, SetNameRule) {
    struct Case {
        const char* name;
        QString setName;
        bool valid;
    };
    const Case cases[] = {
        {"empty", "", false},
        {"16 Hangul syllables", QString(16, QChar(0xAC00)), true},
        {"17 letters", QString(17, 'a'), false},
        {"16 letters", QString(16, 'a'), true},
        {"reserved", QStringLiteral("공용"), false},
        {"hyphen", "Mac-1", false},
        {"blank", "Mac 1", false},
        {"e with a combining accent", QString::fromUtf16(u"cafe\u0301"), false},
        {"syllables and a digit", QStringLiteral("맥북2"), true},
        {"conjoining jamo", QString::fromUtf16(u"\u1100\u1161"), false},
        {"emoji", QString::fromUcs4(U"a\U0001F600"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SetNameRule::isValid(c.setName), c.valid);
    }
}

TEST(NoteSets, HostSetNameFromTheComputerName) {
    struct Case {
        const char* name;
        QString computer;
        std::optional<QString> set;
    };
    const Case cases[] = {
        {"blanks dropped", QStringLiteral("Jin의 MacBook Pro"), QStringLiteral("Jin의MacBookPro")},
        {"apostrophe dropped", QStringLiteral("Jin’s MacBook"), "JinsMacBook"},
        {"symbols only", "-_.' ()", std::nullopt},
        {"no name", "", std::nullopt},
        {"cut after the 16th kept character", "a-b-c-d-e-f-g-h-i-j-k-l-m-n-o-p-q-r", "abcdefghijklmnop"},
        {"a letter with a mark goes whole", QString::fromUtf16(u"cafe\u0301 2"), "caf2"},
        {"the reserved name is no host set", QStringLiteral("공 용"), std::nullopt},
        {"host name", "debian-desk", "debiandesk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HostSetName::from(c.computer), c.set);
    }
}

TEST(NoteSets, LoadedSetsWritesOnlyWhatItShould) {
    auto defaults = [] { return userDefaults(); };
    EXPECT_EQ(LoadedSets::get(), QStringList{});

    LoadedSets::remove("absent"); // still writes the (empty) list
    EXPECT_TRUE(defaults()->contains(LoadedSets::key));
    EXPECT_EQ(LoadedSets::get(), QStringList{});

    LoadedSets::add("집");
    LoadedSets::add("회사");
    LoadedSets::add("집");
    EXPECT_EQ(LoadedSets::get(), (QStringList{"집", "회사"}));
    EXPECT_TRUE(LoadedSets::contains("회사"));
    EXPECT_FALSE(LoadedSets::contains("회 사"));

    LoadedSets::set({"a", "b", "a"});
    LoadedSets::add("a"); // present: no write, the list stays as it was
    EXPECT_EQ(LoadedSets::get(), (QStringList{"a", "b", "a"}));
    LoadedSets::remove("a");
    EXPECT_EQ(LoadedSets::get(), QStringList{"b"});
    EXPECT_EQ(defaults()->value(LoadedSets::key).toStringList(), QStringList{"b"});
}
