// Linked into an instrumented build by scripts/launch-order: records, once each, the offset of every
// function entered (from the start of the executable) into the file named by ZR_ORDER_OUT.
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <unistd.h>
extern char __executable_start;
static uintptr_t seen[1 << 17];
static int fd = -2;
__attribute__((no_instrument_function)) void __cyg_profile_func_enter(void* fn, void* site) {
    (void)site;
    uintptr_t off = (uintptr_t)fn - (uintptr_t)&__executable_start;
    uintptr_t h = (off * 0x9E3779B97F4A7C15ull) >> 47;
    for (;;) {
        uintptr_t cur = __atomic_load_n(&seen[h], __ATOMIC_RELAXED);
        if (cur == off + 1) return;
        if (cur == 0) {
            if (__atomic_compare_exchange_n(&seen[h], &cur, off + 1, 0, __ATOMIC_RELAXED,
                                            __ATOMIC_RELAXED))
                break;
            if (cur == off + 1) return;
        }
        h = (h + 1) & ((1 << 17) - 1);
    }
    if (fd == -2) {
        const char* p = getenv("ZR_ORDER_OUT");
        fd = p ? open(p, O_WRONLY | O_CREAT | O_APPEND, 0644) : -1;
    }
    if (fd >= 0) write(fd, &off, sizeof off);
}
__attribute__((no_instrument_function)) void __cyg_profile_func_exit(void* fn, void* site) {
    (void)fn;
    (void)site;
}
