// Preloaded (LD_PRELOAD) into the application in a real run of the self-update, it makes one program
// of the update fail the way ZR_FAULT names, so that the roll-back is tried against real endings:
//   exit-1        the release ends with _exit(1) 5 s after it took P's name (at every launch)
//   quit-1        the release quits through Qt's quit path with status 1, 5 s after it took P's name
//   crash-waiting the release dies by SIGSEGV, past any crash handler, while it waits for the data
//                 folder (once the take-over is recorded)
//   former-crash  the former program dies by SIGSEGV (its handlers write the crash marker) in its own
//                 quit, once it has recorded the take-over
// The release is the program whose file ends with ZR_FAULT_TAIL; every other process is left alone
// but the former program (APPIMAGE's file) in former-crash.
#include <QCoreApplication>
#include <QMetaObject>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

std::string exeLink() {
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, size_t(n)) : std::string();
}

std::string readAll(const std::string& path) {
    std::string out;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return out;
    char buf[65536];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0)
        out.append(buf, size_t(n));
    ::close(fd);
    return out;
}

bool isRelease() {
    const std::string tail = env("ZR_FAULT_TAIL");
    if (tail.empty()) return false;
    const int fd = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    std::string end(tail.size(), '\0');
    const bool ok =
        ::fstat(fd, &st) == 0 && st.st_size >= off_t(tail.size()) &&
        ::pread(fd, end.data(), tail.size(), st.st_size - off_t(tail.size())) == ssize_t(tail.size());
    ::close(fd);
    return ok && end == tail;
}

bool takeOverRecorded() {
    return readAll(env("XDG_DATA_HOME") + "/ZovidaRodode/update-trial.json").find("\"installed\"") !=
           std::string::npos;
}

void dieUnhandled() {
    std::signal(SIGSEGV, SIG_DFL);
    ::raise(SIGSEGV);
}

const std::string& mode() {
    static const std::string m = env("ZR_FAULT");
    return m;
}
bool release() {
    static const bool r = isRelease();
    return r;
}

// Waits until this program holds P's name, then 5 s more.
void afterTakingOver(void (*fault)()) {
    std::thread([fault] {
        const std::string program = env("APPIMAGE");
        while (exeLink() != program)
            ::usleep(50000);
        ::sleep(5);
        fault();
    }).detach();
}

__attribute__((constructor)) void arm() {
    if (!release()) return;
    if (mode() == "exit-1") afterTakingOver([] { ::_exit(1); });
    if (mode() == "quit-1")
        afterTakingOver([] {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
        });
}

} // namespace

extern "C" int flock(int fd, int operation) {
    using Real = int (*)(int, int);
    static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "flock"));
    struct stat st {};
    if (release() && mode() == "crash-waiting" && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        for (int i = 0; i < 200 && !takeOverRecorded(); ++i)
            ::usleep(50000);
        dieUnhandled();
    }
    return real(fd, operation);
}

extern "C" [[noreturn]] void _exit(int status) {
    using Real = void (*)(int);
    static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "_exit"));
    if (!release() && mode() == "former-crash" && exeLink().rfind(env("APPIMAGE"), 0) == 0 &&
        takeOverRecorded())
        ::raise(SIGSEGV);
    real(status);
    std::abort();
}
