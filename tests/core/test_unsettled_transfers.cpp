#include "core/app_paths.h"
#include "core/unsettled_transfers.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

unsigned modeOf(const QString& path) {
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return 0xFFFF;
    return st.st_mode & 07777;
}

QString key(const WalletIntent& intent) {
    const auto k = UnsettledTransfers::keyFor(intent);
    EXPECT_TRUE(k.ok());
    return k.ok() ? k.value() : QString();
}

} // namespace

// One key per unsettled intent, on disk before it is handed out: parts compared one by one, the
// account among them, several intents at once, and only its own settlement ends a key.
TEST(UnsettledTransfers, KeyFollowsTheIntentUntilItsTransferIsSettled) {
    const WalletIntent ten{"me", "bob", 10, "ZEB", ""};
    const WalletIntent twenty{"me", "bob", 20, "ZEB", ""};
    const QString k10 = key(ten);
    EXPECT_TRUE(QRegularExpression("^[0-9A-F-]{36}$").match(k10).hasMatch());
    EXPECT_EQ(modeOf(UnsettledTransfers::path()), 0600u);
    const QString k20 = key(twenty);
    EXPECT_NE(k20, k10);
    EXPECT_EQ(key(ten), k10) << "a second unsettled intent keeps the first one's key";
    WalletIntent other = ten;
    other.account = "other";
    EXPECT_NE(key(other), k10) << "another account never shares it";
    EXPECT_NE(key({"me", "a|b", 1, "ZEB", ""}), key({"me", "a", 1, "ZEB", "b|"}));

    // What a restart reads: the file alone.
    QFile f(UnsettledTransfers::path());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QJsonObject first =
        QJsonDocument::fromJson(f.readAll()).object().value("transfers").toArray().at(0).toObject();
    EXPECT_EQ(first, (QJsonObject{{"account", "me"},
                                  {"to", "bob"},
                                  {"amount", "10"},
                                  {"asset", "ZEB"},
                                  {"memo", ""},
                                  {"idem", k10}}));
    EXPECT_EQ(UnsettledTransfers::entries().size(), 5);

    UnsettledTransfers::settled("not-this-one");
    EXPECT_EQ(key(ten), k10);
    UnsettledTransfers::settled(k10);
    EXPECT_EQ(key(twenty), k20);
    EXPECT_NE(key(ten), k10) << "after its settlement the same intent is a new transfer";
}

// A file that cannot be read as the store is set aside, never overwritten; a store that cannot be
// written hands out no key, so nothing is sent without one on disk.
TEST(UnsettledTransfers, UnusableFileIsKeptAsideAndAnUnwritableStoreGivesNoKey) {
    ASSERT_TRUE(AppPaths::makePrivateFolder(AppPaths::appDataDir()));
    for (const char* bad : {"{", R"({"transfers":[{"to":"bob"}]})", R"({"transfers":{}})"}) {
        SCOPED_TRACE(bad);
        QFile f(UnsettledTransfers::path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bad);
        f.close();
        const QString k = key({"me", "bob", 10, "ZEB", ""});
        EXPECT_FALSE(k.isEmpty());
        const QStringList aside =
            QDir(AppPaths::appDataDir()).entryList({QString(UnsettledTransfers::fileName) + ".unusable-*"});
        ASSERT_FALSE(aside.isEmpty());
        QFile kept(QDir(AppPaths::appDataDir()).filePath(aside.last()));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), QByteArray(bad));
        kept.close();
        kept.remove();
    }
    // The data folder's place is taken by a file (also for root).
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    const QString blocker = QDir(AppPaths::appDataDir()).filePath("blocker");
    QFile(blocker).open(QIODevice::WriteOnly);
    qputenv("XDG_DATA_HOME", QFile::encodeName(blocker));
    EXPECT_FALSE(UnsettledTransfers::keyFor({"me", "bob", 10, "ZEB", ""}).ok());
    qputenv("XDG_DATA_HOME", saved);
}

TEST(UnsettledTransfers, LaunchNotice) {
    using E = UnsettledTransfers::Entry;
    const char withNul[] = "a\nb\u2028c\0d";
    const QString hostile = QString::fromUtf8(withNul, sizeof withNul - 1);
    struct Case {
        const char* name;
        QList<E> entries;
        const char* text;
    } cases[] = {
        {"none", {}, ""},
        {"one",
         {E{{"me", "bob", 10, "LMR", ""}, "K"}},
         "확인되지 않은 송금이 있습니다: bob 10 LMR — 잔액을 확인하세요"},
        {"a recipient that breaks the line",
         {E{{"me", hostile, 1, "ZEB", ""}, "K"}},
         "확인되지 않은 송금이 있습니다: a b c\uFFFDd 1 ZEB — 잔액을 확인하세요"},
        {"more than three",
         {E{{"me", "a", 1, "ZEB", ""}, "1"}, E{{"me", "b", 2, "ZEB", ""}, "2"},
          E{{"me", "c", 3, "ZEB", ""}, "3"}, E{{"me", "d", 4, "ZEB", ""}, "4"}},
         "확인되지 않은 송금이 있습니다: a 1 ZEB, b 2 ZEB, c 3 ZEB, 외 1건 — 잔액을 확인하세요"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UnsettledTransfers::launchNotice(c.entries), QString::fromUtf8(c.text));
    }
}
