#include "account/local_tombstones.h"

#include <QSettings>
#include <gtest/gtest.h>

TEST(LocalTombstones, KeepsTheNewest500InTheUserDefaults) {
    LocalTombstones::reloadForTesting();
    EXPECT_FALSE(LocalTombstones::contains("n0"));
    EXPECT_EQ(LocalTombstones::묘비포함트릿("n0"), -1);
    for (int i = 0; i < 500; ++i)
        LocalTombstones::add(QStringLiteral("n%1").arg(i));
    // Re-adding keeps the count and makes the id the newest.
    LocalTombstones::add("n0");
    EXPECT_EQ(LocalTombstones::ids().size(), 500);
    EXPECT_EQ(LocalTombstones::ids().last(), "n0");
    // The 501st distinct id drops the oldest, which is now n1.
    LocalTombstones::add("new");
    EXPECT_FALSE(LocalTombstones::contains("n1"));
    EXPECT_TRUE(LocalTombstones::contains("n0"));
    EXPECT_EQ(LocalTombstones::묘비포함트릿("new"), 1);

    // What was written is what the next run reads.
    const QStringList stored = QSettings().value(LocalTombstones::key).toStringList();
    EXPECT_EQ(stored.size(), 500);
    EXPECT_EQ(stored.first(), "n2");
    EXPECT_EQ(stored.last(), "new");
    LocalTombstones::reloadForTesting();
    EXPECT_EQ(LocalTombstones::ids(), stored);
    EXPECT_TRUE(LocalTombstones::contains("n0"));
}
