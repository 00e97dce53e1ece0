#include "platform/large_pages.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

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

namespace {

// A loaded object held open for the release: while held, the loader cannot unmap it, so its
// segments stay the same file mapping at the same place.
struct HeldObject {
    std::string name;
    ElfW(Addr) base = 0;
    bool program = false; // never unloaded, so never held
    void* handle = nullptr;
};

bool isTraced() {
    FILE* status = std::fopen("/proc/self/status", "re");
    if (!status) return true; // unknown: as if a debugger had planted breakpoints
    char line[256];
    long tracer = 0;
    while (std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "TracerPid: %ld", &tracer) == 1) break;
    std::fclose(status);
    return tracer != 0;
}

// Relocations written into code or constants (text relocations) make private copies there.
bool writesItsReadOnlySegments(const dl_phdr_info& info) {
    for (int i = 0; i < info.dlpi_phnum; ++i) {
        if (info.dlpi_phdr[i].p_type != PT_DYNAMIC) continue;
        for (auto* d = reinterpret_cast<const ElfW(Dyn)*>(info.dlpi_addr + info.dlpi_phdr[i].p_vaddr);
             d->d_tag != DT_NULL; ++d)
            if (d->d_tag == DT_TEXTREL || (d->d_tag == DT_FLAGS && (d->d_un.d_val & DF_TEXTREL))) return true;
    }
    return false;
}

// True when every page of [begin, end) that holds an entry maps the file's own page: none is a
// private copy (a breakpoint, a patch) in memory or in swap. Unknown counts as written.
bool onlyFilePages(int pagemap, std::uintptr_t begin, std::uintptr_t end, std::uintptr_t pageSize) {
    constexpr std::uint64_t present = 1ULL << 63, swapped = 1ULL << 62, filePage = 1ULL << 61;
    std::uint64_t entries[512];
    for (std::uintptr_t at = begin; at < end;) {
        const std::size_t count = std::min<std::size_t>(512, (end - at) / pageSize);
        const auto bytes = ssize_t(count * sizeof entries[0]);
        if (pread(pagemap, entries, std::size_t(bytes), off_t(at / pageSize * sizeof entries[0])) != bytes)
            return false;
        for (std::size_t i = 0; i < count; ++i)
            if ((entries[i] & swapped) || ((entries[i] & present) && !(entries[i] & filePage))) return false;
        at += count * pageSize;
    }
    return true;
}

} // namespace

std::size_t releaseReadOnlyFileEntries() {
    // A debugger's breakpoints are private copies of code pages.
    if (isTraced()) return 0;
    const int pagemap = open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
    if (pagemap < 0) return 0;

    // The objects loaded now, each held open by a reference of its own. Not taken inside the walk:
    // the loader's own lock is held there.
    std::vector<HeldObject> held;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* out) {
            auto& objects = *static_cast<std::vector<HeldObject>*>(out);
            const std::string name = info->dlpi_name ? info->dlpi_name : "";
            objects.push_back({name, info->dlpi_addr, objects.empty() && name.empty()});
            return 0;
        },
        &held);
    // One gone meanwhile, or one without a file (the vDSO), is not held and left alone.
    for (HeldObject& h : held)
        if (!h.program && !h.name.empty()) h.handle = dlopen(h.name.c_str(), RTLD_LAZY | RTLD_NOLOAD);

    struct Walk {
        const std::vector<HeldObject>* held;
        int pagemap;
        std::uintptr_t pageSize;
        std::size_t released = 0;
    } walk{&held, pagemap, std::uintptr_t(sysconf(_SC_PAGESIZE))};
    // Under the loader's lock, and only the read-only segments of the objects held above (the one at
    // the same name and address, so the same mapping): nothing else in the process (fonts, files a
    // library maps and unmaps, memory that came in their place) is ever touched.
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            auto& w = *static_cast<Walk*>(data);
            const std::string name = info->dlpi_name ? info->dlpi_name : "";
            const bool held = std::any_of(w.held->begin(), w.held->end(), [&](const HeldObject& h) {
                return (h.program || h.handle) && h.base == info->dlpi_addr && h.name == name;
            });
            if (!held || writesItsReadOnlySegments(*info)) return 0;
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr)& segment = info->dlpi_phdr[i];
                if (segment.p_type != PT_LOAD || (segment.p_flags & PF_W) || segment.p_filesz == 0) continue;
                // Whole pages of the file's part only: a page the segment shares is left alone.
                const std::uintptr_t start = info->dlpi_addr + segment.p_vaddr;
                const std::uintptr_t begin = (start + w.pageSize - 1) & ~(w.pageSize - 1);
                const std::uintptr_t end = (start + segment.p_filesz) & ~(w.pageSize - 1);
                if (end <= begin || !onlyFilePages(w.pagemap, begin, end, w.pageSize)) continue;
                if (madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED) == 0)
                    w.released += end - begin;
            }
            return 0;
        },
        &walk);

    for (const HeldObject& h : held)
        if (h.handle) dlclose(h.handle);
    close(pagemap);
    return walk.released;
}
