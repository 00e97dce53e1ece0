#include "platform/large_pages.h"

#include <cstdint>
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
