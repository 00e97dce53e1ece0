#include "platform/large_pages.h"

#include <QFile>
#include <algorithm>
#include <gtest/gtest.h>
#include <malloc.h>
#include <vector>

namespace {

bool largePagesOffHere() {
    QFile f(QStringLiteral("/sys/kernel/mm/transparent_hugepage/enabled"));
    return !f.open(QIODevice::ReadOnly) || f.readAll().contains("[never]");
}

// The main heap's resident and large-page KiB, from the kernel's own account.
struct HeapPages {
    long residentKiB = 0, largeKiB = 0;
};
HeapPages heapPages() {
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    HeapPages h;
    if (!smaps.open(QIODevice::ReadOnly)) return h;
    bool inHeap = false;
    for (const QByteArray& line : smaps.readAll().split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f[0].endsWith(':')) { // a figure of the mapping above
            if (inHeap && f.size() >= 2 && f[0] == "Rss:") h.residentKiB = f[1].toLong();
            if (inHeap && f.size() >= 2 && f[0] == "AnonHugePages:") h.largeKiB = f[1].toLong();
        } else if (!line.isEmpty()) {
            inHeap = line.endsWith("[heap]");
        }
    }
    return h;
}

} // namespace

// A heap full of images moves into large pages with its contents intact; a heap below the minimum
// and the blocks barely written yet are left as they are, so memory nobody wrote stays unused.
TEST(LargePages, AFullHeapMovesIntoLargePagesAndSparseBlocksStay) {
    mallopt(M_MMAP_THRESHOLD, 16 << 20); // what follows comes from the main heap, not mappings of its own
    std::vector<std::vector<unsigned char>*> images;
    for (int i = 0; i < 48; ++i)
        images.push_back(new std::vector<unsigned char>(1 << 20, static_cast<unsigned char>(i)));
    // The heap's top, asked for and barely written: a byte every MiB.
    auto* sparse = static_cast<unsigned char*>(malloc(12 << 20));
    for (int at = 0; at < (12 << 20); at += 1 << 20) sparse[at] = 1;

    EXPECT_EQ(gatherHeapInLargePages(std::size_t(1) << 40), 0u); // below the minimum
    EXPECT_EQ(heapPages().largeKiB, 0);

    const HeapPages before = heapPages();
    const std::size_t moved = gatherHeapInLargePages(32 << 20);
    const HeapPages after = heapPages();
    for (int i = 0; i < 48; ++i) {
        const auto& image = *images[i];
        EXPECT_TRUE(std::all_of(image.begin(), image.end(), [i](unsigned char b) { return b == i; }));
    }
    if (largePagesOffHere()) {
        EXPECT_EQ(moved, 0u);
    } else {
        EXPECT_GE(moved, std::size_t(40) << 20); // the 48 MiB of images, less the blocks at their edges
        EXPECT_GE(after.largeKiB * 1024, long(moved));
        EXPECT_LT(after.residentKiB - before.residentKiB, 2 * 1024) << "memory nobody wrote became resident";
    }
    free(sparse);
    for (auto* image : images) delete image;
}
