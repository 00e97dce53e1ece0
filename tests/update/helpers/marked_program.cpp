// A tiny program that carries an update mark in ".upd_info", where an AppImage's runtime keeps it.
// The tests copy it and stamp the copies as type-2 AppImages. Built three times: a release that runs,
// one that ends at once with the status a missing library gives (127), and one that hangs at start,
// deaf to a polite request to end.
#include <csignal>
#include <cstdio>
#include <unistd.h>

#ifndef ZR_EXIT_STATUS
#define ZR_EXIT_STATUS 0
#endif

__attribute__((section(".upd_info"), used)) static const char updateInformation[512] =
    "zsync|zovidarodode-test-mark";

int main() {
    std::puts(updateInformation);
#ifdef ZR_HANG
    std::signal(SIGTERM, SIG_IGN);
    for (;;)
        pause();
#endif
    return ZR_EXIT_STATUS;
}
