// Preloaded (LD_PRELOAD) into the application in a real run of the self-update, it makes one program
// of the update fail the way ZR_FAULT names, so that the roll-back is tried against real endings:
//   exit-1        the release ends with _exit(1) 5 s after it took P's name (at every launch)
//   quit-1        the release quits through Qt's quit path with status 1, 5 s after it took P's name
//   crash-waiting the release dies by SIGSEGV, past any crash handler, while it waits for the data
//                 folder (once the take-over is recorded)
//   former-crash  the former program dies by SIGSEGV (its handlers write the crash marker) in its own
//                 quit, once it has recorded the take-over
//   quit-undrawn  the release maps no window and, at its first, quits through Qt with status 0
//   never-maps    the release maps no window at all
//   dies-in-rollback  the release ends with _exit(1) 5 s after it took P's name; at its next launch
//                 it is killed (SIGKILL) inside its own roll-back, right after the former program got
//                 P's name back
//   dies-building-app the release dies by SIGSEGV while it connects to the display, at every launch
//                 once the take-over is recorded
//   unwritable    the release's data folder takes no new file and no rename (as a folder made
//                 read-only, or a full disk) from when ZR_FAULT_NOW exists until ZR_FAULT_SPENT does
//   launch-race   the same as unwritable, for a test that then starts launches at one instant
//   x-drops-fd    the release, 3 s after it recorded its notes drawn, closes its X connection's
//                 descriptor, the number taken at once by a read-only file of its own (at every launch)
//   x-long-request the release, 3 s after it recorded its notes drawn, sends a request longer than the
//                 server takes, which xcb refuses by closing the connection (at every launch)
//   saves-eio     every rename of the release onto the notes' file fails with EIO, once the take-over
//                 is recorded; the folder itself takes files
//   dies-in-settings the release dies by SIGSEGV at its first lock of the settings file, at every launch
//                 once the take-over is recorded
// The release is the program whose file ends with ZR_FAULT_TAIL; every other process is left alone
// but the former program (APPIMAGE's file) in former-crash.
#include <QCoreApplication>
#include <QMetaObject>

#include <xcb/xcb.h>

#include <atomic>
#include <csignal>
#include <cstdarg>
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

std::string trialRecord() {
    return readAll(env("XDG_DATA_HOME") + "/ZovidaRodode/update-trial.json");
}

bool takeOverRecorded() {
    return trialRecord().find("\"installed\"") != std::string::npos;
}

bool endsWith(const std::string& s, const std::string& end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// The application's connection to the X server: the first one this process made.
std::atomic<xcb_connection_t*> display{nullptr};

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
    if (mode() == "exit-1" || mode() == "dies-in-rollback") afterTakingOver([] { ::_exit(1); });
    if (mode() == "x-drops-fd" || mode() == "x-long-request")
        std::thread([] {
            while (exeLink() != env("APPIMAGE") ||
                   trialRecord().find("\"drawn\": true") == std::string::npos || !display.load())
                ::usleep(50000);
            ::sleep(3);
            xcb_connection_t* c = display.load();
            if (mode() == "x-drops-fd") {
                const int spare = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
                ::dup2(spare, xcb_get_file_descriptor(c));
                ::close(spare);
                return;
            }
            const uint32_t words = xcb_get_maximum_request_length(c);
            const std::string data((size_t(words) + 1) * 4, 'x');
            xcb_change_property(c, XCB_PROP_MODE_REPLACE,
                                xcb_setup_roots_iterator(xcb_get_setup(c)).data->root, XCB_ATOM_CUT_BUFFER0,
                                XCB_ATOM_STRING, 8, uint32_t(data.size()), data.data());
            xcb_flush(c);
        }).detach();
    if (mode() == "quit-1")
        afterTakingOver([] {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
        });
}

} // namespace

template <typename F> F real(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

extern "C" xcb_void_cookie_t xcb_map_window(xcb_connection_t* c, xcb_window_t window) {
    static const auto next = real<xcb_void_cookie_t (*)(xcb_connection_t*, xcb_window_t)>("xcb_map_window");
    if (release() && (mode() == "quit-undrawn" || mode() == "never-maps")) {
        static std::atomic<bool> quitting{false};
        if (mode() == "quit-undrawn" && !quitting.exchange(true))
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
        return xcb_void_cookie_t{0};
    }
    return next(c, window);
}

extern "C" xcb_connection_t* xcb_connect(const char* display, int* screen) {
    static const auto next = real<xcb_connection_t* (*)(const char*, int*)>("xcb_connect");
    if (release() && mode() == "dies-building-app" && takeOverRecorded()) dieUnhandled();
    xcb_connection_t* c = next(display, screen);
    xcb_connection_t* none = nullptr;
    ::display.compare_exchange_strong(none, c);
    return c;
}

bool refusedInDataFolder(const char* path);

bool savesFail(const char* to) {
    return release() && mode() == "saves-eio" && to &&
           endsWith(to, env("XDG_DATA_HOME") + "/ZovidaRodode/notes.json") && takeOverRecorded();
}

extern "C" int rename(const char* from, const char* to) {
    static const auto next = real<int (*)(const char*, const char*)>("rename");
    if (refusedInDataFolder(to)) {
        errno = EACCES;
        return -1;
    }
    if (savesFail(to)) {
        errno = EIO;
        return -1;
    }
    const int r = next(from, to);
    const std::string f = from;
    if (r == 0 && release() && mode() == "dies-in-rollback" && to == env("APPIMAGE") && f.size() > 4 &&
        f.compare(f.size() - 4, 4, ".old") == 0)
        ::raise(SIGKILL);
    return r;
}

// The data folder refuses new files and renames from when ZR_FAULT_NOW exists to when ZR_FAULT_SPENT
// does.
bool refusedInDataFolder(const char* path) {
    if (!release() || (mode() != "unwritable" && mode() != "launch-race") || !path) return false;
    const std::string folder = env("XDG_DATA_HOME") + "/ZovidaRodode";
    if (std::string(path).rfind(folder, 0) != 0) return false;
    return ::access(env("ZR_FAULT_NOW").c_str(), F_OK) == 0 &&
           ::access(env("ZR_FAULT_SPENT").c_str(), F_OK) != 0;
}

namespace {

int openWith(const char* name, int dirfd, const char* path, int flags, mode_t mode) {
    if (((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) && refusedInDataFolder(path)) {
        errno = EACCES;
        return -1;
    }
    // The path first: release() opens a file itself the first time.
    if (path && endsWith(path, ".conf.lock") && release() && ::mode() == "dies-in-settings" &&
        takeOverRecorded())
        dieUnhandled();
    using At = int (*)(int, const char*, int, ...);
    static const At openat64Next = real<At>("openat64");
    static const At openatNext = real<At>("openat");
    return (std::strcmp(name, "openat64") == 0 ? openat64Next : openatNext)(dirfd, path, flags, mode);
}

mode_t modeOf(int flags, va_list args) {
    return (flags & (O_CREAT | O_TMPFILE)) ? mode_t(va_arg(args, int)) : 0;
}
} // namespace

extern "C" int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t m = modeOf(flags, args);
    va_end(args);
    return openWith("openat", AT_FDCWD, path, flags, m);
}
extern "C" int open64(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t m = modeOf(flags, args);
    va_end(args);
    return openWith("openat64", AT_FDCWD, path, flags, m);
}
extern "C" int renameat(int fromDir, const char* from, int toDir, const char* to) {
    static const auto next = real<int (*)(int, const char*, int, const char*)>("renameat");
    if (refusedInDataFolder(to)) {
        errno = EACCES;
        return -1;
    }
    if (savesFail(to)) {
        errno = EIO;
        return -1;
    }
    return next(fromDir, from, toDir, to);
}

extern "C" int flock(int fd, int operation) {
    using Real = int (*)(int, int);
    static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "flock"));
    struct stat st {};
    // The launch tries the folder at once, and again and again while it waits for the former program
    // to end: once the take-over is recorded, the release dies there.
    if (release() && mode() == "crash-waiting" && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) &&
        takeOverRecorded())
        dieUnhandled();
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
