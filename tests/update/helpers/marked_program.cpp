// A tiny program that carries an update mark in ".upd_info", where an AppImage's runtime keeps it.
// The tests copy it and stamp the copies as type-2 AppImages.
#include <cstdio>

__attribute__((section(".upd_info"), used)) static const char updateInformation[512] =
    "zsync|zovidarodode-test-mark";

int main() {
    std::puts(updateInformation);
    return 0;
}
