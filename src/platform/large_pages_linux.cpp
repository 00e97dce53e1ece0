#include "platform/large_pages.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

void* heapEnd() {
    return sbrk(0);
}

bool adviseHeapLargePages(void* from, std::size_t minimumBytes) {
    const auto pageSize = std::uintptr_t(sysconf(_SC_PAGESIZE));
    const auto begin = (reinterpret_cast<std::uintptr_t>(from) + pageSize - 1) & ~(pageSize - 1);
    const auto end = reinterpret_cast<std::uintptr_t>(heapEnd()) & ~(pageSize - 1);
    if (end <= begin || end - begin < minimumBytes) return false;
    return madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE) == 0;
}

std::size_t releaseReadOnlyFileEntries() {
    FILE* smaps = std::fopen("/proc/self/smaps", "re");
    if (!smaps) return 0;
    std::size_t released = 0;
    unsigned long begin = 0, end = 0;
    bool candidate = false, privatePages = false;
    const auto release = [&] {
        // A page written to (a relocation, a debugger's breakpoint) exists only here, in memory or in
        // swap: dropping it would lose it, so such a mapping keeps every entry.
        if (!candidate || privatePages) return;
        if (madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED) == 0) released += end - begin;
    };
    char line[4096];
    bool lineStart = true; // a path as long as the buffer takes two reads: its rest is no mapping
    while (std::fgets(line, sizeof line, smaps)) {
        const bool whole = lineStart;
        lineStart = std::strchr(line, '\n') != nullptr;
        if (!whole) continue;
        unsigned long b = 0, e = 0, kb = 0;
        char perms[5] = {};
        int pathAt = 0;
        if (std::sscanf(line, "%lx-%lx %4s %*s %*s %*s %n", &b, &e, perms, &pathAt) == 3) { // a mapping's first line
            release();
            const char* path = line + pathAt;
            begin = b;
            end = e;
            // Devices map memory of their own; a deleted file may be one the program still writes.
            candidate = pathAt > 0 && perms[0] == 'r' && perms[1] == '-' && path[0] == '/' &&
                        std::strncmp(path, "/dev/", 5) != 0 && !std::strstr(path, " (deleted)");
            privatePages = false;
        } else if (std::sscanf(line, "Anonymous: %lu", &kb) == 1 || std::sscanf(line, "Swap: %lu", &kb) == 1) {
            privatePages = privatePages || kb > 0;
        }
    }
    release();
    std::fclose(smaps);
    return released;
}
