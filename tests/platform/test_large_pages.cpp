#include "platform/large_pages.h"

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/mman.h>
#include <vector>

namespace {

// What follows `field` ("Rss:", "VmFlags:") in each mapping of /proc/self/smaps whose first line
// `mapping` accepts.
template <typename Accept>
QList<QByteArray> smapsField(Accept mapping, const QByteArray& field) {
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly)) return {};
    QList<QByteArray> found;
    bool in = false;
    for (const QByteArray& line : smaps.readAll().split('\n')) {
        const QByteArray first = line.left(line.indexOf(' '));
        if (!first.endsWith(':'))
            in = mapping(line); // a mapping's first line
        else if (in && first == field)
            found.append(line.mid(field.size()).simplified());
    }
    return found;
}

// Whether the kernel holds any of the main heap's mappings under large-page advice ("hg" among
// its flags): advice over part of the heap splits it.
bool heapAdvised() {
    const QList<QByteArray> flags =
        smapsField([](const QByteArray& line) { return line.endsWith("[heap]"); }, "VmFlags:");
    return std::any_of(flags.cbegin(), flags.cend(), [](const QByteArray& f) { return f.split(' ').contains("hg"); });
}

// The KiB of the mapping that starts at `at` that hold page-table entries here.
long residentKiB(const void* at) {
    const QByteArray start = QByteArray::number(quintptr(at), 16) + '-';
    const QList<QByteArray> rss = smapsField([&](const QByteArray& line) { return line.startsWith(start); }, "Rss:");
    return rss.isEmpty() ? -1 : rss.first().split(' ').first().toLong();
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

// Read-only mappings of files give up their page-table entries and read the same afterwards; a
// mapping holding a page written here (as a relocated segment does) and a writable one keep theirs.
TEST(LargePages, ReadOnlyFileMappingsGiveUpTheirEntriesButNoPageWrittenHere) {
    constexpr int size = 64 * 4096;
    const QTemporaryDir dir; // a file with a name: an unnamed one counts as deleted
    QFile file(dir.filePath(QStringLiteral("mapped")));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray pattern(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        pattern[i] = char(i * 7 + i / 4096);
    ASSERT_EQ(file.write(pattern), size);
    ASSERT_TRUE(file.flush());
    const auto map = [&](int prot, int flags) {
        auto* p = static_cast<char*>(mmap(nullptr, size, prot, flags, int(file.handle()), 0));
        EXPECT_NE(p, MAP_FAILED);
        long sum = 0;
        for (int i = 0; i < size; i += 4096)
            sum += p[i];
        EXPECT_NE(sum, 0);
        return p;
    };
    char* const readOnly = map(PROT_READ, MAP_PRIVATE);
    char* const relocated = map(PROT_READ | PROT_WRITE, MAP_PRIVATE);
    relocated[5 * 4096] = 'x';
    ASSERT_EQ(mprotect(relocated, size, PROT_READ), 0);
    char* const writable = map(PROT_READ | PROT_WRITE, MAP_SHARED);
    ASSERT_EQ(residentKiB(readOnly), size / 1024);

    EXPECT_GE(releaseReadOnlyFileEntries(), std::size_t(size));

    EXPECT_EQ(residentKiB(readOnly), 0);
    EXPECT_EQ(residentKiB(relocated), size / 1024);
    EXPECT_EQ(residentKiB(writable), size / 1024);
    EXPECT_EQ(QByteArray::fromRawData(readOnly, size), pattern);
    EXPECT_EQ(relocated[5 * 4096], 'x');
    EXPECT_EQ(QByteArray::fromRawData(relocated, 5 * 4096), pattern.left(5 * 4096));
    for (char* p : {readOnly, relocated, writable})
        munmap(p, size);
}
