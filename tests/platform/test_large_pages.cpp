#include "platform/large_pages.h"

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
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

// How many pages of [at, at + bytes) hold a page-table entry here.
int presentPages(const void* at, int bytes) {
    QFile pagemap(QStringLiteral("/proc/self/pagemap"));
    if (!pagemap.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) return -1;
    const quintptr first = quintptr(at) / 4096, last = (quintptr(at) + quintptr(bytes) - 1) / 4096;
    if (!pagemap.seek(qint64(first * 8))) return -1;
    const QByteArray entries = pagemap.read(qint64((last - first + 1) * 8));
    int present = 0;
    for (qsizetype i = 0; i + 8 <= entries.size(); i += 8) {
        quint64 entry = 0;
        std::memcpy(&entry, entries.constData() + i, 8);
        present += (entry >> 63) & 1;
    }
    return present;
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

// Only the read-only segments of loaded libraries give up their entries, and read the same after. A
// page of one written here keeps its entry and its bytes, and no other mapping is touched: a file
// mapped read-only could be unmapped and its place taken by memory written since.
TEST(LargePages, OnlyLoadedLibrariesGiveUpTheirEntriesAndNeverAPageWrittenHere) {
    constexpr int size = 32 * 4096;
    void* const library = dlopen(ZR_MAPPED_LIB, RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(library) << dlerror();
    auto* const table = static_cast<char*>(dlsym(library, "zrMappedTable"));
    ASSERT_TRUE(table);
    const QByteArray constants(table, size); // touches every page
    ASSERT_EQ(presentPages(table, size), size / 4096);

    const QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("mapped")));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_EQ(file.write(constants), size);
    ASSERT_TRUE(file.flush());
    auto* const mapped =
        static_cast<char*>(mmap(nullptr, size, PROT_READ, MAP_PRIVATE, int(file.handle()), 0));
    ASSERT_NE(mapped, MAP_FAILED);
    ASSERT_EQ(QByteArray(mapped, size), constants);

    EXPECT_GE(releaseReadOnlyFileEntries(), std::size_t(size));
    EXPECT_EQ(presentPages(table, size), 0);
    EXPECT_EQ(presentPages(mapped, size), size / 4096);
    EXPECT_EQ(QByteArray(table, size), constants);

    // A private copy in the library's constants (as a debugger's breakpoint or a patch makes).
    char* const page = table + 5 * 4096;
    ASSERT_EQ(mprotect(page, 4096, PROT_READ | PROT_WRITE), 0);
    page[7] = 'x';
    ASSERT_EQ(mprotect(page, 4096, PROT_READ), 0);
    releaseReadOnlyFileEntries();
    EXPECT_EQ(page[7], 'x');
    EXPECT_EQ(presentPages(table, size), size / 4096);

    munmap(mapped, size);
    dlclose(library);
}
