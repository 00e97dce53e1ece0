#include "platform/large_pages.h"

#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <cstdint>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <malloc.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Turned off, or a kernel older than the call that moves memory into them (Linux 6.1): tried once on
// memory of the test's own.
bool largePagesOffHere() {
    static const bool off = [] {
        constexpr std::size_t large = 2u << 20;
        void* raw = mmap(nullptr, 2 * large, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (raw == MAP_FAILED) return true;
        auto* block = reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(raw) + large - 1) & ~(large - 1));
        std::memset(block, 1, large);
        const bool moved = madvise(block, large, 25 /* MADV_COLLAPSE */) == 0;
        munmap(raw, 2 * large);
        return !moved;
    }();
    return off;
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

// The move runs beside the application; a process that ends meanwhile must not wait for it, also
// when other programs keep the processor busy (an X server tearing down a thousand windows at quit).
TEST(LargePages, AProcessEndsAtOnceWhileItsHeapIsBeingMoved) {
    if (largePagesOffHere()) GTEST_SKIP() << "no large pages on this machine";
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    int toParent[2], toChild[2];
    ASSERT_EQ(pipe(toParent), 0);
    ASSERT_EQ(pipe(toChild), 0);
    char x = 0;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        sched_setaffinity(0, sizeof one, &one);
        mallopt(M_MMAP_THRESHOLD, 16 << 20);
        for (int i = 0; i < 160; ++i) std::memset(malloc(1 << 20), i, 1 << 20);
        gatherHeapInLargePagesInBackground(32 << 20);
        usleep(30 * 1000); // the move is under way
        (void)!write(toParent[1], "m", 1);
        (void)!read(toChild[0], &x, 1); // the processor is busy now
        _exit(0);
    }
    ASSERT_EQ(read(toParent[0], &x, 1), 1);
    // Two programs that keep that processor busy; they end with the test whatever happens.
    struct Busy {
        std::vector<pid_t> pids;
        void stop() {
            for (pid_t p : pids) kill(p, SIGKILL);
            for (pid_t p : pids) waitpid(p, nullptr, 0);
            pids.clear();
        }
        ~Busy() { stop(); }
    } busy;
    for (int i = 0; i < 2; ++i) {
        const pid_t p = fork();
        ASSERT_GE(p, 0);
        if (p == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            alarm(20);
            sched_setaffinity(0, sizeof one, &one);
            for (;;) {
            }
        }
        busy.pids.push_back(p);
    }
    usleep(20 * 1000);
    QElapsedTimer ending;
    ending.start();
    ASSERT_EQ(write(toChild[1], "q", 1), 1);
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0 && ending.elapsed() < 3000) usleep(1000);
    const qint64 ms = ending.elapsed();
    busy.stop();
    if (ms >= 3000) waitpid(child, &status, 0);
    for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]}) close(fd);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_LT(ms, 500) << "the process waited for the move to end";
}
