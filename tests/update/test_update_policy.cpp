/*
 * Checks the decisions behind an application update on fixed inputs, with the time, the write
 * permission and the server's file name all passed in as arguments: which version is newer,
 * whether to prompt, whether the program may replace itself, which names are accepted and what the
 * texts say. The table tests put the row's name or inputs in a scoped trace, so a failure tells
 * which row it was. For the hand-off name two functions work in sequence: serverNameOf decodes the
 * last part of an address, then handOffName accepts that name or gives the default.
 */
#include "update/update_policy.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <gtest/gtest.h>

// Versions compare number by number between the dots. Missing parts count as 0, so "2.0" equals
// "2.0.0", while empty parts are skipped: "1..2" equals "1.2", not "1.0.2". A part that is not
// wholly an integer, has a space or overflows also counts as 0, which puts "1.2a" (read as 1.0)
// below "1.2" and makes "2.0-beta" equal to "2.0".
TEST(UpdatePolicy, CompareTable) {
    struct Case {
        const char* a;
        const char* b;
        // Compared for equality, so the result has to be exactly -1, 0 or 1, not just any number
        // of the right sign.
        int expected;
    } cases[] = {
        {"1.10.0", "1.9.9", 1},
        {"2.0", "2.0.0", 0},
        {"2.0.1", "2.0", 1},
        {"1.2a", "1.2", -1},
        {"2.0-beta", "2.0", 0},
        {"1..2", "1.2", 0},
        {"", "0", 0},
        {".1.", "1", 0},
        {" 1", "0", 0},
        {"1 ", "0", 0},
        {"+2", "1", 1},
        {"-1", "0", -1},
        {"99999999999999999999", "0", 0},
        {"1.0.0.1", "1", 1},
        {"2.0.0", "2.0.1", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(UpdatePolicy::compare(QString::fromUtf8(c.a), QString::fromUtf8(c.b)), c.expected);
    }
}

// A snooze silences only the version it was made for, and only while its end is still ahead. An
// end equal to now is already over, a missing end silences nothing, and a version that isn't newer
// never prompts, whatever the snooze says.
TEST(UpdatePolicy, ShouldPromptTable) {
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    // Seconds from the fixed now; negative values lie in the past.
    const auto in = [&](int s) { return std::optional(now.addSecs(s)); };
    const std::optional<QString> none;
    struct Case {
        const char* name;
        const char* latest;
        std::optional<QString> snoozed;
        std::optional<QDateTime> until;
        bool expected;
    } cases[] = {
        {"same version, nothing snoozed", "2.0.0", none, std::nullopt, false},
        {"same version, snooze over", "2.0.0", QStringLiteral("2.0.0"), in(-3600), false},
        {"newer, nothing snoozed", "2.0.1", none, std::nullopt, true},
        {"newer, snoozed an hour more", "2.0.1", QStringLiteral("2.0.1"), in(3600), false},
        {"newer, snooze ended an hour ago", "2.0.1", QStringLiteral("2.0.1"), in(-3600), true},
        {"snooze ends right now", "2.0.1", QStringLiteral("2.0.1"), in(0), true},
        {"an even newer one than the snoozed", "2.0.2", QStringLiteral("2.0.1"), in(3600), true},
        {"snoozed version without an end", "2.0.1", QStringLiteral("2.0.1"), std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UpdatePolicy::shouldPrompt(QString::fromUtf8(c.latest), QStringLiteral("2.0.0"), c.snoozed,
                                             c.until, now),
                  c.expected);
    }
}

// All three must hold: an applications folder, write access and the same application. The folder
// has to match as a whole path part, or "Applications2" would pass as "Applications".
TEST(UpdatePolicy, CanSelfInstallTable) {
    struct Case {
        const char* name;
        const char* path;
        bool writable;
        bool same;
        bool expected;
    } cases[] = {
        {"system applications", "/Applications/ZovidaRodode.AppImage", true, true, true},
        {"own applications folder", "/home/u/Applications/ZovidaRodode.AppImage", true, true, true},
        {"downloads", "/home/u/Downloads/ZovidaRodode.AppImage", true, true, false},
        {"not writable", "/home/u/Applications/ZovidaRodode.AppImage", false, true, false},
        {"another application", "/home/u/Applications/ZovidaRodode.AppImage", true, false, false},
        {"folder name only shares a prefix", "/home/u/Applications2/ZovidaRodode.AppImage", true, true,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UpdatePolicy::canSelfInstall(QString::fromUtf8(c.path), c.writable, c.same), c.expected);
    }
}

TEST(UpdateRules, VersionNamesOnlyPlainFiles) {
    for (const char* ok : {"2.0.1", "1.0.0-beta+7", "A", "2_0"})
        EXPECT_TRUE(UpdateRules::isSafeVersion(QString::fromUtf8(ok))) << ok;
    // "2\n" is here because a regular expression ending in $ can match before a final line break.
    // The Hangul row shows that letters outside ASCII are refused too.
    for (const char* bad : {"", "../x", "2..0", ".2", "-2", "2/0", "2 0", "2\n", "버전"})
        EXPECT_FALSE(UpdateRules::isSafeVersion(QString::fromUtf8(bad))) << bad;
    // 64 characters is the longest version accepted.
    EXPECT_TRUE(UpdateRules::isSafeVersion(QString(64, u'1')));
    EXPECT_FALSE(UpdateRules::isSafeVersion(QString(65, u'1')));
}

TEST(UpdateRules, HandOffNameIsAPlainNameOrTheDefault) {
    // Built from the version and architecture given to handOffName, so it must change along with
    // the arguments of the calls below.
    const QString fallback = QStringLiteral("ZovidaRodode-2.0.1-x86_64.AppImage");
    struct Case {
        const char* name;
        // A QString rather than a char pointer, because the NUL row would be cut at its NUL on the
        // way through a C string. The limit is 255 bytes of UTF-8, not characters: 86 Hangul
        // syllables of 3 bytes make 258 and are refused.
        QString serverName;
        QString expected;
    } cases[] = {
        {"plain", QStringLiteral("Z-2.0.1.AppImage"), QStringLiteral("Z-2.0.1.AppImage")},
        {"empty", QString(), fallback},
        {"dot", QStringLiteral("."), fallback},
        {"dot dot", QStringLiteral(".."), fallback},
        {"hidden", QStringLiteral(".bashrc"), fallback},
        {"slash", QStringLiteral("a/b"), fallback},
        {"control", QStringLiteral("a\nb"), fallback},
        {"255 bytes", QString(255, u'a'), QString(255, u'a')},
        {"256 bytes", QString(256, u'a'), fallback},
        {"Hangul counted in bytes", QString(86, u'가'), fallback},
        {"Hangul", QStringLiteral("루모라-2.0.1.AppImage"), QStringLiteral("루모라-2.0.1.AppImage")},
        {"NUL", QStringLiteral("Z.AppImage") + QChar(0) + QStringLiteral(".txt"), fallback},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UpdateRules::handOffName(c.serverName, QStringLiteral("2.0.1"), QStringLiteral("x86_64")),
                  c.expected);
    }
    // Every embedding, override and isolate mark, as the address brings it: the name would read
    // otherwise than it is ("Zgpj.AppImage" shown as "ZegamIppA.jpg").
    for (const char16_t mark : {u'\u202a', u'\u202b', u'\u202c', u'\u202d', u'\u202e', u'\u2066', u'\u2067',
                                u'\u2068', u'\u2069'}) {
        SCOPED_TRACE(int(mark));
        // Percent-encoded as in a real address, for example %E2%80%AE for U+202E, so the mark is
        // caught only if the name is decoded before it is checked.
        const QString url = QStringLiteral("https://h/d/Z") +
                            QString::fromUtf8(QUrl::toPercentEncoding(QString(QChar(mark)))) +
                            QStringLiteral("gpj.AppImage");
        EXPECT_EQ(UpdateRules::handOffName(UpdateRules::serverNameOf(url), QStringLiteral("2.0.1"),
                                           QStringLiteral("x86_64")),
                  fallback);
    }
    EXPECT_EQ(UpdateRules::handOffName(UpdateRules::serverNameOf(QStringLiteral("https://h/d/Z%00.AppImage")),
                                       QStringLiteral("2.0.1"), QStringLiteral("x86_64")),
              fallback);
    EXPECT_EQ(UpdateRules::serverNameOf(QStringLiteral("https://h/d/Z.AppImage?x=1")),
              QStringLiteral("Z.AppImage"));
    // An address ending in a slash gives an empty name, which handOffName turns into the default.
    EXPECT_EQ(UpdateRules::serverNameOf(QStringLiteral("https://h/d/")), QString());
    // The decoded slash comes through here; it is handOffName that refuses it, so a server name
    // must pass through there before it is used as a file name.
    EXPECT_EQ(UpdateRules::serverNameOf(QStringLiteral("https://h/d/a%2Fb")), QStringLiteral("a/b"));
    EXPECT_EQ(UpdateRules::numberedName(QStringLiteral("Z.AppImage"), 2), QStringLiteral("Z (2).AppImage"));
    EXPECT_EQ(UpdateRules::numberedName(QStringLiteral("Z"), 3), QStringLiteral("Z (3)"));
}

TEST(UpdateRules, PromptAndProgressTexts) {
    EXPECT_EQ(UpdateRules::promptText(QStringLiteral("N"), QStringLiteral("2.0.0"), QStringLiteral("2.0.1")),
              QStringLiteral("N\n\n현재 v2.0.0 → v2.0.1"));
    EXPECT_EQ(UpdateRules::promptText(QString(), QStringLiteral("2.0.0"), QStringLiteral("2.0.1")),
              QStringLiteral("새 버전이 준비되었습니다.\n\n현재 v2.0.0 → v2.0.1"));
    // Only empty notes get the default sentence; a lone space is kept as it is, untrimmed.
    EXPECT_EQ(UpdateRules::promptText(QStringLiteral(" "), QStringLiteral("1"), QStringLiteral("2")),
              QStringLiteral(" \n\n현재 v1 → v2"));
    EXPECT_EQ(UpdateRules::progressLabel(12582912, 25165824), QStringLiteral("12.0MB / 24.0MB  (50%)"));
    // A megabyte is 1048576 bytes here: 3670016 is 3.5 of them, and 3.5 of 12 is 29.17%, shown as
    // 29%.
    EXPECT_EQ(UpdateRules::progressLabel(3670016, 12582912), QStringLiteral("3.5MB / 12.0MB  (29%)"));
    // Without a positive total there is no percentage to work out, so no label is given. Qt
    // reports -1 as the total when a download's size is unknown.
    EXPECT_EQ(UpdateRules::progressLabel(5, 0), std::nullopt);
    EXPECT_EQ(UpdateRules::progressLabel(5, -1), std::nullopt);
}

// The first digest may be in either case, the second is given in lower case. Nothing is trimmed,
// so a stray space or line break makes the match fail.
TEST(UpdateRules, DigestCaseOnly) {
    const QString lower = QStringLiteral("ab12");
    EXPECT_TRUE(UpdateRules::digestMatches(QStringLiteral("AB12"), lower));
    EXPECT_FALSE(UpdateRules::digestMatches(QStringLiteral("ab12\n"), lower));
    EXPECT_FALSE(UpdateRules::digestMatches(QStringLiteral(" ab12"), lower));
}
