// A child process for the crash-marker tests: installs the crash handlers, then dies the way its one
// argument names. The parent points XDG_DATA_HOME at its own throw-away folder.
#include "core/error_log.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

struct BareFailure {};

namespace {

void busError() {
    // Reading a mapped page that lies wholly past the end of its file is a bus error.
    char path[] = "/tmp/zr-crash-child-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return;
    unlink(path);
    auto* page = static_cast<volatile char*>(mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0));
    if (page == MAP_FAILED) return;
    std::printf("%d\n", page[0]);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    // Crashing is the point here: no core files.
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    prctl(PR_SET_DUMPABLE, 0);

    ErrorLog::installCrashHandlers();
    const char* kind = argv[1];
    if (!std::strcmp(kind, "ill")) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_trap(); // ud2
#else
        raise(SIGILL);
#endif
    } else if (!std::strcmp(kind, "abrt")) {
        std::abort();
    } else if (!std::strcmp(kind, "fpe")) {
        // Both operands volatile: GCC turns 1 / x into a comparison that never traps.
        volatile int seven = 7, zero = 0;
        volatile int quotient = seven / zero;
        (void)quotient;
    } else if (!std::strcmp(kind, "segv")) {
        volatile int* nowhere = nullptr;
        *nowhere = 1;
    } else if (!std::strcmp(kind, "bus")) {
        busError();
    } else if (!std::strcmp(kind, "exception")) {
        throw std::runtime_error("노트 파일을 읽을 수 없음");
    } else if (!std::strcmp(kind, "bare-exception")) {
        throw BareFailure{};
    }
    // Any of the above that did not end the process is a failure of the test set-up.
    return 3;
}
