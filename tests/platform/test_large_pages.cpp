#include "platform/large_pages.h"

#include <QFile>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <malloc.h>
#include <vector>

namespace {

// Whether the kernel holds the main heap's mapping under large-page advice ("hg" among its flags).
bool heapAdvised() {
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly)) return false;
    bool inHeap = false;
    for (const QByteArray& line : smaps.readAll().split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (!f[0].endsWith(':'))
            inHeap = line.endsWith("[heap]"); // a mapping's first line
        else if (inHeap && f[0] == "VmFlags:" && f.contains("hg"))
            return true;
    }
    return false;
}

bool largePagesOffHere() {
    QFile mode(QStringLiteral("/sys/kernel/mm/transparent_hugepage/enabled"));
    return !mode.open(QIODevice::ReadOnly) || mode.readAll().contains("[never]");
}

} // namespace

// The heap the process grew since a mark is advised as one span once it holds the minimum, and the
// images in it keep their contents; a smaller span is left in small pages.
TEST(LargePages, TheHeapGrownSinceAMarkIsAdvisedOnceItHoldsTheMinimum) {
    if (largePagesOffHere()) GTEST_SKIP() << "no large pages on this machine";
    mallopt(M_MMAP_THRESHOLD, 16 << 20); // what follows comes from the main heap, not mappings of its own
    void* const mark = heapEnd();
    std::vector<char*> images;
    for (int i = 0; i < 40; ++i) {
        images.push_back(static_cast<char*>(malloc(1 << 20)));
        std::memset(images.back(), i, 1 << 20);
    }
    EXPECT_FALSE(adviseHeapLargePages(mark, std::size_t(1) << 40));
    EXPECT_FALSE(heapAdvised());
    EXPECT_TRUE(adviseHeapLargePages(mark, std::size_t(32) << 20));
    EXPECT_TRUE(heapAdvised());
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(images[i][0], char(i));
        EXPECT_EQ(images[i][(1 << 20) - 1], char(i));
        free(images[i]);
    }
}
