/*
 * Checks the small rules behind configuration, channel preferences, memo tokens and the settings
 * file. The rule functions get their inputs as arguments and are compared case by case, while the
 * settings test looks at the permission bits of the file on disk after each write.
 */
#include "core/lumora_config.h"
#include "core/memo_token.h"
#include "core/palette.h"
#include "core/user_defaults.h"
#include "support/temp_home.h"

#include <QFile>
#include <gtest/gtest.h>
#include <sys/stat.h>

// A null pointer (not set) and an empty value both give the default. Anything else is taken as it
// is: neither the closing slash nor the blanks are trimmed.
TEST(LumoraConfig, EnvironmentOverrideRule) {
    const QString def = "https://memo.example";
    const QByteArray empty, slash = "http://127.0.0.1:9/", spaced = " http://x ";
    EXPECT_EQ(LumoraConfig::baseFrom(nullptr, def), def);
    EXPECT_EQ(LumoraConfig::baseFrom(&empty, def), def);
    EXPECT_EQ(LumoraConfig::baseFrom(&slash, def), "http://127.0.0.1:9/");
    EXPECT_EQ(LumoraConfig::baseFrom(&spaced, def), " http://x ");
}

// The stored choice counts only when it matches exactly: "EN" does not, so "ko-KR" decides and
// gives "ko". A preferred language other than Korean gives "en", and no preference at all gives
// "ko".
TEST(LumoraConfig, PhraseLanguage) {
    struct Case {
        QString stored;
        QStringList preferred;
        QString expected;
    } cases[] = {
        {"ko", {"en-US"}, "ko"}, {"en", {"ko-KR"}, "en"}, {"EN", {"ko-KR"}, "ko"},
        {"ja", {"en-US"}, "en"}, {"", {"ja-JP"}, "en"},   {"", {}, "ko"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LumoraConfig::phraseLangFrom(c.stored, c.preferred), c.expected) << c.stored.toStdString();
}

TEST(ChannelPrefs, NeverWrittenReadsTrue) {
    EXPECT_TRUE(ChannelPrefs::get(ChannelPrefs::crewKey));
    ChannelPrefs::set(ChannelPrefs::crewKey, false);
    EXPECT_FALSE(ChannelPrefs::get(ChannelPrefs::crewKey));
    EXPECT_TRUE(ChannelPrefs::get(ChannelPrefs::brandKey));
}

TEST(MemoToken, ExpiryAndOwnerRules) {
    // Empty pieces between dots are skipped, so ".owner..1700000000" still has the time as its
    // second piece.
    EXPECT_EQ(memoTokenExpiry("owner.1700000000.1.abcdef01"), 1700000000.0);
    EXPECT_EQ(memoTokenExpiry(".owner..1700000000"), 1700000000.0);
    EXPECT_FALSE(memoTokenExpiry("malformed"));
    EXPECT_FALSE(memoTokenExpiry("owner.soon"));
    // The second of expiry itself already counts as expired: 100 at 100 is, 101 at 100 is not.
    EXPECT_TRUE(memoTokenExpired("o.100", 100));
    EXPECT_FALSE(memoTokenExpired("o.101", 100));
    EXPECT_TRUE(memoTokenExpired("bad", 0));
    // Words that read as numbers are not a time: such a token must count as expired, not as eternal.
    for (const char* odd : {"o.nan.1.sig", "o.inf.1.sig", "o.-inf.1.sig"}) {
        EXPECT_FALSE(memoTokenExpiry(odd)) << odd;
        EXPECT_TRUE(memoTokenExpired(odd, 100)) << odd;
    }
    for (const char* ok : {"stickytest01", "sticky_test-01"})
        EXPECT_TRUE(isValidMemoOwner(QString::fromUtf8(ok))) << ok;
    // "abc\n" is here because a pattern ending in $ also matches before a final line feed and
    // would let it through.
    for (const char* bad : {"한글아이디", "", "a b", "a.b", "a@b", "abc\n", "\nabc"})
        EXPECT_FALSE(isValidMemoOwner(QString::fromUtf8(bad))) << bad;
}

// The settings file is the user's alone: made so at its first write, kept so at every later one, and
// an older file left readable by others is closed at the next opening.
TEST(UserDefaults, FileIsReadableByTheUserAlone) {
    TempHome home;
    const auto mode = [] {
        // A failed stat gives 0, which differs from 0600, so a missing file fails the check.
        struct stat st {};
        return ::stat(QFile::encodeName(userDefaultsPath()).constData(), &st) == 0 ? st.st_mode & 0777 : 0u;
    };
    userDefaults()->setValue("a", 1);
    EXPECT_EQ(mode(), 0600u);
    userDefaults()->setValue("b", 2);
    EXPECT_EQ(mode(), 0600u);
    ASSERT_EQ(::chmod(QFile::encodeName(userDefaultsPath()).constData(), 0644), 0);
    EXPECT_EQ(userDefaults()->value("a").toInt(), 1);
    userDefaults()->setValue("c", 3);
    EXPECT_EQ(mode(), 0600u);
}
