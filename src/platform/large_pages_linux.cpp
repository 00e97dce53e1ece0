#include "platform/large_pages.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <cerrno>
#include <cstdint>
#include <sys/mman.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

#ifndef MADV_COLLAPSE
#define MADV_COLLAPSE 25 // Linux 6.1; older C library headers lack it
#endif

namespace {

constexpr std::uintptr_t kLargePage = 2u << 20;
constexpr std::size_t kSmallPage = 4096;
// A block is moved only when at most this many of its small pages were never touched.
constexpr std::size_t kUntouchedAllowed = (kLargePage / kSmallPage) / 16;

struct Range {
    std::uintptr_t begin = 0, end = 0;
};

// The main heap's mappings: usually one, but parts the heap grew by after a fork, or that were
// advised apart, stay mappings of their own.
std::vector<Range> mainHeap() {
    std::vector<Range> parts;
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly)) return parts;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        if (!line.endsWith("[heap]")) continue;
        const QList<QByteArray> bounds = line.left(line.indexOf(' ')).split('-');
        if (bounds.size() != 2) continue;
        bool ok1 = false, ok2 = false;
        const Range r{bounds[0].toULongLong(&ok1, 16), bounds[1].toULongLong(&ok2, 16)};
        if (ok1 && ok2 && r.begin < r.end) parts.push_back(r);
    }
    return parts;
}

std::size_t bytesIn(const std::vector<Range>& parts) {
    std::size_t n = 0;
    for (const Range& r : parts) n += r.end - r.begin;
    return n;
}

bool mostlyResident(std::uintptr_t block, std::vector<unsigned char>& present) {
    if (mincore(reinterpret_cast<void*>(block), kLargePage, present.data()) != 0) return false;
    std::size_t untouched = 0;
    for (unsigned char p : present) untouched += (p & 1) ? 0 : 1;
    return untouched <= kUntouchedAllowed;
}

} // namespace

std::size_t gatherHeapInLargePages(std::size_t minimumBytes) {
    const std::vector<Range> heap = mainHeap();
    if (bytesIn(heap) < minimumBytes) return 0;
    std::vector<unsigned char> present(kLargePage / kSmallPage);
    std::size_t moved = 0;
    for (const Range& part : heap) {
        for (std::uintptr_t block = (part.begin + kLargePage - 1) & ~(kLargePage - 1);
             block + kLargePage <= part.end; block += kLargePage) {
            if (!mostlyResident(block, present)) continue;
            if (madvise(reinterpret_cast<void*>(block), kLargePage, MADV_COLLAPSE) == 0) {
                moved += kLargePage;
                continue;
            }
            // Memory is short, or the heap shrank under us: the blocks further on would fail too.
            if (errno == ENOMEM) return moved;
            // No large pages for this mapping (an older kernel, turned off, or advised against).
            if (errno == EINVAL) break;
            // EAGAIN: this block was busy; try the next.
        }
    }
    return moved;
}

void gatherHeapInLargePagesInBackground(std::size_t minimumBytes) {
    if (bytesIn(mainHeap()) < minimumBytes) return; // no thread for a small heap
    try {
        // At normal priority: each block is moved under the address space's lock, and a thread the
        // scheduler starved while holding it would stall the others, and the process's exit with them.
        std::thread([minimumBytes] { gatherHeapInLargePages(minimumBytes); }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: the heap stays in small pages, which only costs time.
    }
}
